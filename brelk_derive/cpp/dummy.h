// The anonymous-const wrapper around every generated implementation.
#pragma once

#include <cstddef>

#include "syntax/opt.h"
#include "syntax/parse.h"

namespace brelk {

// `const _: () = { <runtime import> _brelk::__require_brelk_not_brelk_core!(); <code> };`
// with its `doc(hidden)` and `allow` attributes; the import is
// `use <path> as _brelk;` when a path is given, else `extern crate brelk as _brelk;`.
syntax::TokenStream wrap_in_const(const Opt<syntax::Path>& brelk_path, syntax::TokenStream code);

// The same wrapper written front to back into `out`, so that the code is
// appended once where it belongs instead of being built apart and copied
// into each enclosing level: `open_const` appends everything before the
// code and returns the brace's Open index, `close_const` closes the brace
// and appends the final `;`.
std::size_t open_const(const Opt<syntax::Path>& brelk_path, syntax::TokenStream& out);
void close_const(std::size_t open, syntax::TokenStream& out);

}  // namespace brelk
