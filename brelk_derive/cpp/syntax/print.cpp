// Tokens to text: `to_string` is the canonical one-line form used in
// messages and golden tests: one blank between token trees, none after a
// joint punct (so `::`, `=>` and lifetimes `'a` stay glued), a non-empty
// group as `( a b )` and an empty one as `()`, invisible groups as their
// contents.
#include "syntax/print.h"

namespace brelk::syntax {

char open_char(Delimiter d) {
  switch (d) {
    case Delimiter::Parenthesis: return '(';
    case Delimiter::Bracket: return '[';
    case Delimiter::Brace: return '{';
    case Delimiter::None: break;
  }
  return 0;
}

char close_char(Delimiter d) {
  switch (d) {
    case Delimiter::Parenthesis: return ')';
    case Delimiter::Bracket: return ']';
    case Delimiter::Brace: return '}';
    case Delimiter::None: break;
  }
  return 0;
}

std::string to_string(const TokenStream& tokens) {
  std::string out;
  bool glue = true;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const Token& t = tokens[i];
    if ((t.kind == TokenKind::Open || t.kind == TokenKind::Close) && t.delim == Delimiter::None)
      continue;
    bool empty_close = t.kind == TokenKind::Close && i > 0 && tokens[i - 1].kind == TokenKind::Open;
    if (!glue && !empty_close) out += ' ';
    switch (t.kind) {
      case TokenKind::Open: out += open_char(t.delim); break;
      case TokenKind::Close: out += close_char(t.delim); break;
      case TokenKind::Punct: out += t.ch; break;
      case TokenKind::Ident:
      case TokenKind::Literal: out += t.text; break;
    }
    glue = t.kind == TokenKind::Punct && t.joint;
  }
  return out;
}

}  // namespace brelk::syntax
