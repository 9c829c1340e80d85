// Decodes the input records, runs a derive and encodes its output; no
// exception ever leaves this file.
#include "bridge/bridge.h"

#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <string_view>

#include "lib.h"
#include "syntax/alloc.h"
#include "syntax/error.h"
#include "syntax/lexer.h"

namespace brelk::bridge {
namespace {

std::string exception_message(std::exception_ptr e) {
  try {
    std::rethrow_exception(e);
  } catch (const syntax::InternalPanic& p) {
    return p.what();
  } catch (const std::bad_alloc&) {
    return "internal error: out of memory";
  } catch (const std::exception& x) {
    return std::string("internal error: ") + x.what();
  } catch (...) {
    return "internal error: unknown exception";
  }
}

}  // namespace

namespace {

// Reads the records into a raw block of tokens (grown as `ByteBuf` grows:
// with realloc, no element constructed one by one) in one plain loop, with
// the reads written out inline, since the core may run unoptimised. Groups
// are tied up without a stack: while a group is open, its Open entry's
// `skip` holds the index + 1 of the group around it (0 for none), and its
// Close sets the real distance. `*max_span` gets the largest span id seen.
class RecordDecoder {
 public:
  RecordDecoder(const std::uint8_t* data, std::size_t len) : data_(data), len_(len) {}
  RecordDecoder(const RecordDecoder&) = delete;
  RecordDecoder& operator=(const RecordDecoder&) = delete;
  ~RecordDecoder() { std::free(tokens_); }

  Opt<syntax::TokenStream> run(std::string* error, std::uint32_t* max_span) {
    using syntax::Token;
    using syntax::TokenKind;
    const std::uint8_t* const d = data_;
    const std::size_t len = len_;
    // An Ident or Literal record is at least 9 bytes, Punct 7, a group 7.
    reserve(len / 7 + 16);
    syntax::TokenStream out;
    std::size_t pos = 0;
    std::size_t open = 0;  // index + 1 of the innermost open group
    std::uint32_t top = 0;
    const char* what = nullptr;
    while (pos < len) {
      const std::uint8_t tag = d[pos++];
      if (tag == static_cast<std::uint8_t>(RecordTag::GroupClose)) {
        if (open == 0) {
          what = "unbalanced group close";
          break;
        }
        if (n_ == cap_) reserve(2 * cap_);
        Token& o = tokens_[open - 1];
        Token& k = tokens_[n_];
        k = Token();
        k.kind = TokenKind::Close;
        k.delim = o.delim;
        k.span = o.span;
        const std::size_t parent = o.skip;
        o.skip = static_cast<std::uint32_t>(n_ - (open - 1));
        open = parent;
        ++n_;
        continue;
      }
      if (tag == static_cast<std::uint8_t>(RecordTag::Text)) {
        if (len - pos < 4 || len - pos - 4 < u32_at(d + pos)) {
          what = "truncated record";
          break;
        }
        const std::uint32_t n = u32_at(d + pos);
        std::string_view text(reinterpret_cast<const char*>(d + pos + 4), n);
        pos += 4 + n;
        syntax::Error lex_error;
        Opt<syntax::TokenStream> lexed = syntax::lex_str(text, syntax::kCallSite, &lex_error);
        if (!lexed) {
          what = "unlexable text";
          break;
        }
        // Lexed text is balanced: its entries go in as they are.
        const std::size_t m = lexed->tokens.size();
        if (cap_ - n_ < m) reserve(n_ + m > 2 * cap_ ? n_ + m : 2 * cap_);
        if (m > 0) std::memcpy(static_cast<void*>(tokens_ + n_), lexed->tokens.data(), m * sizeof(Token));
        n_ += m;
        continue;
      }
      if (tag > static_cast<std::uint8_t>(RecordTag::IdentRaw)) {
        what = "unknown record tag";
        break;
      }
      if (len - pos < 4) {
        what = "truncated record";
        break;
      }
      const std::uint32_t span = u32_at(d + pos);
      pos += 4;
      // A token holds 24 bits of span id: more spans than that is an
      // internal error, never a truncated id.
      if (span > syntax::kMaxSpanId) syntax::span_id_overflow(span);
      if (span > top) top = span;
      if (n_ == cap_) reserve(2 * cap_);
      Token& k = tokens_[n_];
      k = Token();
      k.span = span;
      switch (static_cast<RecordTag>(tag)) {
        case RecordTag::Punct:
          if (len - pos < 2) {
            what = "truncated record";
            break;
          }
          k.kind = TokenKind::Punct;
          k.ch = static_cast<char>(d[pos]);
          k.joint = d[pos + 1] != 0;
          pos += 2;
          break;
        case RecordTag::GroupOpen:
          if (len - pos < 1) {
            what = "truncated record";
            break;
          }
          if (d[pos] > static_cast<std::uint8_t>(syntax::Delimiter::None)) {
            what = "bad delimiter";
            break;
          }
          k.kind = TokenKind::Open;
          k.delim = static_cast<syntax::Delimiter>(d[pos]);
          k.skip = static_cast<std::uint32_t>(open);
          open = n_ + 1;
          pos += 1;
          break;
        default: {
          // Ident, Literal, IdentRaw: a text after the span.
          if (len - pos < 4 || len - pos - 4 < u32_at(d + pos)) {
            what = "truncated record";
            break;
          }
          const std::uint32_t n = u32_at(d + pos);
          std::string_view text(reinterpret_cast<const char*>(d + pos + 4), n);
          pos += 4 + n;
          if (tag == static_cast<std::uint8_t>(RecordTag::IdentRaw)) {
            std::string raw("r#");
            raw.append(text.data(), text.size());
            k.text = syntax::Text(std::string_view(raw));
          } else {
            k.text = syntax::Text(text);
          }
          k.kind = tag == static_cast<std::uint8_t>(RecordTag::Literal) ? TokenKind::Literal
                                                                        : TokenKind::Ident;
          break;
        }
      }
      if (what != nullptr) break;
      ++n_;
    }
    if (what == nullptr && open != 0) what = "unclosed group";
    if (what != nullptr) {
      if (error) *error = std::string(what) + " at byte " + std::to_string(pos);
      return nullopt;
    }
    if (n_ > 0) out.tokens.insert(out.tokens.end(), tokens_, tokens_ + n_);
    if (max_span) *max_span = top;
    return out;
  }

 private:
  static BRELK_INLINE std::uint32_t u32_at(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
  }

  void reserve(std::size_t cap) noexcept {
    if (cap <= cap_) return;
    tokens_ = static_cast<syntax::Token*>(
        checked_realloc(static_cast<void*>(tokens_), cap * sizeof(syntax::Token)));
    cap_ = cap;
  }

  const std::uint8_t* data_;
  std::size_t len_;
  syntax::Token* tokens_ = nullptr;
  std::size_t n_ = 0, cap_ = 0;
};

}  // namespace

Opt<syntax::TokenStream> decode_records(const std::uint8_t* data, std::size_t len,
                                        std::string* error) {
  return RecordDecoder(data, len).run(error, nullptr);
}

ByteBuf::~ByteBuf() { std::free(p_); }

std::uint8_t* ByteBuf::grow(std::size_t n) noexcept {
  if (cap_ - len_ < n) {
    std::size_t cap = cap_ * 2 > len_ + n ? cap_ * 2 : len_ + n;
    if (cap < 4096) cap = 4096;
    p_ = static_cast<std::uint8_t*>(checked_realloc(p_, cap));
    cap_ = cap;
  }
  std::uint8_t* at = p_ + len_;
  len_ += n;
  return at;
}

void ByteBuf::assign(const char* s, std::size_t n) noexcept {
  clear();
  if (n > 0) std::memcpy(grow(n), s, n);
}

void ByteBuf::resize(std::size_t n) noexcept {
  if (n > len_) {
    grow(n - len_);
  } else {
    len_ = n;
  }
}

std::uint8_t* ByteBuf::release() noexcept {
  std::uint8_t* p = p_;
  p_ = nullptr;
  len_ = cap_ = 0;
  return p;
}

namespace {

BRELK_INLINE void store_u32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
  p[2] = static_cast<std::uint8_t>(v >> 16);
  p[3] = static_cast<std::uint8_t>(v >> 24);
}

[[noreturn]] void invalid(const char* what, std::string_view text) {
  std::string message("internal error: invalid ");
  message += what;
  message += " `";
  message.append(text.data(), text.size());
  message += '`';
  throw syntax::InternalPanic(message);
}

// What each byte may be in an output token: a table read inline, since the
// core may be compiled unoptimised, where every call costs.
//
// An identifier's name is what `Ident::new` takes: an ASCII start must be a
// letter or `_`, and ASCII characters after it alphanumeric or `_`. Names
// with other characters come from the user's source, which the compiler
// has already accepted: a non-ASCII start accepts the name, and non-ASCII
// bytes may continue any name.
enum : std::uint8_t { kNameStart = 1, kNameContinue = 2, kPunctChar = 4 };
struct ByteClasses {
  std::uint8_t of[256];
  constexpr ByteClasses() : of() {
    for (int c = 'a'; c <= 'z'; ++c) of[c] = kNameStart | kNameContinue;
    for (int c = 'A'; c <= 'Z'; ++c) of[c] = kNameStart | kNameContinue;
    for (int c = '0'; c <= '9'; ++c) of[c] = kNameContinue;
    of[static_cast<int>('_')] = kNameStart | kNameContinue;
    for (int c = 0x80; c < 0x100; ++c) of[c] = kNameStart | kNameContinue;
    const char puncts[] = "=<>!~+-*/%^&|@.,;:#$?'";
    for (const char* p = puncts; *p != 0; ++p) of[static_cast<unsigned char>(*p)] = kPunctChar;
  }
};
constexpr ByteClasses kBytes;

// Whether `name` (the identifier without a raw prefix) can be written raw:
// `self`, `super`, `crate`, `Self` and `_` cannot, and mean the same
// without the prefix. Only called for `r#` identifiers, which are rare.
bool can_be_raw(const char* p, std::size_t n) {
  std::string_view name(p, n);
  return name != "self" && name != "super" && name != "crate" && name != "Self" && name != "_";
}

// A token's text as the interned table holds it, read with plain loads:
// std::string_view's members are calls when unoptimised.
BRELK_INLINE const syntax::text_detail::Entry& text_of(const syntax::Token& k) { return k.text.entry(); }

// The identifier texts found valid so far, one flag per interned id, in
// chunks laid out as the text table's own. The output is mostly the same
// few hundred words over and over, so each is checked byte by byte once per
// process instead of once per token. A cache in the sense of the core's
// rule on global state: validity depends on the text alone, so every call
// gets the same answers whatever ran before. Derives may run on several
// threads: a chunk is published with a compare-and-swap and never moves,
// and flags are read and written atomically. The GCC/Clang builtins are
// inlined at -O0, where std::atomic's members are calls; elsewhere every
// identifier is checked each time.
#if defined(__GNUC__) || defined(__clang__)
std::uint8_t* valid_ids[syntax::text_detail::kMaxChunks];

BRELK_INLINE bool known_valid(std::uint32_t id) {
  using namespace syntax::text_detail;
  const std::uint8_t* chunk = __atomic_load_n(&valid_ids[id >> kChunkBits], __ATOMIC_ACQUIRE);
  return chunk != nullptr && __atomic_load_n(&chunk[id & (kChunkSize - 1)], __ATOMIC_RELAXED) != 0;
}

void remember_valid(std::uint32_t id) {
  using namespace syntax::text_detail;
  std::uint8_t** slot = &valid_ids[id >> kChunkBits];
  std::uint8_t* chunk = __atomic_load_n(slot, __ATOMIC_ACQUIRE);
  if (chunk == nullptr) {
    std::uint8_t* fresh = static_cast<std::uint8_t*>(std::calloc(kChunkSize, 1));
    if (fresh == nullptr) return;  // only a cache: check again next time
    std::uint8_t* expected = nullptr;
    if (__atomic_compare_exchange_n(slot, &expected, fresh, false, __ATOMIC_ACQ_REL,
                                    __ATOMIC_ACQUIRE)) {
      chunk = fresh;
    } else {
      std::free(fresh);
      chunk = expected;
    }
  }
  __atomic_store_n(&chunk[id & (kChunkSize - 1)], static_cast<std::uint8_t>(1), __ATOMIC_RELAXED);
}
#else
BRELK_INLINE bool known_valid(std::uint32_t) { return false; }
void remember_valid(std::uint32_t) {}
#endif

// The checks of `Ident::new` and `Punct::new` (see kBytes).
BRELK_INLINE void check_ident(const syntax::Token& k, const syntax::text_detail::Entry& e) {
  if (known_valid(k.text.id())) return;
  const unsigned char* d = reinterpret_cast<const unsigned char*>(e.data);
  const std::size_t n = e.size;
  std::size_t i = n > 2 && d[0] == 'r' && d[1] == '#' ? 2 : 0;
  if (i >= n || (kBytes.of[d[i]] & kNameStart) == 0) invalid("identifier", {e.data, n});
  if (d[i] < 0x80) {
    for (++i; i < n; ++i) {
      if ((kBytes.of[d[i]] & kNameContinue) == 0) invalid("identifier", {e.data, n});
    }
  }
  remember_valid(k.text.id());
}

BRELK_INLINE void check_punct(const char& ch) {
  if ((kBytes.of[static_cast<unsigned char>(ch)] & kPunctChar) == 0) {
    invalid("punctuation character", std::string_view(&ch, 1));
  }
}

const char kOpenChar[] = {'(', '{', '['};
// The byte a Close is written as before its group is known to be text: its
// delimiter, or the GroupClose tag (a `Delimiter::None` group never is).
const std::uint8_t kCloseByte[] = {')', '}', ']', static_cast<std::uint8_t>(RecordTag::GroupClose)};

// Encodes the output in one right-to-left walk over the tokens, writing the
// records backwards from the end of the buffer and moving them to its start
// once at the end. Right to left, a token's fate is known when it is
// reached: a joint punct is text only when the punct after it is, and a
// group only when everything inside it is, and both lie behind the walk.
// Only a group's Close comes before its fate: it is written as its
// delimiter, and turned into a GroupClose record when the Open shows the
// group is not text; the run right of it, written as text, then needs room
// for its header or records between the two (see `Group`). Each
// identifier's text is read
// straight from the interned table (no string is made for any token), and
// the per-token work is written out inline: at -O0, each helper call would
// cost more than the work it does.
class OutputEncoder {
 public:
  OutputEncoder(const syntax::TokenStream& ts, std::uint32_t span_count, ByteBuf& out)
      : t_(ts.tokens.data()), n_(ts.tokens.size()), span_count_(span_count), out_(out) {}

  void run(OutputFormat format) {
    if (format == OutputFormat::Text) {
      run_text();
      return;
    }
    // A record is at most 9 bytes plus its text.
    const std::size_t text_bytes = validate();
    std::uint8_t* p = start(9 * n_ + text_bytes);
    for (std::size_t i = n_; i-- > 0;) p = write_record(t_[i], p);
    finish(p);
  }

 private:
  // A group whose Close the walk has passed, and the run right of it.
  // What that run becomes if the group is not text (its header, or its
  // token records) goes left of its text: a brace group, which mostly holds
  // built trees, keeps a gap of that size there as its Close is passed, and
  // closes it by moving its own text right if it is text after all; other
  // groups, mostly text, move their bytes left when they are not.
  struct Group {
    std::uint32_t count;  // tokens right of the Close that cannot be text
    const syntax::Token* last;  // one past the run's last token; null: no run
    std::uint32_t end;    // the run's text end, as a distance from hi_
    std::uint32_t start;  // its start, likewise
    std::uint32_t gap;    // the gap's size (0: none kept)
    bool built;           // with a gap: the run goes as token records
  };

  // Room a token may need beyond its text: closing a short run as records
  // on both sides of a group and the group's own record.
  static constexpr std::size_t kRoom = 256;
  // Runs longer than this always cross as text.
  static constexpr long kMaxBuiltRun = 8;

  void run_text() {
    using syntax::TokenKind;
    const std::size_t n = n_;
    const syntax::Token* const t = t_;
    // A Text record takes at most a space plus its text per token; most
    // outputs fit in this and never grow.
    std::uint8_t* p = start(6 * n + 1024);
    Group* const stack = reinterpret_cast<Group*>(stack_.grow(sizeof(Group) * (n / 2 + 1)));
    std::size_t depth = 0;
    // Room for kRoom more bytes is checked per token, against this.
    std::uint8_t* guard = lo_ + kRoom;
    const std::uint32_t span_limit = span_count_ == 0 ? 0 : span_count_ - 1;
    // Tokens right of the walk that cannot cross as text, and whether the
    // one right after it can.
    std::uint32_t count = 0;
    bool next_ok = false;
    // The open run: one past its last token (null: none), and its text end
    // as a distance from hi_.
    const syntax::Token* run_last = nullptr;
    std::uint32_t run_end = 0;
    // Spaces go only where the next token would otherwise lex differently
    // (two words run together, a literal's suffix, an alone punct joining
    // the next one, a reserved prefix such as `r#` or `name'`, `#"`):
    // every space is a token the compiler's lexer steps over. Written right
    // of a token when the token right of it is in the same run.
    // Pointers rather than indices: fewer loads per token at -O0.
    for (const syntax::Token* x = t + n; x != t;) {
      const syntax::Token& k = *--x;
      if (p < guard) {
        p = make_room(p, 0);
        guard = lo_ + kRoom;
      }
      // The call site, or an id the Rust side never handed out (which
      // means the call site too), in one comparison.
      const bool call_site = static_cast<std::uint32_t>(k.span) - 1u >= span_limit;
      bool ok = false;
      switch (k.kind) {
        case TokenKind::Close: {
          Group& g = stack[depth++];
          g.count = count;
          g.last = run_last;
          g.end = run_end;
          g.start = static_cast<std::uint32_t>(hi_ - p);
          g.gap = 0;
          g.built = false;
          if (run_last != nullptr && k.delim == syntax::Delimiter::Brace) {
            g.gap = static_cast<std::uint32_t>(run_size(x + 1, run_last, g.start - g.end, &g.built));
            p -= g.gap;
          }
          *--p = kCloseByte[static_cast<int>(k.delim)];
          run_last = nullptr;
          ok = true;
          break;
        }
        case TokenKind::Open: {
          if (k.delim > syntax::Delimiter::None) invalid("delimiter", "?");
          const Group g = stack[--depth];
          ok = call_site && k.delim != syntax::Delimiter::None && count == g.count;
          if (ok) {
            // The run goes on through the group into the one right of it.
            if (g.last != nullptr) {
              run_last = g.last;
              run_end = g.end;
              // The group's text (short, as it is all text) moves right
              // to close the gap.
              if (g.gap != 0) {
                std::uint8_t* const text = hi_ - g.start;
                std::memmove(p + g.gap, p, static_cast<std::size_t>(text - g.gap - p));
                p += g.gap;
              }
            } else {
              run_last = x + k.skip + 1;
              run_end = g.start;
            }
            *--p = static_cast<std::uint8_t>(kOpenChar[static_cast<int>(k.delim)]);
            break;
          }
          if (run_last != nullptr) p = end_run(x + 1, run_last, p, hi_ - run_end);
          run_last = nullptr;
          p = write_record(k, p);
          std::uint8_t* const text = hi_ - g.start;
          text[-static_cast<std::ptrdiff_t>(g.gap) - 1] = static_cast<std::uint8_t>(RecordTag::GroupClose);
          if (g.last != nullptr) {
            // The run right of the group takes its gap for its header; as
            // token records (a run after a Close record is preceded by a
            // built tree), which are at least 5 bytes longer than their
            // text, it moves the group left for the rest.
            const syntax::Token* const first = x + k.skip + 1;
            const syntax::Token* const end = g.last;
            bool as_records = g.built;
            const std::size_t size = g.gap != 0 ? g.gap : run_size(first, end, g.start - g.end, &as_records);
            if (size != g.gap) {
              const std::size_t more = size - g.gap;
              std::memmove(p - more, p, static_cast<std::size_t>(text - g.gap - p));
              p -= more;
            }
            if (as_records) {
              std::uint8_t* q = hi_ - g.end;
              for (const syntax::Token* y = end; y != first;) q = write_record(*--y, q);
            } else {
              text[-5] = static_cast<std::uint8_t>(RecordTag::Text);
              store_u32(text - 4, g.start - g.end);
            }
          }
          break;
        }
        case TokenKind::Ident: {
          const syntax::text_detail::Entry& e = text_of(k);
          check_ident(k, e);
          if (static_cast<std::size_t>(p - guard) < e.size) {
            p = make_room(p, e.size);
            guard = lo_ + kRoom;
          }
          ok = call_site;
          if (!ok) break;
          const char* d = e.data;
          std::size_t len = e.size;
          // `r#name` stays raw in text; a name that cannot be raw loses
          // the prefix, as `Ident::new` would have it.
          if (len > 2 && d[0] == 'r' && d[1] == '#' && !can_be_raw(d + 2, len - 2)) {
            d += 2;
            len -= 2;
          }
          if (run_last != nullptr) {
            const syntax::Token& y = x[1];
            if (y.kind == TokenKind::Ident || y.kind == TokenKind::Literal ||
                (y.kind == TokenKind::Punct && (y.ch == '#' || y.ch == '\''))) {
              *--p = ' ';
            }
          } else {
            run_last = x + 1;
            run_end = static_cast<std::uint32_t>(hi_ - p);
          }
          p -= len;
          std::memcpy(p, d, len);
          break;
        }
        case TokenKind::Literal: {
          if (k.text.empty()) invalid("literal", std::string_view());
          const syntax::text_detail::Entry& e = text_of(k);
          if (static_cast<std::size_t>(p - guard) < e.size) {
            p = make_room(p, e.size);
            guard = lo_ + kRoom;
          }
          // `-1` reads back as a punct and a literal.
          ok = call_site && e.data[0] != '-';
          if (!ok) break;
          if (run_last != nullptr) {
            const TokenKind next = x[1].kind;
            if (next == TokenKind::Ident || next == TokenKind::Literal || next == TokenKind::Punct) {
              *--p = ' ';
            }
          } else {
            run_last = x + 1;
            run_end = static_cast<std::uint32_t>(hi_ - p);
          }
          p -= e.size;
          std::memcpy(p, e.data, e.size);
          break;
        }
        case TokenKind::Punct: {
          const char c = k.ch;
          check_punct(k.ch);
          if (!call_site) break;
          if (!k.joint) {
            // Alone; a lone `'` is no lifetime.
            ok = c != '\'';
          } else {
            // Joined in text to what follows, when that crosses as text too.
            const syntax::Token* next = next_ok ? x + 1 : nullptr;
            if (c == '\'') {
              // Only a lifetime: `'` joined to a plain identifier.
              if (next && next->kind == TokenKind::Ident) {
                const syntax::text_detail::Entry& e = text_of(*next);
                ok = !(e.size > 1 && e.data[0] == 'r' && e.data[1] == '#');
              }
            } else {
              // Joined to the next punct, unless that starts a comment or a
              // lifetime, or makes `##` (reserved since edition 2024).
              ok = next && next->kind == TokenKind::Punct && next->ch != '\'' &&
                   !(c == '/' && (next->ch == '/' || next->ch == '*')) &&
                   !(c == '#' && next->ch == '#');
            }
          }
          if (!ok) break;
          if (run_last != nullptr) {
            // After a joint punct the next one joins it; after an alone
            // one, a punct would join it, and after `#` a literal too.
            const TokenKind next = x[1].kind;
            if (!k.joint && (next == TokenKind::Punct || (c == '#' && next == TokenKind::Literal))) {
              *--p = ' ';
            }
          } else {
            run_last = x + 1;
            run_end = static_cast<std::uint32_t>(hi_ - p);
          }
          *--p = static_cast<std::uint8_t>(c);
          break;
        }
      }
      if (!ok) {
        ++count;
        // A token that is not text ends the run right of it (a group's
        // Open did so above).
        if (k.kind != TokenKind::Open) {
          if (run_last != nullptr) p = end_run(x + 1, run_last, p, hi_ - run_end);
          run_last = nullptr;
          p = write_record(k, p);
        }
      }
      next_ok = ok;
    }
    if (run_last != nullptr) p = end_run(t, run_last, p, hi_ - run_end);
    finish(p);
  }

  // Room for `size` bytes written backwards from the end; returns the end.
  std::uint8_t* start(std::size_t size) {
    base_ = out_.size();
    out_.grow(size);
    lo_ = out_.data() + base_;
    hi_ = out_.data() + out_.size();
    return hi_;
  }

  // Moves the bytes written, [p, hi_), to the start.
  void finish(std::uint8_t* p) {
    const std::size_t size = static_cast<std::size_t>(hi_ - p);
    std::memmove(lo_, p, size);
    out_.resize(base_ + size);
  }

  // Grows the buffer by at least its size plus `need` and kRoom, moving
  // the bytes written, [p, hi_), to its new end; returns their new start.
  // Runs are kept as distances from the end, which stay valid.
  std::uint8_t* make_room(std::uint8_t* p, std::size_t need) {
    const std::size_t used = static_cast<std::size_t>(hi_ - p);
    const std::size_t at = static_cast<std::size_t>(p - out_.data());
    out_.grow(out_.size() - base_ + need + kRoom);
    std::uint8_t* const data = out_.data();
    lo_ = data + base_;
    hi_ = data + out_.size();
    std::memmove(hi_ - used, data + at, used);
    return hi_ - used;
  }

  // Writes the record of one token so that it ends at `p`; returns its
  // start. A record is never shorter than the token's text in a Text
  // record (with its space), so a run's records can overwrite its text
  // from its end without reaching text not yet rewritten.
  std::uint8_t* write_record(const syntax::Token& k, std::uint8_t* p) const {
    using syntax::TokenKind;
    // Ids the Rust side never handed out mean the call site, as they
    // always have.
    const std::uint32_t span = k.span < span_count_ ? k.span : syntax::kCallSite;
    switch (k.kind) {
      case TokenKind::Ident: {
        const syntax::text_detail::Entry& e = text_of(k);
        const char* d = e.data;
        std::size_t len = e.size;
        RecordTag tag = RecordTag::Ident;
        if (len > 2 && d[0] == 'r' && d[1] == '#') {
          if (can_be_raw(d + 2, len - 2)) tag = RecordTag::IdentRaw;
          d += 2;
          len -= 2;
        }
        p -= 9 + len;
        p[0] = static_cast<std::uint8_t>(tag);
        store_u32(p + 1, span);
        store_u32(p + 5, static_cast<std::uint32_t>(len));
        std::memcpy(p + 9, d, len);
        return p;
      }
      case TokenKind::Literal: {
        const syntax::text_detail::Entry& e = text_of(k);
        p -= 9 + e.size;
        p[0] = static_cast<std::uint8_t>(RecordTag::Literal);
        store_u32(p + 1, span);
        store_u32(p + 5, e.size);
        std::memcpy(p + 9, e.data, e.size);
        return p;
      }
      case TokenKind::Punct:
        p -= 7;
        p[0] = static_cast<std::uint8_t>(RecordTag::Punct);
        store_u32(p + 1, span);
        p[5] = static_cast<std::uint8_t>(k.ch);
        p[6] = static_cast<std::uint8_t>(k.joint);
        return p;
      case TokenKind::Open:
        p -= 6;
        p[0] = static_cast<std::uint8_t>(RecordTag::GroupOpen);
        store_u32(p + 1, span);
        p[5] = static_cast<std::uint8_t>(k.delim);
        return p;
      case TokenKind::Close:
        break;
    }
    *--p = static_cast<std::uint8_t>(RecordTag::GroupClose);
    return p;
  }

  // The size of a token's record (see write_record).
  static std::size_t record_size(const syntax::Token& k) {
    switch (k.kind) {
      case syntax::TokenKind::Ident: {
        const syntax::text_detail::Entry& e = text_of(k);
        return 9 + e.size - (e.size > 2 && e.data[0] == 'r' && e.data[1] == '#' ? 2 : 0);
      }
      case syntax::TokenKind::Literal:
        return 9 + text_of(k).size;
      case syntax::TokenKind::Punct:
        return 7;
      case syntax::TokenKind::Open:
        return 6;
      case syntax::TokenKind::Close:
        break;
    }
    return 1;
  }

  // Whether the run of tokens [first, end) goes as token records: when
  // it is short and building its tokens one by one costs the compiler less
  // than parsing it. A parse is a call with a fixed cost (a new source
  // file, its hash, a lexer) on top of its tokens, and a run between two
  // stretches of built trees (`preceded` tells whether one is before it)
  // also splits them into two calls. The costs are instructions the
  // compiler spends, measured with callgrind through the proc-macro
  // interface (rustc 1.95): a parse about 2,500 plus 450 per token, a call
  // for a stretch of trees 1,500, and a token built by the Rust side 750
  // (punct) to 4,500 (a literal it must parse).
  bool built(const syntax::Token* first, const syntax::Token* end, bool preceded) const {
    using syntax::TokenKind;
    if (end - first > kMaxBuiltRun) return false;
    const bool followed = end != t_ + n_ && end->kind != TokenKind::Close;
    long saving = 2500 + 450 * (end - first) + (preceded && followed ? 1500 : 0);
    for (const syntax::Token* q = first; q != end; ++q) {
      switch (q->kind) {
        case TokenKind::Punct:
          saving -= 750;
          break;
        case TokenKind::Ident:
          saving -= 1500;
          break;
        case TokenKind::Literal:
          // Plain string literals are built without a parse.
          saving -= text_of(*q).data[0] == '"' ? 2200 : 4500;
          break;
        case TokenKind::Open:
          // A group of its own: a call for its contents, unless empty.
          saving -= q[1].kind == TokenKind::Close ? 800 : 2500;
          break;
        case TokenKind::Close:
          break;
      }
    }
    return saving > 0;
  }

  // What the run of tokens [first, end) right of a group's Close, with
  // `text` bytes of text, needs left of that text if the group is not
  // text: 5 for its Text record header, or more as token records (a record
  // is at least 5 bytes longer than the token's text, see write_record);
  // `*as_records` tells which.
  std::size_t run_size(const syntax::Token* first, const syntax::Token* end, std::size_t text,
                       bool* as_records) const {
    // The Close record before the run is a built tree.
    *as_records = built(first, end, true);
    if (!*as_records) return 5;
    std::size_t size = 0;
    for (const syntax::Token* q = first; q != end; ++q) size += record_size(*q);
    return size - text;
  }

  // Ends the run of tokens [first, end), whose text lies in [lo, hi) with
  // nothing left of it yet: gives it its Text record header, or rewrites
  // it as token records (see `built`); returns the start of the output.
  std::uint8_t* end_run(const syntax::Token* first, const syntax::Token* end, std::uint8_t* lo,
                        std::uint8_t* hi) const {
    // Built trees before the run, at its level.
    if (built(first, end, first != t_ && first[-1].kind != syntax::TokenKind::Open)) {
      std::uint8_t* q = hi;
      for (const syntax::Token* x = end; x != first;) q = write_record(*--x, q);
      return q;
    }
    lo[-5] = static_cast<std::uint8_t>(RecordTag::Text);
    store_u32(lo - 4, static_cast<std::uint32_t>(hi - lo));
    return lo - 5;
  }

  // Rejects what the compiler would reject when the Rust side builds the
  // token (a fault of the generator); returns the token's text bytes.
  static BRELK_INLINE std::size_t check(const syntax::Token& k) {
    switch (k.kind) {
      case syntax::TokenKind::Ident: {
        const syntax::text_detail::Entry& e = text_of(k);
        check_ident(k, e);
        return e.size;
      }
      case syntax::TokenKind::Punct:
        check_punct(k.ch);
        return 0;
      case syntax::TokenKind::Literal:
        if (k.text.empty()) invalid("literal", std::string_view());
        return text_of(k).size;
      case syntax::TokenKind::Open:
        if (k.delim > syntax::Delimiter::None) invalid("delimiter", "?");
        return 0;
      case syntax::TokenKind::Close:
        return 0;
    }
    return 0;
  }

  std::size_t validate() const {
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < n_; ++i) bytes += check(t_[i]);
    return bytes;
  }

  const syntax::Token* t_;
  std::size_t n_;
  std::uint32_t span_count_;
  ByteBuf& out_;
  // The room reserved in out_: [lo_, hi_), from base_ on.
  std::size_t base_ = 0;
  std::uint8_t* lo_ = nullptr;
  std::uint8_t* hi_ = nullptr;
  ByteBuf stack_;
};

}  // namespace

void encode_output(const syntax::TokenStream& tokens, OutputFormat format,
                   std::uint32_t span_count, ByteBuf& out) {
  OutputEncoder(tokens, span_count, out).run(format);
}

Status run_derive(DeriveKind kind, OutputFormat format, const std::uint8_t* data,
                  std::size_t len, ByteBuf& out) {
  out.clear();
  try {
    std::string error;
    std::uint32_t max_span = 0;
    Opt<syntax::TokenStream> input = RecordDecoder(data, len).run(&error, &max_span);
    if (!input) throw syntax::InternalPanic("internal error: malformed token records: " + error);
    const std::uint32_t span_count = max_span + 1;
    syntax::TokenStream output = kind == DeriveKind::Serialize ? derive_serialize(*input)
                                                               : derive_deserialize(*input);
    encode_output(output, format, span_count, out);
    return Status::Ok;
  } catch (...) {
    // Building the message may itself fail (out of memory); then a fixed
    // text is all that can be said.
    static const char kFallback[] = "internal error: out of memory";
    try {
      std::string message = exception_message(std::current_exception());
      out.assign(message.data(), message.size());
    } catch (...) {
      out.clear();
      try {
        out.assign(kFallback, sizeof(kFallback) - 1);
      } catch (...) {
        out.clear();
      }
    }
    return Status::Panic;
  }
}

}  // namespace brelk::bridge

extern "C" void brelk_bridge_derive(std::uint32_t kind, std::uint32_t format,
                                    const std::uint8_t* data, std::size_t len,
                                    BrelkBridgeOutput* out) noexcept {
  using brelk::bridge::OutputFormat;
  brelk::bridge::ByteBuf buffer;
  brelk::bridge::Status status = brelk::bridge::run_derive(
      kind == 0 ? brelk::bridge::DeriveKind::Serialize : brelk::bridge::DeriveKind::Deserialize,
      format == 1 ? OutputFormat::Text : OutputFormat::Tokens, data, len, buffer);
  // The block goes to the Rust side as it is; `brelk_bridge_free` returns it.
  out->status = static_cast<std::uint32_t>(status);
  out->len = buffer.size();
  out->data = buffer.release();
}

extern "C" void brelk_bridge_free(std::uint8_t* data, std::size_t /*len*/) noexcept {
  std::free(data);
}
