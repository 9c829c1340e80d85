// Enums: the choice of generator by representation, the variant-identifier
// enum shared by the tagged representations, and the externally tagged form
// (the input names the variant, its data follows).
#pragma once

#include "de/internal.h"
#include "fragment.h"
#include "syntax/token.h"
#include "syntax/vec.h"

namespace brelk::de {

namespace enum_ {

// The entry for every enum: untagged variants are split off and tried after
// the others; the rest are read by the container's representation.
Fragment deserialize(const Parameters& params, const Vec<ast::Variant>& variants,
                     const attr::Container& cattrs);

// The choice by representation for variants that are all read the same way.
Fragment deserialize_homogeneous_enum(const Parameters& params, const Vec<ast::Variant>& variants,
                                      const attr::Container& cattrs);

// The `VARIANTS` constant and the variant-identifier code (statements).
struct VariantEnum {
  syntax::TokenStream variants_const;
  syntax::TokenStream variant_visitor;
};
VariantEnum prepare_enum_variant_enum(const Vec<ast::Variant>& variants);

}  // namespace enum_

namespace enum_externally {

Fragment deserialize(const Parameters& params, const Vec<ast::Variant>& variants,
                     const attr::Container& cattrs);

// Reads one variant where a variant access `__variant` is in scope; the
// value is `Result` of the enum value.
Fragment deserialize_externally_tagged_variant(const Parameters& params,
                                               const ast::Variant& variant,
                                               const attr::Container& cattrs);

Fragment deserialize_externally_tagged_newtype_variant(const syntax::Ident& variant_ident,
                                                       const Parameters& params,
                                                       const ast::Field& field,
                                                       const attr::Container& cattrs);

// The wrapper declaration, the wrapper type and the closure turning the
// wrapper into the variant value.
struct VariantWrapper {
  syntax::TokenStream wrapper;
  syntax::TokenStream wrapper_ty;
  syntax::TokenStream unwrap_fn;
};
VariantWrapper wrap_deserialize_variant_with(const Parameters& params,
                                             const ast::Variant& variant,
                                             const syntax::QPath& deserialize_with);

}  // namespace enum_externally

}  // namespace brelk::de
