// Flat token buffers: constructors and group bookkeeping.
#include "syntax/token.h"

#include "syntax/error.h"

namespace brelk::syntax {

TokenStream::TokenStream() noexcept = default;
TokenStream::TokenStream(TokenStream&&) noexcept = default;
TokenStream& TokenStream::operator=(TokenStream&&) noexcept = default;
TokenStream::~TokenStream() = default;
TokenStream::TokenStream(const TokenStream&) = default;
TokenStream& TokenStream::operator=(const TokenStream&) = default;

void span_id_overflow(std::uint64_t id) {
  internal_panic("internal error: span id " + std::to_string(id) + " is above the limit of " +
                 std::to_string(kMaxSpanId) + " (the input has too many tokens)");
}

void TokenStream::puncts(std::string_view op, SpanId span) {
  for (std::size_t i = 0; i < op.size(); ++i) push(Token::punct(op[i], i + 1 < op.size(), span));
}

void TokenStream::append(const TokenStream& other) {
  tokens.append(other.tokens.begin(), other.tokens.end());
}

void TokenStream::append(TokenStream&& other) {
  if (tokens.empty()) {
    // Nothing to keep here: the other buffer becomes this one, uncopied.
    tokens = static_cast<Vec<Token>&&>(other.tokens);
    return;
  }
  if (tokens.size() < other.tokens.size() &&
      tokens.capacity() - tokens.size() < other.tokens.size()) {
    // Without room here, keep the larger buffer and put the shorter prefix
    // in front of it: a large body wrapped in a few tokens is moved once,
    // never held twice.
    Vec<Token> prefix = std::move(tokens);
    tokens = std::move(other.tokens);
    tokens.insert(tokens.begin(), prefix.begin(), prefix.end());
  } else {
    tokens.append(other.tokens.begin(), other.tokens.end());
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
  if (tokens.empty()) {
    // Wrap in place: the inner buffer becomes this one, opened in front.
    tokens = std::move(inner.tokens);
    inner.tokens.clear();
    tokens.insert(tokens.begin(), Token::open(d, span));
    close_group(0);
    return;
  }
  std::size_t open = open_group(d, span);
  append(std::move(inner));
  close_group(open);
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
