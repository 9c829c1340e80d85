// Writing fragments: braces and commas as the surrounding position needs.
#include "fragment.h"

namespace brelk {

using syntax::Delimiter;
using syntax::TokenStream;

void append_expr(const Fragment& fragment, TokenStream& out) {
  if (fragment.form() == Fragment::Form::Expression) {
    out.append(fragment.tokens());
  } else {
    out.group(Delimiter::Brace, fragment.tokens());
  }
}

void append_stmts(const Fragment& fragment, TokenStream& out) { out.append(fragment.tokens()); }

void append_match(const Fragment& fragment, TokenStream& out) {
  if (fragment.form() == Fragment::Form::Expression) {
    out.append(fragment.tokens());
    out.punct(',');
  } else {
    out.group(Delimiter::Brace, fragment.tokens());
  }
}

TokenStream Expr(const Fragment& fragment) {
  TokenStream out;
  append_expr(fragment, out);
  return out;
}

TokenStream Stmts(const Fragment& fragment) { return fragment.tokens(); }

TokenStream Stmts(Fragment&& fragment) { return std::move(fragment).take_tokens(); }

TokenStream Match(const Fragment& fragment) {
  TokenStream out;
  append_match(fragment, out);
  return out;
}

}  // namespace brelk
