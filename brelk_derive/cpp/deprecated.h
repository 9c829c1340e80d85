// The `#[allow(deprecated)]` placed on implementations of deprecated items.
#pragma once

#include <optional>
#include <vector>

#include "syntax/parse.h"

namespace brelk {

std::optional<syntax::TokenStream> allow_deprecated(const syntax::DeriveInput& input);
bool should_allow_deprecated(const syntax::DeriveInput& input);
bool contains_deprecated(const std::vector<syntax::Attribute>& attrs);

}  // namespace brelk
