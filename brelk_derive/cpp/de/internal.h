// Pieces shared by the Deserialize generators: the per-derive parameters with
// the deserializer lifetime, the driver's predicates, and the body generators
// of the other de/ files.
#pragma once

#include <cstdint>
#include <string>

#include "fragment.h"
#include "internals/ast.h"
#include "internals/attr.h"
#include "internals/ctxt.h"
#include "syntax/error.h"
#include "syntax/opt.h"
#include "syntax/parse.h"
#include "syntax/quote.h"
#include "syntax/token.h"
#include "syntax/vec.h"

// The hidden `__Visitor` type of a body and the head of its `Visitor`
// implementation, up to and including `expecting`, as template text for
// `quote`: the template continues with the visit methods and closes the
// impl with `}`. It binds `#de_impl_generics`, `#where_clause`,
// `#this_type`, `#ty_generics`, `#delife`, `#de_ty_generics` and
// `#expecting` (the expecting text as a string literal).
#define BRELK_DE_VISITOR_HEAD                                                               \
  "#[doc(hidden)] "                                                                         \
  "struct __Visitor #de_impl_generics #where_clause { "                                     \
  "  marker: _brelk::__private229::PhantomData<#this_type #ty_generics>, "                  \
  "  lifetime: _brelk::__private229::PhantomData<&#delife ()>, "                            \
  "} "                                                                                      \
  "#[automatically_derived] "                                                               \
  "impl #de_impl_generics _brelk::de::Visitor<#delife> for __Visitor #de_ty_generics "      \
  "    #where_clause { "                                                                    \
  "  type Value = #this_type #ty_generics; "                                                \
  "  fn expecting(&self, __formatter: &mut _brelk::__private229::Formatter) "               \
  "      -> _brelk::__private229::fmt::Result { "                                           \
  "    _brelk::__private229::Formatter::write_str(__formatter, #expecting) "                \
  "  } "

namespace brelk::de {

namespace ast = internals::ast;
namespace attr = internals::attr;

// The lifetimes that the deserialized value borrows from the input. When one
// of them is `'static`, the deserializer lifetime is `'static` itself.
struct BorrowedLifetimes {
  enum class Kind : std::uint8_t { Borrowed, Static };
  Kind kind = Kind::Borrowed;
  attr::LifetimeSet set;  // Borrowed (may be empty), ordered by name

  bool is_static() const noexcept { return kind == Kind::Static; }
  // `'de`, or `'static` for Static; call-site span.
  syntax::Lifetime de_lifetime() const;
  // Borrowed: `'de: 'a + 'b` (or `'de` alone for an empty set); Static:
  // nothing.
  Opt<syntax::LifetimeParam> de_lifetime_param() const;
};

BorrowedLifetimes borrowed_lifetimes(const ast::Container& cont);

// Per-derive context, built once and read by every generator.
struct Parameters {
  syntax::Ident ident;
  // The derived type in type position and in expression/pattern position
  // (the `remote` path for a remote container); no generic arguments.
  syntax::Path this_type;
  syntax::Path this_value;
  // Generics of the implementation: defaults removed, explicit and inferred
  // bounds added; without the deserializer lifetime.
  syntax::Generics generics;
  BorrowedLifetimes borrowed;
  bool has_getter = false;
  bool is_packed = false;

  static Parameters make(const ast::Container& cont);
  // The last segment of `this_type` as text, for expecting messages.
  std::string type_name() const;

  // The four values of `generics_with_de_lifetime`, as tokens:
  // `#de_impl_generics` (`generics` with `de_lifetime_param` first),
  // `#de_ty_generics` (the same with a bare `'de` first), and the type
  // generics and where clause of `generics` alone. Each is printed once,
  // on first use, and kept: the bodies of one derive ask for them many
  // times, and printing goes through copies of the generics (set the
  // fields above before the first call).
  const syntax::TokenStream& de_impl_generics() const;
  const syntax::TokenStream& de_ty_generics() const;
  const syntax::TokenStream& ty_generics() const;
  const syntax::TokenStream& where_clause() const;
  // `this_type`, `this_value` and `borrowed.de_lifetime()` as tokens, kept
  // the same way.
  const syntax::TokenStream& this_type_tokens() const;
  const syntax::TokenStream& this_value_tokens() const;
  const syntax::TokenStream& delife() const;

 private:
  mutable Opt<syntax::TokenStream> de_impl_generics_, de_ty_generics_, ty_generics_, where_clause_;
  mutable Opt<syntax::TokenStream> this_type_tokens_, this_value_tokens_, delife_;
};

syntax::Generics build_generics(const ast::Container& cont, const BorrowedLifetimes& borrowed);
bool needs_deserialize_bound(const attr::Field& field, const attr::Variant* variant);
bool requires_default(const attr::Field& field, const attr::Variant* variant);

void precondition_sized(const internals::Ctxt& cx, const ast::Container& cont);
void precondition_no_de_lifetime(const internals::Ctxt& cx, const ast::Container& cont);
void precondition(const internals::Ctxt& cx, const ast::Container& cont);

// Whether some field has `flatten` and not `skip_deserializing`.
bool has_flatten(const Vec<ast::Field>& fields);
// Unit for a newtype variant whose only field is skipped, else its style.
ast::Shape effective_style(const ast::Variant& variant);

Fragment deserialize_body(const ast::Container& cont, const Parameters& params);
Fragment deserialize_transparent(const ast::Container& cont, const Parameters& params);
Fragment deserialize_from(const syntax::Type& from_type);
// No in-place method is ever generated: always nothing.
Opt<syntax::TokenStream> deserialize_in_place_body(const ast::Container& cont,
                                                   const Parameters& params);
Fragment deserialize_try_from(const syntax::Type& try_from_type);

// Thrown while building the parameters or a body for an item that cannot be
// generated (a container `default` on a type with const parameters); the
// driver turns it into the derive's error.
struct GenerationError {
  syntax::Error error;
};

// The printing step of `DeTypeGenerics`: `generics` with a bare `'de` first
// unless the deserializer lifetime is `'static`.
void de_type_generics_to_tokens(const syntax::Generics& generics, const BorrowedLifetimes& borrowed,
                                syntax::TokenStream& out);

// ---------------------------------------------------------------------------
// Shared pieces of the bodies

// Where compiler errors about a field should point: the field's first token
// after its attributes (its visibility, name or type).
syntax::SpanId field_span(const ast::Field& field);

// `__field<i>` with the call-site span.
syntax::Ident field_i(std::size_t i);
// The same as an interned text, and as a one-token stream.
syntax::Text field_i_text(std::size_t i) noexcept;
syntax::TokenStream field_i_tokens(std::size_t i);

// The name as a string literal with its span.
syntax::TokenStream name_literal(const internals::Name& name);
// `text` as a string literal at the call site.
syntax::TokenStream str_literal_tokens(const std::string& text);
// The bindings of a unit variant's reader (also a newtype variant whose
// only field is skipped): `#type_name` and `#variant_name` as string
// literals, `#this_value`, `#variant`, and `#default`, the parenthesized
// missing value of the skipped field or nothing.
syntax::Bindings unit_variant_bindings(const Parameters& params, const ast::Variant& variant,
                                       const attr::Container& cattrs);
// `#path(__deserializer)`, the parentheses at the path's first token so that
// a function of the wrong signature is reported at the attribute.
syntax::TokenStream call_with_deserializer(const syntax::QPath& path);

// The whole body of a `visit_seq` reading `fields` in declaration order and
// building `construct_path { .. }` (named fields) or `construct_path(..)`.
// `expecting` describes the whole value (already the container's custom text
// when it has one).
Fragment deserialize_seq(const syntax::TokenStream& construct_path, const Parameters& params,
                         const Vec<ast::Field>& fields, bool named_fields,
                         const attr::Container& cattrs, const std::string& expecting);

// The value of a field that the input did not provide.
Fragment expr_is_missing(const ast::Field& field, const attr::Container& cattrs);
// The value of a field whose sequence ended at sequence index `index`.
syntax::TokenStream expr_is_missing_seq(std::size_t index, const ast::Field& field,
                                        const attr::Container& cattrs,
                                        const std::string& expecting);
// The same with the expecting text already a string literal (one literal
// made for all the fields of a sequence).
syntax::TokenStream expr_is_missing_seq(std::size_t index, const ast::Field& field,
                                        const attr::Container& cattrs,
                                        const syntax::Token& expecting_literal);

// A hidden `__DeserializeWith` type whose `Deserialize` calls
// `deserialize_with`: its declaration (statements) and its type.
struct DeserializeWithWrapper {
  syntax::TokenStream wrapper;
  syntax::TokenStream wrapper_ty;
};
DeserializeWithWrapper wrap_deserialize_with(const Parameters& params,
                                             const syntax::TokenStream& target_ty,
                                             const syntax::QPath& deserialize_with);
DeserializeWithWrapper wrap_deserialize_field_with(const Parameters& params,
                                                   const syntax::Type& field_ty,
                                                   const syntax::QPath& deserialize_with);

// The closure turning a wrapper value (`wrapped`) or a tuple of the
// variant's field values into the variant.
syntax::TokenStream unwrap_to_variant_closure(const Parameters& params,
                                              const ast::Variant& variant, bool wrapped);

// ---------------------------------------------------------------------------
// Positional bodies and unit structs

// Where a positional body is read: the container itself, or a tuple variant
// (`variant` is its identifier) of an externally tagged enum (a
// `__variant` access is in scope) or of an untagged enum (a
// `__deserializer` is in scope).
struct TupleKind {
  enum Kind : std::uint8_t { Plain, ExternalVariant, UntaggedVariant };
  Kind kind = Plain;
  const syntax::Ident* variant = nullptr;

  static TupleKind plain() { return {Plain, nullptr}; }
  static TupleKind external_variant(const syntax::Ident& v) { return {ExternalVariant, &v}; }
  static TupleKind untagged_variant(const syntax::Ident& v) { return {UntaggedVariant, &v}; }
};

namespace tuple {

Fragment deserialize(const Parameters& params, const Vec<ast::Field>& fields,
                     const attr::Container& cattrs, TupleKind kind);
// The `visit_newtype_struct` method reading the one field directly.
syntax::TokenStream deserialize_newtype_struct(const syntax::TokenStream& construct_path,
                                               const Parameters& params,
                                               const ast::Field& field);

}  // namespace tuple

namespace unit {

Fragment deserialize(const Parameters& params, const attr::Container& cattrs);

}  // namespace unit

}  // namespace brelk::de
