// The anonymous-const wrapper that binds the runtime library to `_brelk`.
#include "dummy.h"

#include "syntax/quote.h"

namespace brelk {

syntax::TokenStream wrap_in_const(const Opt<syntax::Path>& brelk_path, syntax::TokenStream code) {
  syntax::Bindings b;
  if (brelk_path) {
    b.set("use_brelk", syntax::quote("use #path as _brelk;",
                                     syntax::Bindings().set("path", syntax::tokens_of(*brelk_path))));
  } else {
    b.set("use_brelk", syntax::quote(
                           "#[allow(unused_extern_crates, clippy::useless_attribute)]\n"
                           "extern crate brelk as _brelk;"));
  }
  b.set("code", std::move(code));
  return syntax::quote(
      "#[doc(hidden)]\n"
      "#[allow(\n"
      "    non_upper_case_globals,\n"
      "    unused_attributes,\n"
      "    unused_qualifications,\n"
      "    clippy::absolute_paths,\n"
      ")]\n"
      "const _: () = {\n"
      "    #use_brelk\n"
      "    _brelk::__require_brelk_not_brelk_core!();\n"
      "    #code\n"
      "};",
      std::move(b));
}

}  // namespace brelk
