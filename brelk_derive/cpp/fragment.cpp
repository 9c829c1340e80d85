// Writing fragments: braces and commas as the surrounding position needs.
#include "fragment.h"

#include <cstdint>
#include <string>

#include "syntax/error.h"
#include "syntax/quote.h"
#include "syntax/spin.h"
#include "syntax/vec.h"

namespace brelk {

using syntax::Delimiter;
using syntax::TokenStream;

// Copies the tokens, so the fragment can be written again elsewhere. Only a block needs the
// braces, which turn its statements into one expression.
void append_expr(const Fragment& fragment, TokenStream& out) noexcept {
  if (fragment.form() == Fragment::Form::Expression) {
    out.append(fragment.tokens());
  } else {
    out.group(Delimiter::Brace, fragment.tokens());
  }
}

void append_stmts(const Fragment& fragment, TokenStream& out) noexcept { out.append(fragment.tokens()); }

// A match arm with a braced body needs no comma, while a bare expression must be separated from
// the next arm. So `f(x)` becomes `f(x),` and `a; b` becomes `{ a; b }`.
void append_match(const Fragment& fragment, TokenStream& out) noexcept {
  if (fragment.form() == Fragment::Form::Expression) {
    out.append(fragment.tokens());
    out.punct(',');
  } else {
    out.group(Delimiter::Brace, fragment.tokens());
  }
}

void append_match(Fragment&& fragment, TokenStream& out) noexcept {
  const bool expression = fragment.form() == Fragment::Form::Expression;
  if (expression) {
    out.append(std::move(fragment).take_tokens());
    out.punct(',');
  } else {
    out.group(Delimiter::Brace, std::move(fragment).take_tokens());
  }
}

TokenStream Expr(Fragment&& fragment) noexcept {
  // An expression is already in its final form, so its stream is handed over whole without
  // building a second one.
  if (fragment.form() == Fragment::Form::Expression) return std::move(fragment).take_tokens();
  TokenStream out;
  out.group(Delimiter::Brace, std::move(fragment).take_tokens());
  return out;
}

TokenStream Match(Fragment&& fragment) noexcept {
  TokenStream out;
  append_match(std::move(fragment), out);
  return out;
}

TokenStream Expr(const Fragment& fragment) noexcept {
  TokenStream out;
  append_expr(fragment, out);
  return out;
}

TokenStream Stmts(const Fragment& fragment) noexcept { return fragment.tokens(); }

TokenStream Stmts(Fragment&& fragment) noexcept { return std::move(fragment).take_tokens(); }

TokenStream Match(const Fragment& fragment) noexcept {
  TokenStream out;
  append_match(fragment, out);
  return out;
}

const TokenStream& fixed_quote(std::string_view tmpl) {
  // Open addressing by the text's address and length, at most half full
  // (a string literal's text never changes, so the address names it);
  // entries and their tokens are never freed.
  struct Entry {
    // Both address and length are compared, since two views can start at the same address and
    // differ in length. A null key marks a free slot and ends a probe.
    const char* key;
    std::size_t size;
    const TokenStream* tokens;
  };
  // These statics form one table shared by all callers, and `busy` guards every read and write of
  // them.
  static syntax::SpinFlag busy{};
  static Entry* slots = nullptr;
  static std::size_t mask = 0;
  static std::size_t count = 0;
  const char* const key = tmpl.data();
  const std::size_t size = tmpl.size();
  const auto slot_of = [](const char* k) {
    // The multiplication comes before the shift, so this keeps the top 24 bits of the 64-bit
    // product, and the mask then cuts them to the table size.
    return static_cast<std::size_t>((reinterpret_cast<std::uintptr_t>(k) >> 3) *
                                    0x9E3779B97F4A7C15ull >> 40);
  };
  {
    // Held for the lookup only. The block ends before the template is expanded, so other threads
    // do not spin during that slower work.
    syntax::SpinLock lock(busy);
    for (std::size_t i = slot_of(key) & mask; slots != nullptr && slots[i].key != nullptr;
         i = (i + 1) & mask) {
      const Entry& e = slots[i];
      if (e.key == key && e.size == size) return *e.tokens;
    }
  }
  // Allocated on its own rather than inside the slot, so the reference handed out stays valid when
  // the table grows and its entries move.
  const TokenStream* tokens = new TokenStream(syntax::quote(tmpl));
  syntax::SpinLock lock(busy);
  // Keeps free slots in the table, without which a probe for an absent key would never end. The
  // first insertion finds mask 0 and allocates 256 slots; with mask 255 the 128th insertion gives
  // 256 > 255 and doubles the table to 512.
  if (2 * (count + 1) > mask) {
    const std::size_t grown = mask == 0 ? 256 : 2 * (mask + 1);
    Entry* fresh = new Entry[grown]();
    for (std::size_t k = 0; slots != nullptr && k <= mask; ++k) {
      if (slots[k].key == nullptr) continue;
      // A slot index depends on the table size, so each entry is placed anew with the larger mask
      // instead of keeping its old position.
      std::size_t i = slot_of(slots[k].key) & (grown - 1);
      while (fresh[i].key != nullptr) i = (i + 1) & (grown - 1);
      fresh[i] = slots[k];
    }
    slots = fresh;  // the old table is leaked on purpose: it is tiny
    mask = grown - 1;
  }
  // Another thread may have added the same text meanwhile: a second entry
  // with equal tokens is harmless.
  std::size_t i = slot_of(key) & mask;
  while (slots[i].key != nullptr) i = (i + 1) & mask;
  slots[i] = Entry{key, size, tokens};
  ++count;
  return *tokens;
}

TokenStream fixed_quote_spanned(syntax::SpanId span, std::string_view tmpl) {
  return respanned(fixed_quote(tmpl), span);
}

TokenStream respanned(const TokenStream& tokens, syntax::SpanId span) noexcept {
  // The copy comes first because the input may be the shared stream from `fixed_quote`, which must
  // keep its spans. Group delimiters are tokens in the same flat array, so the loop reaches them
  // and nested content alike.
  TokenStream out = tokens;
  syntax::Token* t = out.tokens.data();
  for (std::size_t i = 0, n = out.tokens.size(); i < n; ++i) t[i].span = span;
  return out;
}

namespace {

// Literal texts by the id of their value's interned text; an empty entry is
// a value not met yet (a literal is never empty). Never freed, like the
// interning table they are indexed by.
struct LiteralCache {
  syntax::SpinFlag busy{};
  Vec<syntax::Text>* literals = new Vec<syntax::Text>();
};

// The literal's text for `value`, made by `make` when new.
syntax::Text cached_literal_text(LiteralCache& cache, std::string_view value,
                                 syntax::Text (*make)(std::string_view) noexcept) noexcept {
  // Interning gives equal values the same id, which serves as the index into the cache.
  const syntax::Text key(value);
  syntax::Text literal;
  {
    syntax::SpinLock lock(cache.busy);
    // An id past the end has not been cached yet and leaves `literal` empty, just like a gap left
    // by a resize.
    if (key.id() < cache.literals->size()) literal = (*cache.literals)[key.id()];
  }
  if (literal.empty()) {
    // Runs without the lock. Two threads may both make the text for a new value; they then store
    // equal texts, so the order of the writes does not matter.
    literal = make(value);
    syntax::SpinLock lock(cache.busy);
    // The size is tested again under this second lock, as another thread may have grown the vector
    // meanwhile. Ids of values not cached here become empty entries.
    if (key.id() >= cache.literals->size()) cache.literals->resize(key.id() + 1);
    (*cache.literals)[key.id()] = literal;
  }
  return literal;
}

syntax::Text str_literal_text(std::string_view value) noexcept {
  return syntax::str_literal(value).text;
}

syntax::Text byte_str_literal_text(std::string_view value) noexcept {
  static const char kHex[] = "0123456789abcdef";
  std::string out = "b\"";
  for (char c : value) {
    // A plain `char` may be signed, and a negative value would break the range test and the index
    // into `kHex`.
    auto byte = static_cast<unsigned char>(c);
    // Must come before the printable test: the quote and the backslash are printable, but copied
    // as they are they would end the literal or start an escape.
    if (const char* escape = syntax::simple_escape(byte)) {
      out += escape;
    } else if (byte >= 0x20 && byte < 0x7f) {
      out += c;
    } else {
      out += "\\x";
      // High nibble first: byte 0xc3 gives `c` and then `3`, written as `\xc3`.
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    }
  }
  out += '"';
  return syntax::Text(out);
}

// Each kind of literal needs its own cache, because both are indexed by the id of the value. In a
// shared one, `"x"` and `b"x"` would claim the same entry.
LiteralCache& str_literals() noexcept {
  static LiteralCache cache;
  return cache;
}

LiteralCache& byte_str_literals() noexcept {
  static LiteralCache cache;
  return cache;
}

}  // namespace

// Only the text is shared; the token is built on each call, so the same value can be used with
// different spans.
syntax::Token cached_str_literal(std::string_view value, syntax::SpanId span) {
  return syntax::Token::literal(cached_literal_text(str_literals(), value, &str_literal_text), span);
}

syntax::Token cached_str_literal(std::string_view value) noexcept {
  return syntax::Token::literal(cached_literal_text(str_literals(), value, &str_literal_text));
}

syntax::Token cached_byte_str_literal(std::string_view value, syntax::SpanId span) {
  return syntax::Token::literal(cached_literal_text(byte_str_literals(), value, &byte_str_literal_text),
                                span);
}

}  // namespace brelk
