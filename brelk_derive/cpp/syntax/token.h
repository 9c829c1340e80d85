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
//
// A token is two 32-bit words, since the token vectors of a long enum's
// expansion are most of the core's peak memory: kind, delimiter, jointness
// and a 24-bit span id in the first, and in the second the one field the
// kind uses (`text`, `skip` or `ch`; a Close keeps 0 there). Reading a field
// that the kind does not use gives another field's bits: check the kind.
inline constexpr SpanId kMaxSpanId = (1u << 24) - 1;

struct Token {
  BRELK_INLINE Token() noexcept : kind(TokenKind::Punct), delim(Delimiter::None), joint(false), span(kCallSite) {}

  TokenKind kind : 3;
  Delimiter delim : 2;  // Open and Close
  bool joint : 1;       // Punct: glued to the next punct
  std::uint32_t : 2;
  SpanId span : 24;  // Open/Close: the group's span; at most kMaxSpanId
  union {
    Text text;               // Ident ("r#name" when raw), Literal (source form)
    std::uint32_t skip = 0;  // Open: index(Close) - index(Open)
    char ch;                 // Punct: the character
  };

  // Inlined: these run for every token made, and at -O0 each would
  // otherwise be a call. A span id that does not fit is an internal error,
  // never truncated. Without a span the token is at the call site, which
  // needs no check: those make no call that could throw, so code that only
  // builds call-site tokens needs no cleanup for an exception.
  static BRELK_INLINE Token ident(Text text, SpanId span) {
    Token t = make(TokenKind::Ident, Delimiter::None, span);
    t.text = text;
    return t;
  }
  static BRELK_INLINE Token ident(Text text) noexcept {
    Token t = at_call_site(TokenKind::Ident, Delimiter::None);
    t.text = text;
    return t;
  }
  static BRELK_INLINE Token punct(char ch, bool joint, SpanId span) {
    Token t = make(TokenKind::Punct, Delimiter::None, span);
    t.joint = joint;
    t.ch = ch;
    return t;
  }
  static BRELK_INLINE Token punct(char ch, bool joint = false) noexcept {
    Token t = at_call_site(TokenKind::Punct, Delimiter::None);
    t.joint = joint;
    t.ch = ch;
    return t;
  }
  static BRELK_INLINE Token literal(Text text, SpanId span) {
    Token t = make(TokenKind::Literal, Delimiter::None, span);
    t.text = text;
    return t;
  }
  static BRELK_INLINE Token literal(Text text) noexcept {
    Token t = at_call_site(TokenKind::Literal, Delimiter::None);
    t.text = text;
    return t;
  }
  static BRELK_INLINE Token open(Delimiter d, SpanId span) { return make(TokenKind::Open, d, span); }
  static BRELK_INLINE Token open(Delimiter d) noexcept { return at_call_site(TokenKind::Open, d); }
  static BRELK_INLINE Token make(TokenKind kind, Delimiter d, SpanId span);
  static BRELK_INLINE Token at_call_site(TokenKind kind, Delimiter d) noexcept {
    Token t;
    t.kind = kind;
    t.delim = d;
    return t;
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
static_assert(sizeof(Token) == 8, "a token is two words");

// Throws InternalPanic for a span id above kMaxSpanId: a token cannot hold it.
[[noreturn]] void span_id_overflow(std::uint64_t id);

BRELK_INLINE Token Token::make(TokenKind kind, Delimiter d, SpanId span) {
  if (span > kMaxSpanId) span_id_overflow(span);
  Token t;
  t.kind = kind;
  t.delim = d;
  t.span = span;
  return t;
}

// A sequence of token trees. Always balanced: every Open has its Close.
class TokenStream {
 public:
  Vec<Token> tokens;

  // Out of line (token.cpp), one call each: inlined into every place that
  // makes, moves or drops a stream they would make the core's C++ compile
  // (the cold build) some 3% longer for about 1% of a derive's time.
  TokenStream() noexcept;
  TokenStream(const TokenStream&) noexcept;
  TokenStream(TokenStream&&) noexcept;
  TokenStream& operator=(const TokenStream&) noexcept;
  TokenStream& operator=(TokenStream&&) noexcept;
  ~TokenStream();

  BRELK_INLINE bool empty() const { return tokens.empty(); }
  BRELK_INLINE std::size_t size() const { return tokens.size(); }
  BRELK_INLINE const Token& operator[](std::size_t i) const { return tokens[i]; }
  BRELK_INLINE Token& operator[](std::size_t i) { return tokens[i]; }

  // Each maker comes in two forms: with a span (checked, see Token) and
  // without one, at the call site (noexcept). They are ordinary inline
  // members, one call each at -O0, unlike the accessors above and Token's
  // own makers: generators call them in thousands of places, and inlining
  // each there cost about 2% of unit 0's and 4% of unit 1's C++ compile
  // (the cold build) for about 1% of a derive's run time.
  void push(const Token& t) noexcept { tokens.push_back(t); }
  void ident(Text text, SpanId span) { tokens.push_back(Token::ident(text, span)); }
  void ident(Text text) noexcept { tokens.push_back(Token::ident(text)); }
  void punct(char ch, bool joint, SpanId span) {
    tokens.push_back(Token::punct(ch, joint, span));
  }
  void punct(char ch, bool joint = false) noexcept {
    tokens.push_back(Token::punct(ch, joint));
  }
  // Appends a multi-character operator such as "::", "->" or "=>": every
  // character but the last is joint.
  void puncts(std::string_view op, SpanId span);
  void puncts(std::string_view op) noexcept;
  void literal(Text text, SpanId span) { tokens.push_back(Token::literal(text, span)); }
  void literal(Text text) noexcept { tokens.push_back(Token::literal(text)); }
  void append(const TokenStream& other) noexcept;
  void append(TokenStream&& other) noexcept;
  // Appends `inner` wrapped in a group with the given delimiter and span.
  void group(Delimiter d, const TokenStream& inner, SpanId span);
  void group(Delimiter d, TokenStream&& inner, SpanId span);
  void group(Delimiter d, const TokenStream& inner) noexcept;
  void group(Delimiter d, TokenStream&& inner) noexcept;
  // Starts a group whose contents are pushed next; returns the index of its
  // Open entry, to be passed to `close_group`.
  std::size_t open_group(Delimiter d, SpanId span) {
    tokens.push_back(Token::open(d, span));
    return tokens.size() - 1;
  }
  std::size_t open_group(Delimiter d) noexcept {
    tokens.push_back(Token::open(d));
    return tokens.size() - 1;
  }
  // The Close takes the Open's span, which a token already holds: no check.
  void close_group(std::size_t open_index) {
    if (open_index >= tokens.size()) tokens.at(open_index);  // throws out_of_range
    Token& open = tokens[open_index];
    Token close = Token::at_call_site(TokenKind::Close, open.delim);
    close.span = open.span;
    open.skip = static_cast<std::uint32_t>(tokens.size() - open_index);
    tokens.push_back(close);
  }

  // Index just past the token tree starting at `i` (a group counts as one).
  BRELK_INLINE std::size_t next_tree(std::size_t i) const {
    return tokens[i].kind == TokenKind::Open ? i + tokens[i].skip + 1 : i + 1;
  }
  // Copies the trees in [begin, end) (both on tree boundaries).
  TokenStream slice(std::size_t begin, std::size_t end) const noexcept;
  // Span of the first token and of the last token (kCallSite when empty);
  // this is how an error covers a syntax element from first to last token.
  SpanId first_span() const noexcept;
  SpanId last_span() const noexcept;
};

}  // namespace brelk::syntax

namespace brelk {
// A stream is its token vector: it moves as plain bytes.
template <>
struct Relocatable<syntax::TokenStream> : std::true_type {};
// Copying a stream copies plain tokens.
template <>
struct NothrowCopy<syntax::TokenStream> : std::true_type {};

// Token buffers of 4 to 64 tokens are kept per thread when freed and
// handed out again (token.cpp): most streams are a few tokens long, made
// and dropped in the hundreds for each derive, and malloc with free costs
// several times what this does. At most a few dozen buffers are kept per
// size.
template <>
struct BufferCache<syntax::Token> {
  static constexpr bool kEnabled = true;
  static constexpr std::size_t kSmallest = 4;
  static constexpr std::size_t kLargest = 64;
  static BRELK_INLINE constexpr bool cached(std::size_t cap) {
    return cap >= kSmallest && cap <= kLargest && (cap & (cap - 1)) == 0;
  }
  static void* take(std::size_t cap) noexcept;
  static bool give(void* p, std::size_t cap) noexcept;
};
}  // namespace brelk

namespace brelk::syntax {

// The text of an identifier without a raw prefix: "r#type" -> "type".
std::string_view unraw_text(std::string_view ident) noexcept;

}  // namespace brelk::syntax
