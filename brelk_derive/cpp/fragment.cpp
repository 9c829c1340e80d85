// Writing fragments: braces and commas as the surrounding position needs.
#include "fragment.h"

#include "syntax/quote.h"
#include "syntax/spin.h"
#include "syntax/vec.h"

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

void append_match(Fragment&& fragment, TokenStream& out) {
  const bool expression = fragment.form() == Fragment::Form::Expression;
  if (expression) {
    out.append(std::move(fragment).take_tokens());
    out.punct(',');
  } else {
    out.group(Delimiter::Brace, std::move(fragment).take_tokens());
  }
}

TokenStream Expr(Fragment&& fragment) {
  if (fragment.form() == Fragment::Form::Expression) return std::move(fragment).take_tokens();
  TokenStream out;
  out.group(Delimiter::Brace, std::move(fragment).take_tokens());
  return out;
}

TokenStream Match(Fragment&& fragment) {
  TokenStream out;
  append_match(std::move(fragment), out);
  return out;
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

TokenStream respanned(const TokenStream& tokens, syntax::SpanId span) {
  TokenStream out = tokens;
  syntax::Token* t = out.tokens.data();
  for (std::size_t i = 0, n = out.tokens.size(); i < n; ++i) t[i].span = span;
  return out;
}

syntax::Token cached_str_literal(std::string_view value, syntax::SpanId span) {
  // Indexed by the id of the value's interned text; an empty entry is a
  // value not met yet (a literal is never empty). Never freed, like the
  // interning table it is indexed by.
  static syntax::SpinFlag busy{};
  static Vec<syntax::Text>* const literals = new Vec<syntax::Text>();
  const syntax::Text key(value);
  syntax::Text literal;
  {
    syntax::SpinLock lock(busy);
    if (key.id() < literals->size()) literal = (*literals)[key.id()];
  }
  if (literal.empty()) {
    literal = syntax::str_literal(value, span).text;
    syntax::SpinLock lock(busy);
    if (key.id() >= literals->size()) literals->resize(key.id() + 1);
    (*literals)[key.id()] = literal;
  }
  return syntax::Token::literal(literal, span);
}

}  // namespace brelk
