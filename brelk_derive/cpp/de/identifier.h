// Identifier enums and their visitors: how a map key (a field name) or an
// enum tag (a variant name) becomes a value of a small generated enum.
#pragma once

#include "de/internal.h"
#include "fragment.h"
#include "internals/flat_set.h"
#include "internals/name.h"
#include "syntax/opt.h"
#include "syntax/parse.h"
#include "syntax/token.h"
#include "syntax/vec.h"

namespace brelk::de::identifier {

// One entry of an identifier list: the variant a match produces
// (`__field<i>` for a generated enum, the user variant's identifier for a
// custom one) and every accepted input name, the main one included, in the
// set's order. The list's order gives the integer index on input.
struct FieldWithAliases {
  syntax::Ident ident;
  const internals::FlatSet<internals::Name>* aliases = nullptr;
};

// `enum __Field`, `struct __FieldVisitor` and their implementations, as
// item declarations. `extra_variant` goes at the end of the enum body
// (e.g. `__ignore,`); `fallback` is returned for unknown names and
// out-of-range indices.
Fragment deserialize_generated(const Vec<FieldWithAliases>& fields, bool has_flatten,
                               bool is_variant, const Opt<syntax::TokenStream>& extra_variant,
                               const Opt<syntax::TokenStream>& fallback);

// The whole `deserialize` body of an enum marked `field_identifier` or
// `variant_identifier`.
Fragment deserialize_custom(const Parameters& params, const Vec<ast::Variant>& variants,
                            const attr::Container& cattrs);

// The visitor methods (`expecting`, the integer, string and byte visits,
// optionally the borrowed ones and those buffering unknown keys).
Fragment deserialize_identifier(const syntax::TokenStream& this_value,
                                const Vec<FieldWithAliases>& fields, bool is_variant,
                                const Opt<syntax::TokenStream>& fallback,
                                const Opt<syntax::TokenStream>& borrowed_fallback, bool collect,
                                const Opt<std::string>& expecting);

}  // namespace brelk::de::identifier
