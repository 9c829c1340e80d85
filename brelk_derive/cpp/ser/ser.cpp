// The Serialize driver: front end, preconditions, and the implementation.
#include "ser/ser.h"

#include "dummy.h"
#include "internals/ast.h"
#include "internals/ctxt.h"
#include "internals/receiver.h"
#include "ser/internal.h"

namespace brelk::ser {

using internals::Ctxt;
using internals::DeriveKind;
namespace ast = internals::ast;
namespace attr = internals::attr;

// Identifier enums only exist to be deserialized.
void precondition(const Ctxt& cx, const ast::Container& cont) {
  switch (cont.attrs.identifier()) {
    case attr::IdentifierKind::Field:
      cx.error_spanned_by_node(*cont.original, "field identifiers cannot be serialized");
      break;
    case attr::IdentifierKind::Variant:
      cx.error_spanned_by_node(*cont.original, "variant identifiers cannot be serialized");
      break;
    case attr::IdentifierKind::None:
      break;
  }
}

Expansion expand_derive_serialize(syntax::DeriveInput& input) {
  internals::replace_receiver(input);

  Ctxt cx;
  Opt<ast::Container> cont =
      ast::Container::from_ast(cx, input, DeriveKind::Serialize, Private::ident());
  if (!cont) {
    // The model builder only gives up after recording why.
    Opt<syntax::Error> error = cx.check();
    if (!error) syntax::unreachable("the container model failed without an error");
    return Expansion::failure(std::move(*error));
  }
  precondition(cx, *cont);
  if (Opt<syntax::Error> error = cx.check()) return Expansion::failure(std::move(*error));

  // Parameters, body and implementation (trait or remote form), wrapped.
  syntax::TokenStream output;
  syntax::Error error;
  if (!serialize_implementation(*cont, input, &output, &error)) {
    return Expansion::failure(std::move(error));
  }
  return Expansion::success(std::move(output));
}

}  // namespace brelk::ser
