// Adjacently tagged enums: a map (or a two-element sequence) holding the tag
// and the content under their own keys, in either order.
#pragma once

#include <string>

#include "de/internal.h"
#include "fragment.h"
#include "syntax/vec.h"

namespace brelk::de::enum_adjacently {

Fragment deserialize(const Parameters& params, const Vec<ast::Variant>& variants,
                     const attr::Container& cattrs, const std::string& tag,
                     const std::string& content);

}  // namespace brelk::de::enum_adjacently
