// Pieces shared by the Serialize generators: the per-derive parameters, field
// access, the `serialize_with` wrapper, and the struct and enum bodies.
#pragma once

#include <cstdint>
#include <string>

#include "fragment.h"
#include "internals/ast.h"
#include "internals/attr.h"
#include "syntax/error.h"
#include "syntax/opt.h"
#include "syntax/parse.h"
#include "syntax/token.h"
#include "syntax/vec.h"

namespace brelk::ser {

namespace ast = internals::ast;
namespace attr = internals::attr;

// Thrown by a body generator for an item it cannot serialize (the field and
// variant count limits); `serialize_implementation` turns it into the
// derive's error.
struct GenerationError {
  syntax::Error error;
};

// Per-derive context, built once and read by every generator.
struct Parameters {
  // `self`, or `__self` for a remote container (the inherent function's
  // parameter).
  syntax::Ident value_ident;
  // The derived type in type position and in expression/pattern position.
  syntax::Path this_type;
  syntax::Path this_value;
  // Generics of the implementation: defaults removed, bounds added.
  syntax::Generics generics;
  bool is_remote = false;
  // `#[repr(packed)]`: fields are copied out before a reference is taken.
  bool is_packed = false;

  static Parameters make(const ast::Container& cont);
  // The last segment of `this_type`: the remote type's name or the
  // container's identifier.
  std::string type_name() const;

  // Printed once, on first use, and kept: the bodies of one derive ask for
  // them many times (set the fields above before the first call).
  const syntax::TokenStream& ty_generics() const;
  const syntax::TokenStream& impl_generics() const;
  const syntax::TokenStream& where_clause() const;

 private:
  mutable Opt<syntax::TokenStream> ty_generics_, impl_generics_, where_clause_;
};

syntax::Generics build_generics(const ast::Container& cont);
bool needs_serialize_bound(const attr::Field& field, const attr::Variant* variant);

// Where compiler errors about a field should point: the field's first token
// after its attributes (its visibility, name or type).
syntax::SpanId field_span(const ast::Field& field);

syntax::TokenStream mut_if(bool is_mut);
ast::Shape effective_style(const ast::Variant& variant);

// An expression giving a reference to `member` of the value.
syntax::TokenStream get_member(const Parameters& params, const ast::Field& field,
                               const ast::Member& member);

// `&{ struct __SerializeWith ...; impl Serialize ...; __SerializeWith { ... } }`:
// a value whose serialization calls `serialize_with` on the given fields.
syntax::TokenStream wrap_serialize_with(const Parameters& params,
                                        const syntax::QPath& serialize_with,
                                        const Vec<const syntax::Type*>& field_tys,
                                        const Vec<syntax::TokenStream>& field_exprs);
syntax::TokenStream wrap_serialize_field_with(const Parameters& params,
                                              const syntax::Type& field_ty,
                                              const syntax::QPath& serialize_with,
                                              const syntax::TokenStream& field_expr);
syntax::TokenStream wrap_serialize_variant_with(const Parameters& params,
                                                const syntax::QPath& serialize_with,
                                                const ast::Variant& variant);

Fragment serialize_body(const ast::Container& cont, const Parameters& params);
Fragment serialize_transparent(const ast::Container& cont, const Parameters& params);
Fragment serialize_into(const Parameters& params, const syntax::Type& type_into);

// Steps 4-9 of the driver for a checked container: the implementation (trait
// or remote form) inside the anonymous-const wrapper. Fails only at the
// field and variant count limits.
bool serialize_implementation(const ast::Container& cont, const syntax::DeriveInput& input,
                              syntax::TokenStream* out, syntax::Error* error);

// Small token helpers shared by the struct and enum generators.
syntax::TokenStream ident_tokens(const syntax::Ident& ident);
// The name as a string literal with its span.
syntax::TokenStream name_literal(const internals::Name& name);
// `__field{index}`: the binding of a tuple field in patterns.
syntax::TokenStream tuple_binding(std::size_t index);
// Whether any field is serialized (not `skip_serializing`).
bool any_serialized_field(const Vec<ast::Field>& fields);

// ---------------------------------------------------------------------------
// Structs

// The runtime trait receiving the entries of a struct-like body.
enum class StructTrait : std::uint8_t { SerializeMap, SerializeStruct, SerializeStructVariant };
// The runtime trait receiving the elements of a tuple-like body.
enum class TupleTrait : std::uint8_t {
  SerializeTuple,
  SerializeTupleStruct,
  SerializeTupleVariant,
};

// The trait's `serialize_field` (`serialize_entry` for maps) path, every
// token at `span`.
syntax::TokenStream serialize_field_path(StructTrait trait, syntax::SpanId span);
// The trait's `skip_field` path, or nothing for maps.
Opt<syntax::TokenStream> skip_field_path(StructTrait trait, syntax::SpanId span);
syntax::TokenStream serialize_element_path(TupleTrait trait, syntax::SpanId span);

// Upper bound of fields and variants: counts and indices are 32-bit.
inline constexpr std::uint64_t kMaxCount = 4294967295u;
// "too many fields in {}: {}, maximum supported count is {}" when `count`
// exceeds the limit.
Opt<syntax::Error> field_count_error(const std::string& name, std::uint64_t count);
// "assertion failed: variants.len() as u64 <= u64::from(u32::MAX)" likewise.
Opt<syntax::Error> variant_count_error(std::uint64_t count);

Fragment serialize_unit_struct(const attr::Container& cattrs);
Fragment serialize_newtype_struct(const Parameters& params, const ast::Field& field,
                                  const attr::Container& cattrs);
Fragment serialize_tuple_struct(const Parameters& params, const Vec<ast::Field>& fields,
                                const attr::Container& cattrs);
Fragment serialize_struct(const Parameters& params, const Vec<ast::Field>& fields,
                          const attr::Container& cattrs);
Fragment serialize_struct_as_struct(const Parameters& params,
                                    const Vec<ast::Field>& fields,
                                    const attr::Container& cattrs);
Fragment serialize_struct_as_map(const Parameters& params, const Vec<ast::Field>& fields,
                                 const attr::Container& cattrs);

// One statement per serialized field, in field order.
Vec<syntax::TokenStream> serialize_struct_visitor(const Vec<ast::Field>& fields,
                                                          const Parameters& params,
                                                          bool in_variant, StructTrait trait);
Vec<syntax::TokenStream> serialize_tuple_struct_visitor(
    const Vec<ast::Field>& fields, const Parameters& params, bool in_variant,
    TupleTrait trait);
// The statement writing an internal tag, or nothing.
syntax::TokenStream serialize_struct_tag_field(const attr::Container& cattrs, StructTrait trait);

// ---------------------------------------------------------------------------
// Enums

struct TupleVariantKind {
  enum Kind : std::uint8_t { ExternalVariant, UntaggedVariant };
  Kind kind = UntaggedVariant;
  syntax::TokenStream type_name, variant_index, variant_name;  // ExternalVariant
};

struct StructVariantKind {
  enum Kind : std::uint8_t { ExternalVariant, InternalVariant, UntaggedVariant };
  Kind kind = UntaggedVariant;
  syntax::TokenStream variant_index;  // ExternalVariant
  syntax::TokenStream variant_name;   // ExternalVariant, InternalVariant
  syntax::TokenStream tag;            // InternalVariant
};

Fragment serialize_enum(const Parameters& params, const Vec<ast::Variant>& variants,
                        const attr::Container& cattrs);
syntax::TokenStream serialize_variant(const Parameters& params, const ast::Variant& variant,
                                      std::uint32_t variant_index, const attr::Container& cattrs);
Fragment serialize_tuple_variant(const TupleVariantKind& context, const Parameters& params,
                                 const Vec<ast::Field>& fields);
Fragment serialize_struct_variant(const StructVariantKind& context, const Parameters& params,
                                  const Vec<ast::Field>& fields, const std::string& name);
Fragment serialize_struct_variant_with_flatten(const StructVariantKind& context,
                                               const Parameters& params,
                                               const Vec<ast::Field>& fields,
                                               const std::string& name);

}  // namespace brelk::ser
