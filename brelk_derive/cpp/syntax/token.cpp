// Flat token buffers: constructors and group bookkeeping.
#include "syntax/token.h"

#include "syntax/error.h"

namespace brelk::syntax {

TokenStream::TokenStream() = default;
TokenStream::TokenStream(const TokenStream&) = default;
TokenStream::TokenStream(TokenStream&&) noexcept = default;
TokenStream& TokenStream::operator=(const TokenStream&) = default;
TokenStream& TokenStream::operator=(TokenStream&&) noexcept = default;
TokenStream::~TokenStream() = default;

void span_id_overflow(std::uint64_t id) {
  internal_panic("internal error: span id " + std::to_string(id) + " is above the limit of " +
                 std::to_string(kMaxSpanId) + " (the input has too many tokens)");
}

Token Token::ident(Text text, SpanId span) {
  if (span > kMaxSpanId) span_id_overflow(span);
  Token t;
  t.kind = TokenKind::Ident;
  t.span = span;
  t.text = text;
  return t;
}

Token Token::punct(char ch, bool joint, SpanId span) {
  if (span > kMaxSpanId) span_id_overflow(span);
  Token t;
  t.kind = TokenKind::Punct;
  t.ch = ch;
  t.joint = joint;
  t.span = span;
  return t;
}

Token Token::literal(Text text, SpanId span) {
  if (span > kMaxSpanId) span_id_overflow(span);
  Token t;
  t.kind = TokenKind::Literal;
  t.span = span;
  t.text = text;
  return t;
}

void TokenStream::ident(Text text, SpanId span) { push(Token::ident(text, span)); }

void TokenStream::punct(char ch, bool joint, SpanId span) { push(Token::punct(ch, joint, span)); }

void TokenStream::puncts(std::string_view op, SpanId span) {
  for (std::size_t i = 0; i < op.size(); ++i) push(Token::punct(op[i], i + 1 < op.size(), span));
}

void TokenStream::literal(Text text, SpanId span) {
  push(Token::literal(text, span));
}

void TokenStream::append(const TokenStream& other) {
  tokens.insert(tokens.end(), other.tokens.begin(), other.tokens.end());
}

void TokenStream::append(TokenStream&& other) {
  if (tokens.size() < other.tokens.size()) {
    // Keep the larger buffer and put the shorter prefix in front of it: a
    // large body wrapped in a few tokens is moved once, never held twice.
    Vec<Token> prefix = std::move(tokens);
    tokens = std::move(other.tokens);
    tokens.insert(tokens.begin(), prefix.begin(), prefix.end());
  } else {
    tokens.insert(tokens.end(), other.tokens.begin(), other.tokens.end());
  }
  // The moved-from stream lets its buffer go now rather than when it dies.
  other.tokens = Vec<Token>();
}

void TokenStream::group(Delimiter d, const TokenStream& inner, SpanId span) {
  std::size_t open = open_group(d, span);
  append(inner);
  close_group(open);
}

void TokenStream::group(Delimiter d, TokenStream&& inner, SpanId span) {
  if (span > kMaxSpanId) span_id_overflow(span);
  if (tokens.empty()) {
    // Wrap in place: the inner buffer becomes this one, opened in front.
    tokens = std::move(inner.tokens);
    inner.tokens.clear();
    Token t;
    t.kind = TokenKind::Open;
    t.delim = d;
    t.span = span;
    tokens.insert(tokens.begin(), t);
    close_group(0);
    return;
  }
  std::size_t open = open_group(d, span);
  append(std::move(inner));
  close_group(open);
}

std::size_t TokenStream::open_group(Delimiter d, SpanId span) {
  if (span > kMaxSpanId) span_id_overflow(span);
  Token t;
  t.kind = TokenKind::Open;
  t.delim = d;
  t.span = span;
  tokens.push_back(std::move(t));
  return tokens.size() - 1;
}

void TokenStream::close_group(std::size_t open_index) {
  Token& open = tokens.at(open_index);
  Token t;
  t.kind = TokenKind::Close;
  t.delim = open.delim;
  t.span = open.span;
  open.skip = static_cast<std::uint32_t>(tokens.size() - open_index);
  tokens.push_back(std::move(t));
}

TokenStream TokenStream::slice(std::size_t begin, std::size_t end) const {
  TokenStream out;
  if (begin < end && end <= tokens.size()) {
    out.tokens.assign(tokens.begin() + static_cast<std::ptrdiff_t>(begin),
                      tokens.begin() + static_cast<std::ptrdiff_t>(end));
  }
  return out;
}

SpanId TokenStream::first_span() const { return tokens.empty() ? kCallSite : tokens.front().span; }

SpanId TokenStream::last_span() const { return tokens.empty() ? kCallSite : tokens.back().span; }

std::string_view unraw_text(std::string_view ident) {
  if (ident.size() > 2 && ident[0] == 'r' && ident[1] == '#') ident.remove_prefix(2);
  return ident;
}

}  // namespace brelk::syntax
