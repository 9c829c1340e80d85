// Deserialize bodies for named fields: structs with named fields and the
// struct variants of the enum representations.
#pragma once

#include <cstdint>

#include "de/identifier.h"
#include "de/internal.h"
#include "fragment.h"
#include "syntax/parse.h"
#include "syntax/token.h"
#include "syntax/vec.h"

namespace brelk::de {

// Where a named-field body is read: the container itself, or a struct
// variant (`variant` is its identifier as written) of an externally tagged
// enum (a `__variant` access is in scope), of an internally tagged enum or
// of an untagged enum (both with a `__deserializer` in scope; adjacently
// tagged enums read their struct variants the untagged way).
struct StructKind {
  enum Kind : std::uint8_t { Plain, ExternalVariant, InternalVariant, UntaggedVariant };
  Kind kind = Plain;
  const syntax::Ident* variant = nullptr;

  static StructKind plain() { return {Plain, nullptr}; }
  static StructKind external_variant(const syntax::Ident& v) { return {ExternalVariant, &v}; }
  static StructKind internal_variant(const syntax::Ident& v) { return {InternalVariant, &v}; }
  static StructKind untagged_variant(const syntax::Ident& v) { return {UntaggedVariant, &v}; }
};

namespace struct_ {

// The whole reading code: the field identifier, `__Visitor` with
// `visit_map` (and `visit_seq` where a sequence is accepted), the seed
// implementation of an externally tagged variant with a flattened field,
// `FIELDS`, and the dispatch call as the final expression.
Fragment deserialize(const Parameters& params, const Vec<ast::Field>& fields,
                     const attr::Container& cattrs, StructKind kind);

// The body of `visit_map`, building `struct_path { .. }`.
Fragment deserialize_map(const syntax::TokenStream& struct_path, const Parameters& params,
                         const Vec<ast::Field>& fields, const attr::Container& cattrs,
                         bool has_flatten);

// `enum __Field` with its visitor, with the catch-all variant that the
// unknown-key policy needs (`__ignore`, `__other(Content)` or none).
syntax::TokenStream deserialize_field_identifier(const Vec<identifier::FieldWithAliases>& fields,
                                                 const attr::Container& cattrs, bool has_flatten);

}  // namespace struct_
}  // namespace brelk::de
