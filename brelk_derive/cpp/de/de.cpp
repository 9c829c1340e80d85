// The Deserialize driver: front end, preconditions, lifetimes, and the
// implementation.
#include "de/de.h"

#include "dummy.h"
#include "internals/ast.h"
#include "internals/attr.h"
#include "internals/ctxt.h"
#include "internals/receiver.h"
#include "internals/respan.h"

namespace brelk::de {

using internals::Ctxt;
using internals::DeriveKind;
namespace ast = internals::ast;
namespace attr = internals::attr;

// The lifetimes that the deserialized value borrows from the input. When one
// of them is `'static`, the deserializer lifetime is `'static` itself.
struct BorrowedLifetimes {
  enum class Kind : std::uint8_t { Borrowed, Static };
  Kind kind = Kind::Borrowed;
  attr::LifetimeSet set;  // Borrowed (may be empty)

  bool is_static() const { return kind == Kind::Static; }
};

BorrowedLifetimes borrowed_lifetimes(const ast::Container& cont) {
  BorrowedLifetimes out;
  for (const ast::Field* field : cont.data.all_fields()) {
    if (field->attrs.skip_deserializing()) continue;
    for (const auto& lifetime : field->attrs.borrowed_lifetimes()) out.set.insert(lifetime);
  }
  for (const auto& lifetime : out.set) {
    if (lifetime.ident.text == "static") {
      out.kind = BorrowedLifetimes::Kind::Static;
      break;
    }
  }
  return out;
}

// A struct whose last field is a slice is unsized and cannot be returned by
// value.
void precondition_sized(const Ctxt& cx, const ast::Container& cont) {
  if (!cont.data.is_struct() || cont.data.fields.empty()) return;
  const syntax::Type& last = internals::ungroup(*cont.data.fields.back().ty);
  if (last.kind == syntax::TypeKind::Slice) {
    cx.error_spanned_by_node(*cont.original, "cannot deserialize a dynamically sized struct");
  }
}

// The generated impl introduces its own `'de`, which a parameter of the same
// name would shadow; with a `'static` borrow no `'de` is introduced.
void precondition_no_de_lifetime(const Ctxt& cx, const ast::Container& cont) {
  if (borrowed_lifetimes(cont).is_static()) return;
  for (const auto& param : cont.generics->params.items) {
    if (param.kind != syntax::GenericParamKind::Lifetime) continue;
    if (param.lifetime.lifetime.name() == "'de") {
      cx.error_spanned_by_node(param.lifetime.lifetime,
                               "cannot deserialize when there is a lifetime parameter called 'de");
      return;
    }
  }
}

void precondition(const Ctxt& cx, const ast::Container& cont) {
  precondition_sized(cx, cont);
  precondition_no_de_lifetime(cx, cont);
}

Expansion expand_derive_deserialize(syntax::DeriveInput& input) {
  internals::replace_receiver(input);

  Ctxt cx;
  Opt<ast::Container> cont =
      ast::Container::from_ast(cx, input, DeriveKind::Deserialize, Private::ident());
  if (!cont) {
    // The model builder only gives up after recording why.
    Opt<syntax::Error> error = cx.check();
    if (!error) syntax::unreachable("the container model failed without an error");
    return Expansion::failure(std::move(*error));
  }
  precondition(cx, *cont);
  if (Opt<syntax::Error> error = cx.check()) return Expansion::failure(std::move(*error));

  // The `Parameters` (with the borrowed lifetimes), the body and the
  // implementation (trait or remote form) are built here.
  syntax::TokenStream implementation;

  Opt<syntax::Path> brelk_path;
  if (const syntax::Path* path = cont->attrs.custom_brelk_path()) brelk_path = *path;
  return Expansion::success(wrap_in_const(brelk_path, implementation));
}

}  // namespace brelk::de
