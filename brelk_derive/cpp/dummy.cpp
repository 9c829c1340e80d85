// The anonymous-const wrapper that binds the runtime library to `_brelk`.
#include "dummy.h"

#include "fragment.h"
#include "syntax/quote.h"

namespace brelk {

// The pieces of
//   #[doc(hidden)] #[allow(...)] const _: () = {
//       #use_brelk _brelk::__require_brelk_not_brelk_core!(); #code
//   };
// split at the brace around `#code`: the tokens, spans and jointness are
// those of that one template.
std::size_t open_const(const Opt<syntax::Path>& brelk_path, syntax::TokenStream& out) {
  out.append(fixed_quote(
      "#[doc(hidden)]\n"
      "#[allow(\n"
      "    non_upper_case_globals,\n"
      "    unused_attributes,\n"
      "    unused_qualifications,\n"
      "    clippy::absolute_paths,\n"
      ")]\n"
      "const _: () ="));
  const std::size_t open = out.open_group(syntax::Delimiter::Brace);
  if (brelk_path) {
    out.append(syntax::quote("use #path as _brelk;",
                             syntax::Bindings().set("path", syntax::tokens_of(*brelk_path))));
  } else {
    out.append(fixed_quote(
        "#[allow(unused_extern_crates, clippy::useless_attribute)]\n"
        "extern crate brelk as _brelk;"));
  }
  out.append(fixed_quote("_brelk::__require_brelk_not_brelk_core!();"));
  return open;
}

void close_const(std::size_t open, syntax::TokenStream& out) {
  out.close_group(open);
  out.punct(';');
}

syntax::TokenStream wrap_in_const(const Opt<syntax::Path>& brelk_path, syntax::TokenStream code) {
  syntax::TokenStream out;
  const std::size_t open = open_const(brelk_path, out);
  out.append(std::move(code));
  close_const(open, out);
  return out;
}

}  // namespace brelk
