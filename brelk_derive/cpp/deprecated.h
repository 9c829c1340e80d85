// The `#[allow(deprecated)]` placed on implementations of deprecated items.
#pragma once

#include "syntax/opt.h"
#include "syntax/parse.h"
#include "syntax/vec.h"

namespace brelk {

Opt<syntax::TokenStream> allow_deprecated(const syntax::DeriveInput& input);
bool should_allow_deprecated(const syntax::DeriveInput& input);
bool contains_deprecated(const Vec<syntax::Attribute>& attrs);

}  // namespace brelk
