// Generation of `Serialize` implementations.
#pragma once

#include "lib.h"

namespace brelk::ser {

Expansion expand_derive_serialize(syntax::DeriveInput& input);

}  // namespace brelk::ser
