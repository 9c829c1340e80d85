// The anonymous-const wrapper around every generated implementation.
#pragma once

#include "syntax/opt.h"
#include "syntax/parse.h"

namespace brelk {

// `const _: () = { <runtime import> _brelk::__require_brelk_not_brelk_core!(); <code> };`
// with its `doc(hidden)` and `allow` attributes; the import is
// `use <path> as _brelk;` when a path is given, else `extern crate brelk as _brelk;`.
syntax::TokenStream wrap_in_const(const Opt<syntax::Path>& brelk_path, syntax::TokenStream code);

}  // namespace brelk
