// Flat token buffers: the representation every layer of the core works on.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include "syntax/text.h"
#include "syntax/vec.h"

namespace brelk::syntax {

// A span is an index into a table owned by whoever produced the tokens: the
// bridge's `Vec<Span>` or the CLI's table of file positions. Id 0 is always
// the call site.
using SpanId = std::uint32_t;
inline constexpr SpanId kCallSite = 0;

enum class TokenKind : std::uint8_t { Ident, Punct, Literal, Open, Close };

enum class Delimiter : std::uint8_t { Parenthesis, Brace, Bracket, None };

// One token tree entry. A group is an `Open` entry, its contents, and a
// matching `Close` entry; `Open::skip` is the distance from the `Open` to its
// `Close`, so a group can be stepped over in O(1) and streams concatenate by
// plain appending (the distance is relative). Tokens are plain data (the
// text is an interned id): streams copy and grow with memcpy.
struct Token {
  TokenKind kind = TokenKind::Punct;
  Delimiter delim = Delimiter::None;  // Open and Close
  bool joint = false;                 // Punct: glued to the next punct
  char ch = 0;                        // Punct: the character
  SpanId span = kCallSite;            // Open/Close: the group's span
  std::uint32_t skip = 0;             // Open: index(Close) - index(Open)
  Text text;                          // Ident ("r#name" when raw), Literal (source form)

  // Built by aggregate initialisation, inlined: at -O0 a `Token t;` is a
  // call to the implicit constructor, and these run for every token made.
  static BRELK_INLINE Token ident(Text text, SpanId span) {
    return Token{TokenKind::Ident, Delimiter::None, false, 0, span, 0, text};
  }
  static BRELK_INLINE Token punct(char ch, bool joint, SpanId span) {
    return Token{TokenKind::Punct, Delimiter::None, joint, ch, span, 0, Text()};
  }
  static BRELK_INLINE Token literal(Text text, SpanId span) {
    return Token{TokenKind::Literal, Delimiter::None, false, 0, span, 0, text};
  }
  static BRELK_INLINE Token open(Delimiter d, SpanId span) {
    return Token{TokenKind::Open, d, false, 0, span, 0, Text()};
  }

  BRELK_INLINE bool is_ident() const { return kind == TokenKind::Ident; }
  BRELK_INLINE bool is_ident(std::string_view t) const { return kind == TokenKind::Ident && text == t; }
  BRELK_INLINE bool is_punct(char c) const { return kind == TokenKind::Punct && ch == c; }
  BRELK_INLINE bool is_literal() const { return kind == TokenKind::Literal; }
  BRELK_INLINE bool is_open() const { return kind == TokenKind::Open; }
  BRELK_INLINE bool is_open(Delimiter d) const { return kind == TokenKind::Open && delim == d; }
  BRELK_INLINE bool is_close() const { return kind == TokenKind::Close; }
};

static_assert(std::is_trivially_copyable<Token>::value, "streams copy tokens with memcpy");

// A sequence of token trees. Always balanced: every Open has its Close.
class TokenStream {
 public:
  Vec<Token> tokens;

  // Out of line (token.cpp), one call each: inlined into every place that
  // makes, moves or drops a stream they would make the core's C++ compile
  // (the cold build) some 3% longer for about 1% of a derive's time.
  TokenStream() noexcept;
  TokenStream(const TokenStream&);
  TokenStream(TokenStream&&) noexcept;
  TokenStream& operator=(const TokenStream&);
  TokenStream& operator=(TokenStream&&) noexcept;
  ~TokenStream();

  BRELK_INLINE bool empty() const { return tokens.empty(); }
  BRELK_INLINE std::size_t size() const { return tokens.size(); }
  BRELK_INLINE const Token& operator[](std::size_t i) const { return tokens[i]; }
  BRELK_INLINE Token& operator[](std::size_t i) { return tokens[i]; }

  BRELK_INLINE void push(const Token& t) { tokens.push_back(t); }
  BRELK_INLINE void ident(Text text, SpanId span = kCallSite) { tokens.push_back(Token::ident(text, span)); }
  BRELK_INLINE void punct(char ch, bool joint = false, SpanId span = kCallSite) {
    tokens.push_back(Token::punct(ch, joint, span));
  }
  // Appends a multi-character operator such as "::", "->" or "=>": every
  // character but the last is joint.
  void puncts(std::string_view op, SpanId span = kCallSite);
  BRELK_INLINE void literal(Text text, SpanId span = kCallSite) {
    tokens.push_back(Token::literal(text, span));
  }
  void append(const TokenStream& other);
  void append(TokenStream&& other);
  // Appends `inner` wrapped in a group with the given delimiter and span.
  void group(Delimiter d, const TokenStream& inner, SpanId span = kCallSite);
  void group(Delimiter d, TokenStream&& inner, SpanId span = kCallSite);
  // Starts a group whose contents are pushed next; returns the index of its
  // Open entry, to be passed to `close_group`.
  BRELK_INLINE std::size_t open_group(Delimiter d, SpanId span = kCallSite) {
    tokens.push_back(Token::open(d, span));
    return tokens.size() - 1;
  }
  BRELK_INLINE void close_group(std::size_t open_index) {
    if (open_index >= tokens.size()) tokens.at(open_index);  // throws out_of_range
    Token& open = tokens[open_index];
    const Token close{TokenKind::Close, open.delim, false, 0, open.span, 0, Text()};
    open.skip = static_cast<std::uint32_t>(tokens.size() - open_index);
    tokens.push_back(close);
  }

  // Index just past the token tree starting at `i` (a group counts as one).
  BRELK_INLINE std::size_t next_tree(std::size_t i) const {
    return tokens[i].kind == TokenKind::Open ? i + tokens[i].skip + 1 : i + 1;
  }
  // Copies the trees in [begin, end) (both on tree boundaries).
  TokenStream slice(std::size_t begin, std::size_t end) const;
  // Span of the first token and of the last token (kCallSite when empty);
  // this is how an error covers a syntax element from first to last token.
  SpanId first_span() const;
  SpanId last_span() const;
};

}  // namespace brelk::syntax

namespace brelk {
// A stream is its token vector: it moves as plain bytes.
template <>
struct Relocatable<syntax::TokenStream> : std::true_type {};
}  // namespace brelk

namespace brelk::syntax {

// The text of an identifier without a raw prefix: "r#type" -> "type".
std::string_view unraw_text(std::string_view ident);

}  // namespace brelk::syntax
