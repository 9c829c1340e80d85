// Statements that make a remote container's local fields and variants count
// as used, without doing anything at run time.
#pragma once

#include "internals/ast.h"
#include "syntax/token.h"

namespace brelk {

// `pretend_fields_used` followed by `pretend_variants_used`.
syntax::TokenStream pretend_used(const internals::ast::Container& cont, bool is_packed);
// A `match` on `None` whose arm binds every field of the local type.
syntax::TokenStream pretend_fields_used(const internals::ast::Container& cont, bool is_packed);
// One `match` on `None` per variant, constructing it from placeholders.
syntax::TokenStream pretend_variants_used(const internals::ast::Container& cont);

}  // namespace brelk
