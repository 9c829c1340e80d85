// How generated code names the derived type: in type and in value position.
#pragma once

#include "internals/ast.h"
#include "syntax/parse.h"

namespace brelk {

// The derived type in type position: the remote path without turbofish
// (`a::B<T>`), or the container's identifier.
syntax::Path this_type(const internals::ast::Container& cont);
// The derived type in expression and pattern position: the remote path in
// turbofish form (`a::B::<T>`), or the container's identifier.
syntax::Path this_value(const internals::ast::Container& cont);

}  // namespace brelk
