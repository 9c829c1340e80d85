// Internally tagged enums: the tag is a field of the variant's own map,
// read first through the buffered tagged content.
#pragma once

#include <string>

#include "de/internal.h"
#include "fragment.h"
#include "syntax/vec.h"

namespace brelk::de::enum_internally {

Fragment deserialize(const Parameters& params, const Vec<ast::Variant>& variants,
                     const attr::Container& cattrs, const std::string& tag);

// Reads one variant where `__deserializer` is a deserializer over the
// content buffered beside the tag; the value is `Result` of the enum value.
Fragment deserialize_internally_tagged_variant(const Parameters& params,
                                               const ast::Variant& variant,
                                               const attr::Container& cattrs);

}  // namespace brelk::de::enum_internally
