// Quasi-quote templates: generated code written as Rust text with holes.
//
//   Bindings b;
//   b.set("ident", ident_tokens).set("fields", field_list);
//   TokenStream out = quote(
//       "impl _brelk::Serialize for #ident { #(#fields)* }", b);
//
// `#name` interpolates the binding `name`; `#(...)*` repeats its contents
// once per element of the list bindings used inside it (all of equal length),
// `#(...),*` puts a separator between repetitions (any single punct or a
// multi-char operator). `##` is a literal `#`. A template is lexed once per
// process and cached by its address (checked against its text); its tokens get `span` (call site by
// default), interpolated tokens keep their own spans.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "syntax/inline.h"
#include "syntax/token.h"
#include "syntax/vec.h"

namespace brelk::syntax {

// A binding: a name and its value, made and moved inline (std::pair's
// constructors are a few calls each at -O0, and a binding is set for every
// hole of every template expanded).
template <class V>
struct BindingEntry {
  Text name;
  V value;
  BRELK_INLINE BindingEntry(Text n, V&& v) noexcept : name(n), value(static_cast<V&&>(v)) {}
  BRELK_INLINE BindingEntry(Text n, const V& v) : name(n), value(v) {}
  BRELK_INLINE explicit BindingEntry(Text n) noexcept : name(n), value() {}
  BindingEntry(const BindingEntry&) = default;
  BRELK_INLINE BindingEntry(BindingEntry&& o) noexcept
      : name(o.name), value(static_cast<V&&>(o.value)) {}
  BindingEntry& operator=(const BindingEntry&) = default;
  BindingEntry& operator=(BindingEntry&&) = default;
  BRELK_INLINE ~BindingEntry() {}
};

}  // namespace brelk::syntax

namespace brelk {
// A binding moves as its value does: as plain bytes.
template <class V>
struct Relocatable<syntax::BindingEntry<V>> : Relocatable<V> {};
}  // namespace brelk

namespace brelk::syntax {

class Bindings {
 public:
  // Out of line: generators make a Bindings for nearly every template they
  // expand, and each of these would otherwise be compiled in each of them.
  Bindings() noexcept;
  Bindings(const Bindings& other) noexcept;
  Bindings(Bindings&& other) noexcept;
  Bindings& operator=(const Bindings& other) noexcept;
  Bindings& operator=(Bindings&& other) noexcept;
  ~Bindings();

  // Names are interned texts, as the template's `#name` tokens are: finding
  // a binding compares two ids. Only running out of memory can stop them,
  // which aborts (syntax/alloc.h).
  Bindings& set(Text name, const TokenStream& value) noexcept;
  Bindings& set(Text name, TokenStream&& value) noexcept;
  Bindings& set_list(Text name, Vec<TokenStream> values) noexcept;
  // Convenience: an identifier / a string literal / an unsuffixed integer.
  Bindings& set_ident(Text name, Text ident, SpanId span = kCallSite);
  Bindings& set_str(Text name, std::string_view value, SpanId span = kCallSite);

  // Inlined loops over a handful of entries: the expander looks a name up
  // for every `#name` it meets.
  BRELK_INLINE const TokenStream* find(Text name) const {
    const Entry<TokenStream>* e = single_;
    const std::uint32_t id = name.id();
    for (std::uint32_t i = 0, n = single_count_; i < n; ++i) {
      if (e[i].name.id() == id) return &e[i].value;
    }
    return nullptr;
  }
  BRELK_INLINE const Vec<TokenStream>* find_list(Text name) const {
    const Entry<Vec<TokenStream>>* e = lists_.data();
    for (std::size_t i = 0, n = lists_.size(); i < n; ++i) {
      if (e[i].name == name) return &e[i].value;
    }
    return nullptr;
  }
  // The tokens of all bindings: with the template's own, about the size of
  // an expansion that uses each binding once (reserved before expanding, so
  // that the output rarely grows and is copied). Single bindings of more
  // than `single_limit` tokens are left out.
  std::size_t token_count(std::size_t single_limit = static_cast<std::size_t>(-1)) const noexcept;
  // A binding for the expander to move from; null when there is none.
  BRELK_INLINE TokenStream* find_mut(Text name) { return const_cast<TokenStream*>(find(name)); }
  BRELK_INLINE Vec<TokenStream>* find_list_mut(Text name) {
    return const_cast<Vec<TokenStream>*>(find_list(name));
  }

 private:
  template <class V>
  using Entry = BindingEntry<V>;

  // The room for a new single binding (its value empty), or the existing
  // binding of that name.
  TokenStream& slot(Text name) noexcept;
  BRELK_INLINE Entry<TokenStream>* inline_singles() {
    return reinterpret_cast<Entry<TokenStream>*>(static_cast<void*>(inline_));
  }
  void release_singles() noexcept;
  // Counted as bindings are set, for the output's reserve: what
  // `token_count()` and `token_count(kLargeBinding)` would return.
  BRELK_INLINE std::size_t reserve_hint(bool given_up) const {
    return given_up ? tokens_ - large_tokens_ : tokens_;
  }
  friend TokenStream quote_spanned(SpanId, std::string_view, const Bindings&);
  friend TokenStream quote_spanned(SpanId, std::string_view, Bindings&&);

  // A template binds a handful of names, so flat lists searched in order are
  // both cheaper than hash maps and far cheaper to compile. `set` replaces a
  // binding of the same name. The first single bindings live in the object
  // itself (a template rarely binds more): no allocation for them.
  static constexpr std::uint32_t kInlineSingles = 8;
  Entry<TokenStream>* single_;
  std::uint32_t single_count_ = 0;
  std::uint32_t single_capacity_ = kInlineSingles;
  std::size_t tokens_ = 0;        // in all bindings (values as they were set)
  std::size_t large_tokens_ = 0;  // in single bindings above kLargeBinding tokens
  Vec<Entry<Vec<TokenStream>>> lists_;
  alignas(Entry<TokenStream>) unsigned char inline_[kInlineSingles * sizeof(Entry<TokenStream>)];

 public:
  // Single bindings given up by the caller and larger than this many tokens
  // are not reserved for: one used once is moved into the output, whose few
  // tokens in front are inserted before the moved buffer; room reserved for
  // it would instead copy it and hold the body twice (the peak memory of a
  // long enum).
  static constexpr std::size_t kLargeBinding = 4096;
};

// Expands the template. An unknown name or mismatched repetition lengths is a
// programming error and raises InternalPanic.
TokenStream quote(std::string_view tmpl, const Bindings& bindings = Bindings());
TokenStream quote_spanned(SpanId span, std::string_view tmpl,
                          const Bindings& bindings = Bindings());
// The same for bindings the caller no longer needs: a binding the template
// uses once is moved into the output instead of copied, which matters for
// the large bodies a long enum or struct produces.
TokenStream quote(std::string_view tmpl, Bindings&& bindings);
TokenStream quote_spanned(SpanId span, std::string_view tmpl, Bindings&& bindings);

// Literal tokens in Rust source form.
Token str_literal(std::string_view value, SpanId span);   // "..." escaped
Token str_literal(std::string_view value) noexcept;       // at the call site
Token int_literal(std::uint64_t value, std::string_view suffix, SpanId span = kCallSite);  // 0u64

}  // namespace brelk::syntax
