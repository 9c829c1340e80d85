// Untagged enums: the input is buffered once and every variant is tried in
// order against the buffer; the variant readers serve the other
// representations too.
#pragma once

#include "de/internal.h"
#include "fragment.h"
#include "syntax/opt.h"
#include "syntax/token.h"
#include "syntax/vec.h"

namespace brelk::de::enum_untagged {

// `first_attempt`, when given, is tried before the variants (the tagged
// variants of an enum whose later variants are untagged).
Fragment deserialize(const Parameters& params, const Vec<ast::Variant>& variants,
                     const attr::Container& cattrs,
                     const Opt<syntax::TokenStream>& first_attempt);

// Reads one variant from `__deserializer`; the value is `Result` of the
// enum value with the deserializer's error type.
Fragment deserialize_variant(const Parameters& params, const ast::Variant& variant,
                             const attr::Container& cattrs);

Fragment deserialize_newtype_variant(const syntax::Ident& variant_ident, const Parameters& params,
                                     const ast::Field& field);

}  // namespace brelk::de::enum_untagged
