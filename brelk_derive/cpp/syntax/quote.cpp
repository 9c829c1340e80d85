// Quasi-quote templates: lexing, caching and expansion.
#include "syntax/quote.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "syntax/error.h"
#include "syntax/lexer.h"
#include "syntax/spin.h"
#include "syntax/vec.h"

namespace brelk::syntax {

namespace {

// One step of an expansion. The expander runs a template's steps in order;
// the steps of a repetition's body follow its `Repeat` step.
enum class OpKind : std::uint8_t {
  Copy,    // template tokens [a, a + b): plain tokens and plain groups
  Open,    // opens a group like the template's Open at a, which holds directives
  Close,   // closes the innermost group opened by an `Open` step
  Hash,    // `##`: a `#`, joint when b is 1
  Insert,  // `#name` (text): b is 1 when the template uses the name only here
  Repeat,  // `#(...)*`: repetitions[a]
};

struct Op {
  OpKind kind;
  Text text;
  std::uint32_t a;
  std::uint32_t b;
};

// `#( body ) sep *`: the steps of the body, the separator (template tokens
// [sep_begin, sep_end)), and the names the body uses directly
// (repeated_names[names_begin, names_end), in order, each once), of which
// those bound to lists are iterated.
struct Repetition {
  std::uint32_t body_begin;
  std::uint32_t body_end;
  std::uint32_t sep_begin;
  std::uint32_t sep_end;
  std::uint32_t names_begin;
  std::uint32_t names_end;
};

struct RepeatedName {
  Text name;
  bool once_per_element;  // each element is used once: moved from when given up
};

// Groups nested in one template (or one repetition body) at most: deeper
// nesting is a programming error, reported when the template is prepared.
constexpr std::size_t kMaxGroupDepth = 64;
// Lists bound at once by the repetitions being expanded, at most.
constexpr std::size_t kMaxCurrent = 32;

// Templates are string constants in the generators, so the cache only ever
// grows by their number. Entries are never removed and live on the heap, so a
// reference stays valid after the lock is released.
struct CachedTemplate {
  const char* key = nullptr;  // where the text was first seen
  std::size_t size = 0;       // its length
  std::string text;
  TokenStream tokens;
  // How often each `#name` occurs (a use inside a repetition counts as
  // two): a binding used once can be moved into the output. Counted once
  // per template rather than on every expansion.
  Vec<std::pair<Text, unsigned>> uses;
  // Names written once, directly inside one repetition that no other
  // repetition encloses: each element of such a list is used exactly once.
  Vec<Text> once_per_element;
  // For each token, where the run of plain tokens starting there ends: the
  // next group boundary or `#` directive. A run is copied as a block.
  Vec<std::uint32_t> run_end;
  // For the identifier of each `#name` directive, the index of the name in
  // `uses` (0 elsewhere), so that the expander reads a name's use count
  // without a search.
  Vec<std::uint32_t> use_index;
  // The template compiled for the expander (see `compile`): what it does,
  // step by step, with everything that does not depend on the bindings
  // worked out once.
  Vec<Op> ops;
  Vec<Repetition> repetitions;
  Vec<RepeatedName> repeated_names;
};

// Whether the `#` at `i` starts `##`, `#name` or `#(...)`.
bool directive_at(const TokenStream& t, std::size_t i) {
  if (!t[i].is_punct('#') || i + 1 >= t.size()) return false;
  const Token& next = t[i + 1];
  return next.is_punct('#') || next.is_ident() || next.is_open(Delimiter::Parenthesis);
}

// Prepares a lexed template for block copies: plain runs, and the joint
// flag of a punct before `#name` or `#(` cleared (the punct is joint only
// because `#` follows it; what gets interpolated is not part of its
// operator). A `#` itself is left alone: when it is plain, no directive
// follows it.
void prepare_runs(CachedTemplate& c) {
  TokenStream& t = c.tokens;
  const std::size_t n = t.size();
  for (std::size_t i = 0; i + 2 < n; ++i) {
    Token& tok = t[i];
    if (tok.kind == TokenKind::Punct && tok.ch != '#' && tok.joint && t[i + 1].is_punct('#') &&
        (t[i + 2].is_ident() || t[i + 2].is_open(Delimiter::Parenthesis)))
      tok.joint = false;
  }
  // A group without a directive anywhere inside is plain too: its Open,
  // contents and Close copy as they are (skips are relative), so a run goes
  // on through it. A run stops at a directive and at both ends of a group
  // that holds one, which the expander opens and closes itself.
  Vec<bool> holds_directive(n);
  Vec<std::size_t> open;  // Opens of the groups around the token
  for (std::size_t i = 0; i < n; ++i) {
    if (t[i].kind == TokenKind::Open) {
      open.push_back(i);
    } else if (t[i].kind == TokenKind::Close) {
      const std::size_t o = open.back();
      open.pop_back();
      holds_directive[i] = holds_directive[o];
      if (holds_directive[o] && !open.empty()) holds_directive[open.back()] = true;
    } else if (directive_at(t, i)) {
      for (std::size_t k = 0; k < open.size(); ++k) holds_directive[open[k]] = true;
    }
  }
  c.run_end.resize(n);
  std::uint32_t stop = static_cast<std::uint32_t>(n);
  for (std::size_t i = n; i-- > 0;) {
    const bool group_end = t[i].kind == TokenKind::Open || t[i].kind == TokenKind::Close;
    if ((group_end && holds_directive[i]) || directive_at(t, i)) stop = static_cast<std::uint32_t>(i);
    c.run_end[i] = stop;
  }
}

// Also records, at each `#name` directive's identifier, the index of the
// name in `uses` (`use_index`, one entry per template token).
void count_uses(const TokenStream& t, std::size_t begin, std::size_t end, unsigned depth,
                Vec<std::pair<Text, unsigned>>& uses, Vec<std::pair<Text, unsigned>>& written,
                Vec<std::uint32_t>& use_index) {
  for (std::size_t i = begin; i < end;) {
    const Token& tok = t[i];
    if (tok.is_punct('#') && i + 1 < end) {
      const Token& next = t[i + 1];
      if (next.is_punct('#')) {
        i += 2;
        continue;
      }
      if (next.is_ident()) {
        const unsigned n = depth > 0 ? 2 : 1;
        std::size_t k = 0;
        while (k < uses.size() && uses[k].first != next.text) ++k;
        if (k == uses.size()) {
          uses.emplace_back(next.text, n);
        } else {
          uses[k].second += n;
        }
        use_index[i + 1] = static_cast<std::uint32_t>(k);
        // Times written, with the depth of the last one in the high bits.
        bool found = false;
        for (auto& entry : written) {
          if (entry.first == next.text) {
            entry.second = ((entry.second & 0xffff) + 1) | (depth << 16);
            found = true;
            break;
          }
        }
        if (!found) written.emplace_back(next.text, 1u | (depth << 16));
        i += 2;
        continue;
      }
      if (next.is_open(Delimiter::Parenthesis)) {
        count_uses(t, i + 2, i + 1 + next.skip, depth + 1, uses, written, use_index);
        i = t.next_tree(i + 1);
        continue;
      }
    }
    if (tok.is_open()) {
      count_uses(t, i + 1, i + tok.skip, depth, uses, written, use_index);
      i = t.next_tree(i);
      continue;
    }
    ++i;
  }
}

// The names a repetition body uses directly, in order and each once:
// nested repetitions iterate their own.
void repeated_names(const TokenStream& t, std::size_t begin, std::size_t end, const Vec<Text>& once,
                    Vec<RepeatedName>& names, std::size_t first) {
  for (std::size_t i = begin; i < end;) {
    const Token& tok = t[i];
    if (tok.is_punct('#') && i + 1 < end) {
      const Token& next = t[i + 1];
      if (next.is_punct('#')) {
        i += 2;
        continue;
      }
      if (next.is_open(Delimiter::Parenthesis)) {
        i = t.next_tree(i + 1);
        continue;
      }
      if (next.is_ident()) {
        bool known = false;
        for (std::size_t k = first; k < names.size(); ++k) known = known || names[k].name == next.text;
        if (!known) {
          bool once_each = false;
          for (const Text& o : once) once_each = once_each || o == next.text;
          names.push_back(RepeatedName{next.text, once_each});
        }
        i += 2;
        continue;
      }
    }
    if (tok.is_open()) {
      repeated_names(t, i + 1, i + tok.skip, once, names, first);
      i = t.next_tree(i);
      continue;
    }
    ++i;
  }
}

// Compiles the template tokens [begin, end) into steps: a run of plain
// tokens (up to the next directive or group holding one) is one copy, a
// group holding directives is opened, compiled and closed, and a
// repetition's body is compiled after its step.
void compile(CachedTemplate& c, std::size_t begin, std::size_t end, std::size_t depth) {
  const TokenStream& t = c.tokens;
  for (std::size_t i = begin; i < end;) {
    const Token& tok = t[i];
    const std::size_t stop = c.run_end[i] < end ? c.run_end[i] : end;
    if (tok.kind == TokenKind::Open && stop == i) {
      if (depth + 1 > kMaxGroupDepth) internal_panic("quote: template groups nested too deeply");
      c.ops.push_back(Op{OpKind::Open, Text(), static_cast<std::uint32_t>(i), 0});
      compile(c, i + 1, i + tok.skip, depth + 1);
      c.ops.push_back(Op{OpKind::Close, Text(), 0, 0});
      i += tok.skip + 1;
      continue;
    }
    if (stop != i) {
      c.ops.push_back(Op{OpKind::Copy, Text(), static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(stop - i)});
      i = stop;
      continue;
    }
    // A directive (a run ends at a `#` only there).
    const Token& next = t[i + 1];
    if (next.kind == TokenKind::Punct) {
      c.ops.push_back(Op{OpKind::Hash, Text(), 0, next.joint ? 1u : 0u});
      i += 2;
      continue;
    }
    if (next.kind == TokenKind::Ident) {
      const bool once = c.uses[c.use_index[i + 1]].second == 1;
      c.ops.push_back(Op{OpKind::Insert, next.text, 0, once ? 1u : 0u});
      i += 2;
      continue;
    }
    // `#( body ) sep *`.
    const std::size_t open = i + 1;
    const std::size_t close = open + t[open].skip;
    const std::size_t sep_begin = close + 1;
    std::size_t star = sep_begin;
    while (star < end && star - sep_begin <= 3 && t[star].kind == TokenKind::Punct && !t[star].is_punct('*')) {
      ++star;
    }
    if (star >= end || !t[star].is_punct('*') || star - sep_begin > 3)
      internal_panic("quote: repetition `#(...)` must end in `*` or a separator and `*`");
    const std::size_t index = c.repetitions.size();
    Repetition rep{};
    rep.sep_begin = static_cast<std::uint32_t>(sep_begin);
    rep.sep_end = static_cast<std::uint32_t>(star);
    rep.names_begin = static_cast<std::uint32_t>(c.repeated_names.size());
    repeated_names(t, open + 1, close, c.once_per_element, c.repeated_names, c.repeated_names.size());
    rep.names_end = static_cast<std::uint32_t>(c.repeated_names.size());
    c.repetitions.push_back(rep);
    c.ops.push_back(Op{OpKind::Repeat, Text(), static_cast<std::uint32_t>(index), 0});
    c.repetitions[index].body_begin = static_cast<std::uint32_t>(c.ops.size());
    compile(c, open + 1, close, 0);
    c.repetitions[index].body_end = static_cast<std::uint32_t>(c.ops.size());
    i = star + 1;
  }
}

BRELK_INLINE std::size_t slot_of(const char* key, std::size_t size) {
  std::uintptr_t h = reinterpret_cast<std::uintptr_t>(key) ^ (size << 20);
  h ^= h >> 17;
  h *= 0x9E3779B97F4A7C15ull;
  return static_cast<std::size_t>(h >> 32);
}

// Templates are string literals, so the text's address identifies one: an
// open-addressing table keyed by address and length finds it with one probe
// or two, and one comparison of the text confirms the hit (a reused buffer
// holding another text at the same address then misses). The table and its
// entries live as long as the process (the tokens handed out point into
// them): never destroyed, never freed, and a grown table leaves the old one
// readable. So a hit takes no lock: an entry is complete before the store
// (release order) that publishes it. A miss takes the lock, looks again,
// and lexes the template.
struct TemplateTable {
  CachedTemplate** slots;
  std::size_t mask;
  std::size_t count;
  const TemplateTable* previous;  // kept (and reachable) for lookups still reading it
};
TemplateTable* templates = nullptr;
SpinFlag templates_busy{};

BRELK_INLINE const CachedTemplate* find_template(const TemplateTable* table, const char* data,
                                                 std::size_t len) {
  CachedTemplate* const* slots = table->slots;
  const std::size_t mask = table->mask;
  for (std::size_t i = slot_of(data, len) & mask;; i = (i + 1) & mask) {
    const CachedTemplate* c = __atomic_load_n(&slots[i], __ATOMIC_ACQUIRE);
    if (c == nullptr) return nullptr;
    if (c->key == data && c->size == len && std::memcmp(c->text.data(), data, len) == 0) return c;
  }
}

const CachedTemplate& lex_template(std::string_view tmpl) {
  SpinLock lock(templates_busy);
  const char* data = tmpl.data();
  const std::size_t len = tmpl.size();
  if (templates != nullptr) {
    if (const CachedTemplate* c = find_template(templates, data, len)) return *c;
  }
  Error error;
  Opt<TokenStream> lexed = lex_str(tmpl, kCallSite, &error);
  if (!lexed) {
    internal_panic("invalid quote template `" + std::string(tmpl) + "`: " + error.first_message());
  }
  auto* entry = new CachedTemplate{tmpl.data(), tmpl.size(), std::string(tmpl), std::move(*lexed), {}, {}, {}, {}, {}, {}, {}};
  {
    Vec<std::pair<Text, unsigned>> written;
    entry->use_index.resize(entry->tokens.size());
    count_uses(entry->tokens, 0, entry->tokens.size(), 0, entry->uses, written, entry->use_index);
    for (const auto& w : written) {
      if (w.second == (1u | (1u << 16))) entry->once_per_element.push_back(w.first);
    }
  }
  prepare_runs(*entry);
  try {
    compile(*entry, 0, entry->tokens.size(), 0);
  } catch (...) {
    delete entry;  // a malformed template is not cached: it fails again
    throw;
  }
  TemplateTable* table = templates;
  if (table == nullptr || 2 * (table->count + 1) > table->mask) {
    const std::size_t size = table == nullptr ? 512 : 2 * (table->mask + 1);
    auto* fresh = new TemplateTable{new CachedTemplate*[size](), size - 1, 0, table};
    for (std::size_t k = 0; table != nullptr && k <= table->mask; ++k) {
      CachedTemplate* c = table->slots[k];
      if (c == nullptr) continue;
      std::size_t i = slot_of(c->key, c->size) & fresh->mask;
      while (fresh->slots[i] != nullptr) i = (i + 1) & fresh->mask;
      fresh->slots[i] = c;
    }
    fresh->count = table == nullptr ? 0 : table->count;
    // The old table stays: it is tiny, and a lookup may still be reading it.
    __atomic_store_n(&templates, fresh, __ATOMIC_RELEASE);
    table = fresh;
  }
  // An entry for the same address with another text stays; the new one is
  // found first only when the text matches, so both can coexist.
  std::size_t i = slot_of(entry->key, entry->size) & table->mask;
  while (table->slots[i] != nullptr) i = (i + 1) & table->mask;
  __atomic_store_n(&table->slots[i], entry, __ATOMIC_RELEASE);
  ++table->count;
  return *entry;
}

BRELK_INLINE const CachedTemplate& template_for(std::string_view tmpl) {
  if (const TemplateTable* table = __atomic_load_n(&templates, __ATOMIC_ACQUIRE)) {
    if (const CachedTemplate* c = find_template(table, tmpl.data(), tmpl.size())) return *c;
  }
  return lex_template(tmpl);
}

class Expander {
 public:
  BRELK_INLINE Expander(const CachedTemplate& tmpl, const Bindings& bindings, SpanId span)
      : tmpl_(tmpl), bindings_(bindings), span_(span) {}
  // For bindings the caller gave up: a name used once, outside any
  // repetition, is moved into the output.
  BRELK_INLINE Expander(const CachedTemplate& tmpl, Bindings& bindings, SpanId span)
      : tmpl_(tmpl), bindings_(bindings), owned_(&bindings), span_(span) {}

  // Runs the steps [begin, end) (a whole template or a repetition body).
  void run(std::size_t begin, std::size_t end, TokenStream& out) {
    const Op* ops = tmpl_.ops.data();
    const Token* t = tmpl_.tokens.tokens.data();
    std::size_t opens[kMaxGroupDepth];
    std::size_t depth = 0;
    for (std::size_t k = begin; k < end; ++k) {
      const Op& op = ops[k];
      switch (op.kind) {
        case OpKind::Copy:
          // Template tokens carry the call site until given another span.
          if (span_ == kCallSite) {
            out.tokens.append_outside(t + op.a, op.b);
          } else {
            const std::size_t from = out.tokens.size();
            out.tokens.append_outside(t + op.a, op.b);
            Token* copied = out.tokens.data() + from;
            for (std::size_t n = 0; n < op.b; ++n) copied[n].span = span_;
          }
          break;
        case OpKind::Open:
          opens[depth++] = out.open_group(t[op.a].delim, span_);
          break;
        case OpKind::Close:
          out.close_group(opens[--depth]);
          break;
        case OpKind::Hash:
          out.punct('#', op.b != 0, span_);
          break;
        case OpKind::Insert:
          insert(op.text, op.b != 0, out);
          break;
        case OpKind::Repeat:
          repeat(tmpl_.repetitions[op.a], out);
          k = tmpl_.repetitions[op.a].body_end - 1;
          break;
      }
    }
  }

 private:
  // A repetition's element for `name`: the innermost repetition binding it.
  struct Current {
    Text name;
    const Vec<TokenStream>* list;
    Vec<TokenStream>* movable;  // the same list when its elements may be moved from
    const TokenStream* element;
  };

  // A binding given up: as TokenStream::append(TokenStream&&) does it,
  // with the common case inline (room in the output: copied, and the
  // binding's buffer let go at once).
  BRELK_INLINE void move_in(TokenStream& from, TokenStream& out) {
    Vec<Token>& to = out.tokens;
    Vec<Token>& src = from.tokens;
    if (!to.empty() && to.capacity() - to.size() >= src.size()) {
      to.append_outside(src.data(), src.size());
      src = Vec<Token>();
      return;
    }
    out.append(static_cast<TokenStream&&>(from));
  }

  // `once`: the template uses the name only here.
  BRELK_INLINE void insert(Text name, bool once, TokenStream& out) {
    // The innermost repetition binding the name: its element, moved when
    // the caller gave the list up and the template uses each element once.
    for (std::size_t i = current_count_; i-- > 0;) {
      const Current& c = current_[i];
      if (c.name == name) {
        if (c.movable != nullptr) return move_in(*const_cast<TokenStream*>(c.element), out);
        return out.tokens.append_outside(c.element->tokens.data(), c.element->tokens.size());
      }
    }
    if (owned_ != nullptr && once) {
      if (TokenStream* single = owned_->find_mut(name)) return move_in(*single, out);
    }
    if (const TokenStream* single = bindings_.find(name))
      return out.tokens.append_outside(single->tokens.data(), single->tokens.size());
    if (bindings_.find_list(name))
      internal_panic("quote: list `" + name + "` interpolated outside a repetition");
    internal_panic("quote: unknown binding `" + name + "`");
  }

  BRELK_INLINE bool bound(Text name, std::size_t count) const {
    for (std::size_t i = 0; i < count; ++i) {
      if (current_[i].name == name) return true;
    }
    return false;
  }

  // Iterates the list bindings among the names the body uses that an
  // enclosing repetition has not already bound, all of equal length.
  void repeat(const Repetition& rep, TokenStream& out) {
    const std::size_t mark = current_count_;
    const RepeatedName* names = tmpl_.repeated_names.data();
    for (std::size_t n = rep.names_begin; n < rep.names_end; ++n) {
      const Text name = names[n].name;
      if (bound(name, mark)) continue;
      const Vec<TokenStream>* list = bindings_.find_list(name);
      if (list == nullptr) continue;
      if (current_count_ == kMaxCurrent) internal_panic("quote: too many lists repeated at once");
      Vec<TokenStream>* movable =
          owned_ != nullptr && names[n].once_per_element ? const_cast<Vec<TokenStream>*>(list) : nullptr;
      ::new (static_cast<void*>(current_ + current_count_++)) Current{name, list, movable, nullptr};
    }
    if (current_count_ == mark) internal_panic("quote: repetition without a list binding");
    const std::size_t count = current_[mark].list->size();
    for (std::size_t j = mark; j < current_count_; ++j) {
      const std::size_t n = current_[j].list->size();
      if (n != count) {
        current_count_ = mark;
        internal_panic("quote: repetition lists of different lengths: `" + current_[mark].name + "` has " +
                       std::to_string(count) + ", `" + current_[j].name + "` has " + std::to_string(n));
      }
    }
    const Token* t = tmpl_.tokens.tokens.data();
    for (std::size_t k = 0; k < count; ++k) {
      if (k > 0) {
        for (std::size_t s = rep.sep_begin; s < rep.sep_end; ++s) out.punct(t[s].ch, s + 1 < rep.sep_end, span_);
      }
      for (std::size_t j = mark; j < current_count_; ++j) current_[j].element = current_[j].list->data() + k;
      run(rep.body_begin, rep.body_end, out);
    }
    current_count_ = mark;
  }

  const CachedTemplate& tmpl_;
  const Bindings& bindings_;
  Bindings* owned_ = nullptr;
  SpanId span_;
  // Elements bound by the repetitions being expanded, innermost last (raw
  // room: constructing kMaxCurrent entries would cost every expansion).
  alignas(Current) unsigned char current_room_[kMaxCurrent * sizeof(Current)];
  Current* const current_ = reinterpret_cast<Current*>(static_cast<void*>(current_room_));
  std::size_t current_count_ = 0;
};

}  // namespace

Bindings::Bindings() noexcept : single_(inline_singles()) {}

Bindings::Bindings(const Bindings& other) noexcept : Bindings() { *this = other; }

Bindings::Bindings(Bindings&& other) noexcept : Bindings() { *this = static_cast<Bindings&&>(other); }

Bindings& Bindings::operator=(const Bindings& other) noexcept {
  if (this == &other) return *this;
  release_singles();
  for (std::uint32_t i = 0; i < other.single_count_; ++i) {
    const Entry<TokenStream>& e = other.single_[i];
    slot(e.name) = e.value;
  }
  lists_ = other.lists_;
  tokens_ = other.tokens_;
  large_tokens_ = other.large_tokens_;
  return *this;
}

Bindings& Bindings::operator=(Bindings&& other) noexcept {
  if (this == &other) return *this;
  release_singles();
  if (other.single_ != other.inline_singles()) {
    single_ = other.single_;
    single_capacity_ = other.single_capacity_;
  } else {
    // Entries move as plain bytes (names and token vectors).
    std::memcpy(static_cast<void*>(single_), static_cast<const void*>(other.single_),
                other.single_count_ * sizeof(Entry<TokenStream>));
  }
  single_count_ = other.single_count_;
  other.single_ = other.inline_singles();
  other.single_count_ = 0;
  other.single_capacity_ = kInlineSingles;
  lists_ = static_cast<Vec<Entry<Vec<TokenStream>>>&&>(other.lists_);
  tokens_ = other.tokens_;
  large_tokens_ = other.large_tokens_;
  other.tokens_ = other.large_tokens_ = 0;
  return *this;
}

Bindings::~Bindings() { release_singles(); }

void Bindings::release_singles() noexcept {
  for (std::uint32_t i = single_count_; i-- > 0;) single_[i].~Entry<TokenStream>();
  if (single_ != inline_singles()) std::free(static_cast<void*>(single_));
  single_ = inline_singles();
  single_count_ = 0;
  single_capacity_ = kInlineSingles;
}

TokenStream& Bindings::slot(Text name) noexcept {
  Entry<TokenStream>* e = single_;
  const std::uint32_t id = name.id();
  for (std::uint32_t i = 0, n = single_count_; i < n; ++i) {
    if (e[i].name.id() == id) {
      // Replaced: its tokens no longer count.
      const std::size_t size = e[i].value.size();
      tokens_ -= size;
      if (size > kLargeBinding) large_tokens_ -= size;
      return e[i].value;
    }
  }
  if (single_count_ == single_capacity_) {
    const std::uint32_t capacity = 2 * single_capacity_;
    void* grown = checked_malloc(capacity * sizeof(Entry<TokenStream>));
    std::memcpy(grown, static_cast<const void*>(single_), single_count_ * sizeof(Entry<TokenStream>));
    if (single_ != inline_singles()) std::free(static_cast<void*>(single_));
    single_ = static_cast<Entry<TokenStream>*>(grown);
    single_capacity_ = capacity;
  }
  Entry<TokenStream>* added = ::new (static_cast<void*>(single_ + single_count_)) Entry<TokenStream>(name);
  ++single_count_;
  return added->value;
}

// The value is taken out first: it may be another binding of this object,
// which growing the entries would move. A new name with room for it (the
// usual case) is added in place.
Bindings& Bindings::set(Text name, TokenStream&& value) noexcept {
  const std::size_t size = value.tokens.size();
  tokens_ += size;
  if (size > kLargeBinding) large_tokens_ += size;
  const std::uint32_t id = name.id();
  Entry<TokenStream>* e = single_;
  const std::uint32_t n = single_count_;
  bool known = false;
  for (std::uint32_t i = 0; i < n; ++i) known = known || e[i].name.id() == id;
  if (!known && n < single_capacity_) {
    ::new (static_cast<void*>(e + n)) Entry<TokenStream>(name, static_cast<TokenStream&&>(value));
    single_count_ = n + 1;
    return *this;
  }
  Vec<Token> tokens = static_cast<Vec<Token>&&>(value.tokens);
  slot(name).tokens = static_cast<Vec<Token>&&>(tokens);
  return *this;
}

Bindings& Bindings::set(Text name, const TokenStream& value) noexcept {
  Vec<Token> tokens(value.tokens);
  const std::size_t size = tokens.size();
  slot(name).tokens = static_cast<Vec<Token>&&>(tokens);
  tokens_ += size;
  if (size > kLargeBinding) large_tokens_ += size;
  return *this;
}

Bindings& Bindings::set_list(Text name, Vec<TokenStream> values) noexcept {
  std::size_t size = 0;
  for (std::size_t k = 0, n = values.size(); k < n; ++k) size += values[k].size();
  tokens_ += size;
  Entry<Vec<TokenStream>>* e = lists_.data();
  for (std::size_t i = 0, n = lists_.size(); i < n; ++i) {
    if (e[i].name == name) {
      for (std::size_t k = 0, count = e[i].value.size(); k < count; ++k) tokens_ -= e[i].value[k].size();
      e[i].value = static_cast<Vec<TokenStream>&&>(values);
      return *this;
    }
  }
  lists_.emplace_back(name, static_cast<Vec<TokenStream>&&>(values));
  return *this;
}

Bindings& Bindings::set_ident(Text name, Text ident, SpanId span) {
  TokenStream& value = slot(name);
  value.tokens.clear();
  value.ident(ident, span);
  tokens_ += 1;
  return *this;
}

Bindings& Bindings::set_str(Text name, std::string_view value, SpanId span) {
  TokenStream& slot_value = slot(name);
  slot_value.tokens.clear();
  slot_value.push(str_literal(value, span));
  tokens_ += 1;
  return *this;
}

std::size_t Bindings::token_count(std::size_t single_limit) const noexcept {
  std::size_t n = 0;
  const Entry<TokenStream>* e = single_;
  for (std::uint32_t i = 0, count = single_count_; i < count; ++i) {
    const std::size_t size = e[i].value.size();
    if (size <= single_limit) n += size;
  }
  const Entry<Vec<TokenStream>>* l = lists_.data();
  for (std::size_t i = 0, count = lists_.size(); i < count; ++i) {
    const TokenStream* element = l[i].value.data();
    for (std::size_t k = 0, elements = l[i].value.size(); k < elements; ++k) n += element[k].size();
  }
  return n;
}

TokenStream quote(std::string_view tmpl, const Bindings& bindings) {
  return quote_spanned(kCallSite, tmpl, bindings);
}

TokenStream quote_spanned(SpanId span, std::string_view tmpl, const Bindings& bindings) {
  const CachedTemplate& t = template_for(tmpl);
  TokenStream out;
  out.tokens.reserve(t.tokens.size() + bindings.reserve_hint(false));
  Expander(t, bindings, span).run(0, t.ops.size(), out);
  return out;
}

TokenStream quote(std::string_view tmpl, Bindings&& bindings) {
  return quote_spanned(kCallSite, tmpl, std::move(bindings));
}

TokenStream quote_spanned(SpanId span, std::string_view tmpl, Bindings&& bindings) {
  const CachedTemplate& t = template_for(tmpl);
  TokenStream out;
  out.tokens.reserve(t.tokens.size() + bindings.reserve_hint(true));
  Expander(t, bindings, span).run(0, t.ops.size(), out);
  return out;
}

namespace {

// Whether none of the eight bytes needs an escape in a string literal: each
// is printable ASCII (0x20 to 0x7E) and neither `"` nor a backslash. Tested
// for all eight at once (a byte below 0x20, a byte with the high bit set, or
// a byte equal to one of the others sets the high bit of its lane).
BRELK_INLINE bool plain_word(std::uint64_t w) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  constexpr std::uint64_t kHighs = 0x8080808080808080ull;
  const std::uint64_t quote = w ^ (kOnes * '"');
  const std::uint64_t backslash = w ^ (kOnes * '\\');
  const std::uint64_t del = w ^ (kOnes * 0x7F);
  const std::uint64_t bad = ((w - kOnes * 0x20) & ~w) | w | ((quote - kOnes) & ~quote) |
                            ((backslash - kOnes) & ~backslash) | ((del - kOnes) & ~del);
  return (bad & kHighs) == 0;
}

BRELK_INLINE bool plain_text(const char* p, std::size_t n) {
  if (n < 8) {
    for (std::size_t i = 0; i < n; ++i) {
      if (p[i] < 0x20 || p[i] >= 0x7F || p[i] == '"' || p[i] == '\\') return false;
    }
    return true;
  }
  std::uint64_t w;
  for (std::size_t i = 0; i + 8 < n; i += 8) {
    std::memcpy(&w, p + i, 8);
    if (!plain_word(w)) return false;
  }
  std::memcpy(&w, p + n - 8, 8);  // the last eight, overlapping
  return plain_word(w);
}

}  // namespace

// Names and most messages are short printable ASCII without quotes or
// backslashes: their literal is the text between quotes, made on the stack
// and interned directly (no escaping pass, no string on the heap).
namespace {

// The text of the literal: see str_literal.
Text str_literal_text(std::string_view value) noexcept {
  const char* p = value.data();
  const std::size_t n = value.size();
  char buf[128];
  if (n + 2 <= sizeof buf) {
    if (plain_text(p, n)) {
      buf[0] = '"';
      std::memcpy(buf + 1, p, n);
      buf[n + 1] = '"';
      return Text(std::string_view(buf, n + 2));
    }
  }
  return Text(debug_str(value));
}

}  // namespace

Token str_literal(std::string_view value, SpanId span) {
  return Token::literal(str_literal_text(value), span);
}

Token str_literal(std::string_view value) noexcept { return Token::literal(str_literal_text(value)); }

Token int_literal(std::uint64_t value, std::string_view suffix, SpanId span) {
  // Digits from the end of a buffer with room for the suffix after them.
  char buf[64];
  if (suffix.size() <= sizeof buf - 20) {
    char digits[20];
    std::size_t n = 0;
    do {
      digits[sizeof digits - 1 - n++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value != 0);
    std::memcpy(buf, digits + sizeof digits - n, n);
    std::memcpy(buf + n, suffix.data(), suffix.size());
    return Token::literal(Text(std::string_view(buf, n + suffix.size())), span);
  }
  return Token::literal(std::to_string(value) + std::string(suffix), span);
}

}  // namespace brelk::syntax
