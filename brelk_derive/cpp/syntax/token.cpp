// Flat token buffers: constructors and group bookkeeping.
#include "syntax/token.h"

#include <cstdlib>
#include <cstring>

#include "syntax/error.h"

#if defined(__SANITIZE_ADDRESS__)
#define BRELK_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BRELK_ASAN 1
#endif
#endif
#ifdef BRELK_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace brelk {

namespace {

// The kept buffers of one thread, by size (4, 8, ... 64 tokens), each list
// linked through the buffers' first bytes. Plain data, so that reaching it
// is a plain thread-local access; the first buffer kept registers the
// thread's `Release`, which frees them when the thread ends. Under
// AddressSanitizer a kept buffer is poisoned but for its link, so that a
// use after it was given back is still reported.
constexpr std::size_t kSizes = 5;
constexpr std::uint32_t kKeptPerSize = 32;

struct KeptBuffers {
  void* head[kSizes];
  std::uint32_t count[kSizes];
  bool registered;
};

thread_local KeptBuffers kept;

struct Release {
  ~Release() {
    for (std::size_t k = 0; k < kSizes; ++k) {
      while (void* p = kept.head[k]) {
#ifdef BRELK_ASAN
        ASAN_UNPOISON_MEMORY_REGION(p, (std::size_t{4} << k) * sizeof(syntax::Token));
#endif
        std::memcpy(&kept.head[k], p, sizeof(void*));
        std::free(p);
      }
      // Buffers freed later on this thread (by destructors that run after
      // this one) are not kept: they go straight to free.
      kept.count[k] = kKeptPerSize;
    }
  }
};

void register_release() {
  static thread_local Release release;
  (void)release;
  kept.registered = true;
}

// 4 -> 0, 8 -> 1, ... 64 -> 4 (a capacity the cache keeps).
BRELK_INLINE std::size_t size_index(std::size_t cap) {
  return static_cast<std::size_t>(__builtin_ctzll(cap)) - 2;
}

}  // namespace

void* BufferCache<syntax::Token>::take(std::size_t cap) noexcept {
  KeptBuffers& k = kept;
  const std::size_t i = size_index(cap);
  void* p = k.head[i];
  if (p == nullptr) return nullptr;
#ifdef BRELK_ASAN
  ASAN_UNPOISON_MEMORY_REGION(p, cap * sizeof(syntax::Token));
#endif
  std::memcpy(&k.head[i], p, sizeof(void*));
  --k.count[i];
  return p;
}

bool BufferCache<syntax::Token>::give(void* p, std::size_t cap) noexcept {
  if (cap > kLargest || (cap & (cap - 1)) != 0 || cap < kSmallest) return false;
  KeptBuffers& k = kept;
  const std::size_t i = size_index(cap);
  if (k.count[i] == kKeptPerSize) return false;
  if (!k.registered) register_release();
  std::memcpy(p, &k.head[i], sizeof(void*));
  k.head[i] = p;
  ++k.count[i];
#ifdef BRELK_ASAN
  ASAN_POISON_MEMORY_REGION(static_cast<char*>(p) + sizeof(void*), cap * sizeof(syntax::Token) - sizeof(void*));
#endif
  return true;
}

}  // namespace brelk

namespace brelk::syntax {

TokenStream::TokenStream() noexcept = default;
TokenStream::TokenStream(TokenStream&&) noexcept = default;
TokenStream& TokenStream::operator=(TokenStream&&) noexcept = default;
TokenStream::~TokenStream() = default;
TokenStream::TokenStream(const TokenStream&) noexcept = default;
TokenStream& TokenStream::operator=(const TokenStream&) noexcept = default;

void span_id_overflow(std::uint64_t id) {
  internal_panic("internal error: span id " + std::to_string(id) + " is above the limit of " +
                 std::to_string(kMaxSpanId) + " (the input has too many tokens)");
}

void TokenStream::puncts(std::string_view op, SpanId span) {
  for (std::size_t i = 0; i < op.size(); ++i) push(Token::punct(op[i], i + 1 < op.size(), span));
}

void TokenStream::puncts(std::string_view op) noexcept {
  for (std::size_t i = 0; i < op.size(); ++i) push(Token::punct(op[i], i + 1 < op.size()));
}

void TokenStream::append(const TokenStream& other) noexcept {
  tokens.append(other.tokens.begin(), other.tokens.end());
}

void TokenStream::append(TokenStream&& other) noexcept {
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

void TokenStream::group(Delimiter d, const TokenStream& inner) noexcept {
  std::size_t open = open_group(d);
  append(inner);
  close_group(open);
}

void TokenStream::group(Delimiter d, TokenStream&& inner) noexcept {
  if (tokens.empty()) {
    tokens = std::move(inner.tokens);
    inner.tokens.clear();
    tokens.insert(tokens.begin(), Token::open(d));
    close_group(0);
    return;
  }
  std::size_t open = open_group(d);
  append(std::move(inner));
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

TokenStream TokenStream::slice(std::size_t begin, std::size_t end) const noexcept {
  TokenStream out;
  if (begin < end && end <= tokens.size()) {
    out.tokens.assign(tokens.begin() + static_cast<std::ptrdiff_t>(begin),
                      tokens.begin() + static_cast<std::ptrdiff_t>(end));
  }
  return out;
}

SpanId TokenStream::first_span() const noexcept { return tokens.empty() ? kCallSite : tokens.front().span; }

SpanId TokenStream::last_span() const noexcept { return tokens.empty() ? kCallSite : tokens.back().span; }

std::string_view unraw_text(std::string_view ident) noexcept {
  if (ident.size() > 2 && ident[0] == 'r' && ident[1] == '#') ident.remove_prefix(2);
  return ident;
}

}  // namespace brelk::syntax
