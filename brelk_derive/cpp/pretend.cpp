// Pretend-used statements for remote containers.
#include "pretend.h"

#include <string>

#include "syntax/quote.h"
#include "syntax/vec.h"

namespace brelk {

using internals::ast::Container;
using internals::ast::Field;
using internals::ast::Shape;
using internals::ast::Variant;
using syntax::Bindings;
using syntax::quote;
using syntax::TokenStream;

namespace {

// The names this file's templates bind, interned once per process (a name
// made from a string literal is hashed and looked up again at every `set`).
struct PretendBindingNames {
  // The strings must match the `#name` holes of the templates below.
  syntax::Text args{"args"}, arms{"arms"}, fields{"fields"}, ident{"ident"}, member{"member"},
      turbofish{"turbofish"}, ty_generics{"ty_generics"}, var{"var"}, variant{"variant"};
};

// The static is built on the first call, and C++ makes that initialisation safe across threads.
// Later calls return the same object.
const PretendBindingNames& pretend_names() noexcept {
  static const PretendBindingNames names;
  return names;
}

}  // namespace

namespace {

// Field patterns and variant constructors both number their bindings from 0 through this function,
// restarting for each variant.
TokenStream placeholder(std::size_t i) {
  TokenStream out;
  out.ident("__v" + std::to_string(i));
  return out;
}

TokenStream ident_tokens(const syntax::Ident& ident) {
  TokenStream out;
  syntax::to_tokens(ident, out);
  return out;
}

// Prints the parameters as arguments, without their bounds: `G<T: Clone>` yields `<T>`.
TokenStream ty_generics(const Container& cont) {
  TokenStream out;
  syntax::type_generics_to_tokens(*cont.generics, out);
  return out;
}

// `#member: __v0, #member: __v1, ...` (no trailing comma).
TokenStream members_bound_to_placeholders(const Vec<Field>& fields) {
  // The two lists are repeated in step, so they must have equal length. Tuple fields go through
  // the same form, since Rust accepts an index as a member name in braces: `N(T)` gives `0: __v0`.
  Vec<TokenStream> members, vars;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    members.push_back(fields[i].member.tokens());
    vars.push_back(placeholder(i));
  }
  Bindings b;
  b.set_list(pretend_names().member, std::move(members))
      .set_list(pretend_names().var, std::move(vars));
  return quote("#(#member: #var),*", std::move(b));
}

TokenStream pretend_fields_used_struct(const Container& cont, const Vec<Field>& fields) {
  Bindings b;
  b.set(pretend_names().ident, ident_tokens(cont.ident))
      .set(pretend_names().ty_generics, ty_generics(cont))
      .set(pretend_names().fields, members_bound_to_placeholders(fields));
  // Matching on a `None` of reference type binds the fields by reference and moves nothing. The
  // catch-all arm is required because `Some` alone does not cover the option.
  return quote(
      "match _brelk::__private229::None::<&#ident #ty_generics> {"
      "  _brelk::__private229::Some(#ident { #fields }) => {}"
      "  _ => {}"
      "}",
      std::move(b));
}

TokenStream pretend_fields_used_struct_packed(const Container& cont,
                                              const Vec<Field>& fields) {
  Vec<TokenStream> members;
  for (const auto& field : fields) members.push_back(field.member.tokens());
  Bindings b;
  b.set(pretend_names().ident, ident_tokens(cont.ident))
      .set(pretend_names().ty_generics, ty_generics(cont))
      .set_list(pretend_names().member, std::move(members));
  // Rust rejects references to misaligned fields of a packed struct, so the pattern binds only the
  // whole value as `__v` and uses `_` for the members. `addr_of!` then names each field through a
  // raw pointer, without creating a reference.
  return quote(
      "match _brelk::__private229::None::<&#ident #ty_generics> {"
      "  _brelk::__private229::Some(__v @ #ident { #(#member: _),* }) => {"
      "    #(let _ = _brelk::__private229::ptr::addr_of!(__v.#member);)*"
      "  }"
      "  _ => {}"
      "}",
      std::move(b));
}

TokenStream pretend_fields_used_enum(const Container& cont) {
  Vec<TokenStream> arms;
  TokenStream ident = ident_tokens(cont.ident);
  for (const auto& variant : cont.data.variants) {
    // A unit variant has no fields to bind. If the enum has no other kind, `arms` stays empty and
    // the match keeps only its catch-all arm.
    if (variant.style == Shape::Unit) continue;
    Bindings b;
    b.set(pretend_names().ident, ident)
        .set(pretend_names().variant, ident_tokens(variant.ident))
        .set(pretend_names().fields, members_bound_to_placeholders(variant.fields));
    arms.push_back(
        quote("_brelk::__private229::Some(#ident::#variant { #fields }) => {}", b));
  }
  Bindings b;
  b.set(pretend_names().ident, ident)
      .set(pretend_names().ty_generics, ty_generics(cont))
      .set_list(pretend_names().arms, std::move(arms));
  return quote(
      "match _brelk::__private229::None::<&#ident #ty_generics> {"
      "  #(#arms)*"
      "  _ => {}"
      "}",
      std::move(b));
}

}  // namespace

TokenStream pretend_fields_used(const Container& cont, bool is_packed) {
  // Enums are handled before `is_packed` is looked at, so the flag only chooses between the two
  // struct forms.
  if (cont.data.is_enum()) return pretend_fields_used_enum(cont);
  if (cont.data.style == Shape::Unit) return {};
  return is_packed ? pretend_fields_used_struct_packed(cont, cont.data.fields)
                   : pretend_fields_used_struct(cont, cont.data.fields);
}

TokenStream pretend_variants_used(const Container& cont) {
  if (!cont.data.is_enum()) return {};
  TokenStream ident = ident_tokens(cont.ident);
  TokenStream turbofish;
  // Builds `::<T>`, the first colon joined to the second. Explicit arguments are needed because a
  // variant such as `U` in `G<T>` gives the compiler nothing to infer `T` from. Without parameters
  // the stream stays empty, giving plain `E::A`.
  if (!cont.generics->params.empty()) {
    turbofish.punct(':', true);
    turbofish.punct(':');
    syntax::type_generics_to_tokens(*cont.generics, turbofish);
  }
  TokenStream out;
  for (const auto& variant : cont.data.variants) {
    Vec<TokenStream> vars, members;
    for (std::size_t i = 0; i < variant.fields.size(); ++i) {
      vars.push_back(placeholder(i));
      members.push_back(variant.fields[i].member.tokens());
    }
    Bindings args_b;
    // The lists are copied here because `vars` is needed again below for the pattern that
    // introduces the same names.
    args_b.set_list(pretend_names().var, vars).set_list(pretend_names().member, members);
    TokenStream args;
    switch (variant.style) {
      case Shape::Struct:
        args = quote("{ #(#member: #var),* }", args_b);
        break;
      case Shape::Tuple:
      case Shape::Newtype:
        args = quote("( #(#var),* )", args_b);
        break;
      case Shape::Unit:
        // `args` stays empty, so the statement names the variant alone, as in `let _ = E::A;`.
        break;
    }
    Bindings b;
    b.set(pretend_names().ident, ident)
        .set(pretend_names().variant, ident_tokens(variant.ident))
        .set(pretend_names().turbofish, turbofish)
        .set(pretend_names().args, std::move(args))
        .set_list(pretend_names().var, std::move(vars));
    // The comma inside the repetition makes one binding a tuple, `(__v0,)`, and none the unit
    // `()`. The type of this `None` is left open and inferred from the constructor call in the
    // arm.
    out.append(quote(
        "match _brelk::__private229::None {"
        "  _brelk::__private229::Some((#(#var,)*)) => {"
        "    let _ = #ident::#variant #turbofish #args;"
        "  }"
        "  _ => {}"
        "}",
        b));
  }
  return out;
}

TokenStream pretend_used(const Container& cont, bool is_packed) {
  // At most one part is empty for an enum-free container: a struct gets no variant statements, and
  // a unit struct gets nothing at all.
  TokenStream out = pretend_fields_used(cont, is_packed);
  out.append(pretend_variants_used(cont));
  return out;
}

}  // namespace brelk
