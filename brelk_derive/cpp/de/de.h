// Generation of `Deserialize` implementations.
#pragma once

#include "lib.h"

namespace brelk::de {

Expansion expand_derive_deserialize(syntax::DeriveInput& input);

}  // namespace brelk::de
