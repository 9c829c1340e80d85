// Quasi-quote templates: lexing, caching and expansion.
#include "syntax/quote.h"

#include <atomic>
#include <cstdint>
#include <utility>

#include "syntax/error.h"
#include "syntax/lexer.h"
#include "syntax/vec.h"

namespace brelk::syntax {

namespace {

// Templates are string constants in the generators, so the cache only ever
// grows by their number. Entries are never removed and live on the heap, so a
// reference stays valid after the lock is released.
struct CachedTemplate {
  std::string text;
  TokenStream tokens;
};

const TokenStream& template_tokens(std::string_view tmpl) {
  // A spin lock: `<mutex>` costs more to compile than this whole cache, and
  // a holder only ever lexes one short template.
  static std::atomic_flag busy = ATOMIC_FLAG_INIT;
  // Sorted by text; a few hundred entries at most, so a binary search is as
  // quick as hashing and needs no key string per lookup.
  // The cache and its entries live as long as the process (the tokens
  // handed out point into them): never destroyed, never freed.
  static Vec<CachedTemplate*>& cache = *new Vec<CachedTemplate*>();
  struct Lock {
    Lock() {
      while (busy.test_and_set(std::memory_order_acquire)) {
      }
    }
    ~Lock() { busy.clear(std::memory_order_release); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
  } lock;
  // Most templates are string literals used again and again from the same
  // call site: a small table keyed by the text's address answers those with
  // one comparison of the text instead of a binary search over texts that
  // share long prefixes. A hit is still checked against the text, so a
  // reused buffer with other contents cannot match.
  static CachedTemplate* recent[256] = {};
  const std::size_t slot =
      ((reinterpret_cast<std::uintptr_t>(tmpl.data()) >> 3) ^ tmpl.size()) & 255;
  if (recent[slot] != nullptr && std::string_view(recent[slot]->text) == tmpl) {
    return recent[slot]->tokens;
  }
  std::size_t lo = 0;
  std::size_t hi = cache.size();
  while (lo < hi) {
    std::size_t mid = lo + (hi - lo) / 2;
    if (std::string_view(cache[mid]->text) < tmpl) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  if (lo < cache.size() && cache[lo]->text == tmpl) {
    recent[slot] = cache[lo];
    return cache[lo]->tokens;
  }
  Error error;
  Opt<TokenStream> lexed = lex_str(tmpl, kCallSite, &error);
  if (!lexed) {
    internal_panic("invalid quote template `" + std::string(tmpl) + "`: " + error.first_message());
  }
  cache.push_back(new CachedTemplate{std::string(tmpl), std::move(*lexed)});
  for (std::size_t i = cache.size() - 1; i > lo; --i) std::swap(cache[i], cache[i - 1]);
  recent[slot] = cache[lo];
  return cache[lo]->tokens;
}

class Expander {
 public:
  Expander(const TokenStream& tmpl, const Bindings& bindings, SpanId span)
      : t_(tmpl), bindings_(bindings), span_(span) {}
  // For bindings the caller gave up: a name used once, outside any
  // repetition, is moved into the output.
  Expander(const TokenStream& tmpl, Bindings& bindings, SpanId span)
      : t_(tmpl), bindings_(bindings), owned_(&bindings), span_(span) {
    count_uses(0, tmpl.size(), false);
  }

  void expand(std::size_t begin, std::size_t end, TokenStream& out) {
    for (std::size_t i = begin; i < end;) {
      const Token& tok = t_[i];
      if (tok.is_punct('#') && i + 1 < end) {
        const Token& next = t_[i + 1];
        if (next.is_punct('#')) {
          out.punct('#', next.joint, span_);
          i += 2;
          continue;
        }
        if (next.is_ident()) {
          interpolate(next.text, out);
          i += 2;
          continue;
        }
        if (next.is_open(Delimiter::Parenthesis)) {
          i = repetition(i + 1, end, out);
          continue;
        }
      }
      if (tok.is_open()) {
        std::size_t open = out.open_group(tok.delim, span_);
        expand(i + 1, i + tok.skip, out);
        out.close_group(open);
        i = t_.next_tree(i);
        continue;
      }
      Token copy = tok;
      copy.span = span_;
      // A punct is joint in the template only because `#` follows it; what
      // gets interpolated there is not part of its operator.
      if (copy.joint && i + 2 < end && t_[i + 1].is_punct('#') &&
          (t_[i + 2].is_ident() || t_[i + 2].is_open(Delimiter::Parenthesis)))
        copy.joint = false;
      out.push(std::move(copy));
      ++i;
    }
  }

 private:
  const TokenStream* bound_element(std::string_view name) const {
    for (std::size_t i = current_.size(); i-- > 0;) {
      if (current_[i].first == name) return current_[i].second;
    }
    return nullptr;
  }

  void interpolate(const std::string& name, TokenStream& out) {
    if (const TokenStream* element = bound_element(name)) return out.append(*element);
    if (owned_ != nullptr && used_once(name)) {
      if (TokenStream* single = owned_->find_mut(name)) return out.append(std::move(*single));
    }
    if (const TokenStream* single = bindings_.find(name)) return out.append(*single);
    if (bindings_.find_list(name))
      internal_panic("quote: list `" + name + "` interpolated outside a repetition");
    internal_panic("quote: unknown binding `" + name + "`");
  }

  // The list bindings a repetition body iterates: those named directly in
  // it (nested repetitions iterate their own) that an enclosing repetition
  // has not already bound.
  void collect_lists(std::size_t begin, std::size_t end, Vec<std::string>& names) const {
    for (std::size_t i = begin; i < end;) {
      const Token& tok = t_[i];
      if (tok.is_punct('#') && i + 1 < end) {
        const Token& next = t_[i + 1];
        if (next.is_punct('#')) {
          i += 2;
          continue;
        }
        if (next.is_open(Delimiter::Parenthesis)) {
          i = t_.next_tree(i + 1);
          continue;
        }
        if (next.is_ident()) {
          const std::string& name = next.text;
          bool known = false;
          for (const auto& n : names) known = known || n == name;
          if (!known && !bound_element(name) && bindings_.find_list(name)) names.push_back(name);
          i += 2;
          continue;
        }
      }
      if (tok.is_open()) {
        collect_lists(i + 1, i + tok.skip, names);
        i = t_.next_tree(i);
        continue;
      }
      ++i;
    }
  }

  // `#( body ) sep *` with the group's Open at `open`; returns the index
  // after the closing `*`.
  std::size_t repetition(std::size_t open, std::size_t end, TokenStream& out) {
    std::size_t close = open + t_[open].skip;
    std::size_t sep_begin = close + 1;
    std::size_t star = sep_begin;
    while (star < end && star - sep_begin <= 3 && t_[star].kind == TokenKind::Punct &&
           !t_[star].is_punct('*')) {
      ++star;
    }
    if (star >= end || !t_[star].is_punct('*') || star - sep_begin > 3)
      internal_panic("quote: repetition `#(...)` must end in `*` or a separator and `*`");

    Vec<std::string> names;
    collect_lists(open + 1, close, names);
    if (names.empty()) internal_panic("quote: repetition without a list binding");
    std::size_t count = bindings_.find_list(names[0])->size();
    for (const auto& name : names) {
      std::size_t n = bindings_.find_list(name)->size();
      if (n != count) {
        internal_panic("quote: repetition lists of different lengths: `" + names[0] + "` has " +
                       std::to_string(count) + ", `" + name + "` has " + std::to_string(n));
      }
    }
    for (std::size_t k = 0; k < count; ++k) {
      if (k > 0) {
        for (std::size_t s = sep_begin; s < star; ++s) out.punct(t_[s].ch, s + 1 < star, span_);
      }
      std::size_t mark = current_.size();
      for (const auto& name : names) current_.emplace_back(name, &(*bindings_.find_list(name))[k]);
      expand(open + 1, close, out);
      current_.resize(mark);
    }
    return star + 1;
  }

  // How often each `#name` occurs; inside a repetition it counts as many.
  void count_uses(std::size_t begin, std::size_t end, bool repeated) {
    for (std::size_t i = begin; i < end;) {
      const Token& tok = t_[i];
      if (tok.is_punct('#') && i + 1 < end) {
        const Token& next = t_[i + 1];
        if (next.is_punct('#')) {
          i += 2;
          continue;
        }
        if (next.is_ident()) {
          add_use(next.text, repeated ? 2 : 1);
          i += 2;
          continue;
        }
        if (next.is_open(Delimiter::Parenthesis)) {
          count_uses(i + 2, i + 1 + next.skip, true);
          i = t_.next_tree(i + 1);
          continue;
        }
      }
      if (tok.is_open()) {
        count_uses(i + 1, i + tok.skip, repeated);
        i = t_.next_tree(i);
        continue;
      }
      ++i;
    }
  }
  void add_use(const std::string& name, unsigned n) {
    for (auto& entry : uses_) {
      if (entry.first == name) {
        entry.second += n;
        return;
      }
    }
    uses_.emplace_back(name, n);
  }
  bool used_once(const std::string& name) const {
    for (const auto& entry : uses_) {
      if (entry.first == name) return entry.second == 1;
    }
    return false;
  }

  const TokenStream& t_;
  const Bindings& bindings_;
  Bindings* owned_ = nullptr;
  SpanId span_;
  Vec<std::pair<std::string_view, unsigned>> uses_;
  // Elements bound by the repetitions being expanded, innermost last.
  Vec<std::pair<std::string, const TokenStream*>> current_;
};

}  // namespace

Bindings& Bindings::set(std::string_view name, TokenStream value) {
  for (auto& entry : single_) {
    if (entry.first == name) {
      entry.second = std::move(value);
      return *this;
    }
  }
  single_.emplace_back(std::string(name), std::move(value));
  return *this;
}

Bindings& Bindings::set_list(std::string_view name, Vec<TokenStream> values) {
  for (auto& entry : lists_) {
    if (entry.first == name) {
      entry.second = std::move(values);
      return *this;
    }
  }
  lists_.emplace_back(std::string(name), std::move(values));
  return *this;
}

Bindings& Bindings::set_ident(std::string_view name, std::string ident, SpanId span) {
  TokenStream ts;
  ts.ident(std::move(ident), span);
  return set(name, std::move(ts));
}

Bindings& Bindings::set_str(std::string_view name, std::string_view value, SpanId span) {
  TokenStream ts;
  ts.push(str_literal(value, span));
  return set(name, std::move(ts));
}

const TokenStream* Bindings::find(std::string_view name) const {
  for (const auto& entry : single_)
    if (entry.first == name) return &entry.second;
  return nullptr;
}

TokenStream* Bindings::find_mut(std::string_view name) {
  for (auto& entry : single_)
    if (entry.first == name) return &entry.second;
  return nullptr;
}

const Vec<TokenStream>* Bindings::find_list(std::string_view name) const {
  for (const auto& entry : lists_)
    if (entry.first == name) return &entry.second;
  return nullptr;
}

TokenStream quote(std::string_view tmpl, const Bindings& bindings) {
  return quote_spanned(kCallSite, tmpl, bindings);
}

TokenStream quote_spanned(SpanId span, std::string_view tmpl, const Bindings& bindings) {
  const TokenStream& t = template_tokens(tmpl);
  TokenStream out;
  out.tokens.reserve(t.size());
  Expander(t, bindings, span).expand(0, t.size(), out);
  return out;
}

TokenStream quote(std::string_view tmpl, Bindings&& bindings) {
  return quote_spanned(kCallSite, tmpl, std::move(bindings));
}

TokenStream quote_spanned(SpanId span, std::string_view tmpl, Bindings&& bindings) {
  const TokenStream& t = template_tokens(tmpl);
  TokenStream out;
  out.tokens.reserve(t.size());
  Expander(t, bindings, span).expand(0, t.size(), out);
  return out;
}

Token str_literal(std::string_view value, SpanId span) {
  return Token::literal(debug_str(value), span);
}

Token int_literal(std::uint64_t value, std::string_view suffix, SpanId span) {
  return Token::literal(std::to_string(value) + std::string(suffix), span);
}

}  // namespace brelk::syntax
