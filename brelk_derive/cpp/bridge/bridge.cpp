// Decodes the input records, runs a derive and encodes its output; no
// exception ever leaves this file.
#include "bridge/bridge.h"

#include <cstdlib>
#include <cstring>
#include <string_view>
#include <exception>
#include <new>

#include "lib.h"
#include "syntax/error.h"
#include "syntax/lexer.h"

namespace brelk::bridge {
namespace {

void put_u32(Vec<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v >> 16));
  out.push_back(static_cast<std::uint8_t>(v >> 24));
}

void put_text(Vec<std::uint8_t>& out, std::string_view s) {
  put_u32(out, static_cast<std::uint32_t>(s.size()));
  out.insert(out.end(), s.begin(), s.end());
}

class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t len) : data_(data), len_(len) {}
  bool done() const { return pos_ >= len_; }
  bool u8(std::uint8_t* v) {
    if (len_ - pos_ < 1) return false;
    *v = data_[pos_++];
    return true;
  }
  bool u32(std::uint32_t* v) {
    if (len_ - pos_ < 4) return false;
    *v = static_cast<std::uint32_t>(data_[pos_]) | static_cast<std::uint32_t>(data_[pos_ + 1]) << 8 |
         static_cast<std::uint32_t>(data_[pos_ + 2]) << 16 |
         static_cast<std::uint32_t>(data_[pos_ + 3]) << 24;
    pos_ += 4;
    return true;
  }
  bool text(std::string* s) {
    std::uint32_t n = 0;
    if (!u32(&n) || len_ - pos_ < n) return false;
    s->assign(reinterpret_cast<const char*>(data_ + pos_), n);
    pos_ += n;
    return true;
  }
  std::size_t pos() const { return pos_; }

 private:
  const std::uint8_t* data_;
  std::size_t len_;
  std::size_t pos_ = 0;
};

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

void encode_records(const syntax::TokenStream& tokens, Vec<std::uint8_t>& out) {
  using syntax::TokenKind;
  out.reserve(out.size() + tokens.size() * 8);
  for (const syntax::Token& t : tokens.tokens) {
    switch (t.kind) {
      case TokenKind::Ident:
        out.push_back(static_cast<std::uint8_t>(RecordTag::Ident));
        put_u32(out, t.span);
        put_text(out, t.text);
        break;
      case TokenKind::Punct:
        out.push_back(static_cast<std::uint8_t>(RecordTag::Punct));
        put_u32(out, t.span);
        out.push_back(static_cast<std::uint8_t>(t.ch));
        out.push_back(t.joint ? 1 : 0);
        break;
      case TokenKind::Literal:
        out.push_back(static_cast<std::uint8_t>(RecordTag::Literal));
        put_u32(out, t.span);
        put_text(out, t.text);
        break;
      case TokenKind::Open:
        out.push_back(static_cast<std::uint8_t>(RecordTag::GroupOpen));
        put_u32(out, t.span);
        out.push_back(static_cast<std::uint8_t>(t.delim));
        break;
      case TokenKind::Close:
        out.push_back(static_cast<std::uint8_t>(RecordTag::GroupClose));
        break;
    }
  }
}

Opt<syntax::TokenStream> decode_records(const std::uint8_t* data, std::size_t len,
                                                  std::string* error) {
  syntax::TokenStream out;
  Vec<std::size_t> open;  // indices of unclosed Open entries
  Reader in(data, len);
  auto fail = [&](const char* what) {
    if (error) *error = std::string(what) + " at byte " + std::to_string(in.pos());
    return nullopt;
  };
  while (!in.done()) {
    std::uint8_t tag = 0;
    std::uint32_t span = 0;
    in.u8(&tag);
    switch (static_cast<RecordTag>(tag)) {
      case RecordTag::Ident:
      case RecordTag::Literal: {
        std::string text;
        if (!in.u32(&span) || !in.text(&text)) return fail("truncated record");
        out.push(static_cast<RecordTag>(tag) == RecordTag::Ident
                     ? syntax::Token::ident(std::move(text), span)
                     : syntax::Token::literal(std::move(text), span));
        break;
      }
      case RecordTag::Punct: {
        std::uint8_t ch = 0, joint = 0;
        if (!in.u32(&span) || !in.u8(&ch) || !in.u8(&joint)) return fail("truncated record");
        out.push(syntax::Token::punct(static_cast<char>(ch), joint != 0, span));
        break;
      }
      case RecordTag::GroupOpen: {
        std::uint8_t delim = 0;
        if (!in.u32(&span) || !in.u8(&delim)) return fail("truncated record");
        if (delim > static_cast<std::uint8_t>(syntax::Delimiter::None)) return fail("bad delimiter");
        open.push_back(out.open_group(static_cast<syntax::Delimiter>(delim), span));
        break;
      }
      case RecordTag::GroupClose:
        if (open.empty()) return fail("unbalanced group close");
        out.close_group(open.back());
        open.pop_back();
        break;
      case RecordTag::IdentRaw: {
        std::string text;
        if (!in.u32(&span) || !in.text(&text)) return fail("truncated record");
        out.push(syntax::Token::ident("r#" + text, span));
        break;
      }
      case RecordTag::Text: {
        std::string text;
        if (!in.text(&text)) return fail("truncated record");
        syntax::Error lex_error;
        Opt<syntax::TokenStream> tokens = syntax::lex_str(text, syntax::kCallSite, &lex_error);
        if (!tokens) return fail("unlexable text");
        out.append(std::move(*tokens));
        break;
      }
      default:
        return fail("unknown record tag");
    }
  }
  if (!open.empty()) return fail("unclosed group");
  return out;
}

ByteBuf::~ByteBuf() { std::free(p_); }

std::uint8_t* ByteBuf::grow(std::size_t n) {
  if (cap_ - len_ < n) {
    std::size_t cap = cap_ * 2 > len_ + n ? cap_ * 2 : len_ + n;
    if (cap < 4096) cap = 4096;
    void* q = std::realloc(p_, cap);
    if (q == nullptr) throw std::bad_alloc();
    p_ = static_cast<std::uint8_t*>(q);
    cap_ = cap;
  }
  std::uint8_t* at = p_ + len_;
  len_ += n;
  return at;
}

void ByteBuf::assign(const char* s, std::size_t n) {
  clear();
  if (n > 0) std::memcpy(grow(n), s, n);
}

std::uint8_t* ByteBuf::release() {
  std::uint8_t* p = p_;
  p_ = nullptr;
  len_ = cap_ = 0;
  return p;
}

namespace {

void store_u32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
  p[2] = static_cast<std::uint8_t>(v >> 16);
  p[3] = static_cast<std::uint8_t>(v >> 24);
}

[[noreturn]] void invalid(const char* what, const std::string& text) {
  throw syntax::InternalPanic(std::string("internal error: invalid ") + what + " `" + text + "`");
}

// An identifier's name as `Ident::new` takes it: an ASCII start must be a
// letter or `_` and ASCII characters after it alphanumeric or `_`. Names
// with other characters come from the user's source, which the compiler
// has already accepted.
// kNameChar[c]: 1 for an ASCII character that may start a name, 2 for one
// that may only continue it, 0 for other ASCII. A table and plain loops:
// the core may be compiled unoptimised, where every call costs.
struct NameChars {
  std::uint8_t kind[128];
  constexpr NameChars() : kind() {
    for (int c = 'a'; c <= 'z'; ++c) kind[c] = 1;
    for (int c = 'A'; c <= 'Z'; ++c) kind[c] = 1;
    for (int c = '0'; c <= '9'; ++c) kind[c] = 2;
    kind[static_cast<int>('_')] = 1;
  }
};
constexpr NameChars kNameChars;

bool valid_name(const std::string& s, std::size_t from) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  if (from >= n) return false;
  if (p[from] >= 0x80) return true;
  if (kNameChars.kind[p[from]] != 1) return false;
  for (std::size_t i = from + 1; i < n; ++i) {
    if (p[i] < 0x80 && kNameChars.kind[p[i]] == 0) return false;
  }
  return true;
}

// Whether an identifier's text is raw ("r#name") with a name that can be
// raw: `self`, `super`, `crate`, `Self` and `_` cannot, and mean the same
// without the prefix.
bool is_raw(const std::string& s) {
  if (s.size() < 3 || s[0] != 'r' || s[1] != '#') return false;
  std::string_view name(s.data() + 2, s.size() - 2);
  return name != "self" && name != "super" && name != "crate" && name != "Self" && name != "_";
}

std::size_t name_start(const std::string& s) {
  return s.size() > 2 && s[0] == 'r' && s[1] == '#' ? 2 : 0;
}

const char kOpenChar[] = {'(', '{', '['};
const char kCloseChar[] = {')', '}', ']'};

class OutputEncoder {
 public:
  OutputEncoder(const syntax::TokenStream& ts, std::uint32_t span_count, ByteBuf& out)
      : t_(ts.tokens), span_count_(span_count), out_(out) {}

  void run(OutputFormat format) {
    const std::size_t n = t_.size();
    const syntax::Token* t = t_.data();
    const bool as_text = format == OutputFormat::Text;
    // The text format checks the tokens while marking them.
    const std::uint8_t* text = nullptr;
    if (as_text) {
      text = mark_text();
    } else {
      validate();
    }
    for (std::size_t i = 0; i < n;) {
      const syntax::Token& k = t[i];
      if (as_text && text[i] && k.kind != syntax::TokenKind::Close) {
        std::size_t end = k.kind == syntax::TokenKind::Open ? i + k.skip + 1 : i + 1;
        for (; i < end; ++i) append_text(t[i]);
        continue;
      }
      flush_text();
      put_record(k);
      ++i;
    }
    flush_text();
  }

 private:
  std::uint32_t span(const syntax::Token& k) const {
    // Ids the Rust side never handed out mean the call site, as they always
    // have.
    return k.span < span_count_ ? k.span : syntax::kCallSite;
  }

  // Rejects what the compiler would reject when the Rust side builds it.
  void validate() const {
    const syntax::Token* t = t_.data();
    for (std::size_t i = 0, n = t_.size(); i < n; ++i) check(t[i]);
  }

  static void check(const syntax::Token& k) {
    switch (k.kind) {
      case syntax::TokenKind::Ident:
        if (!valid_name(k.text, name_start(k.text))) invalid("identifier", k.text);
        break;
      case syntax::TokenKind::Punct:
        if (k.ch == 0 || std::strchr("=<>!~+-*/%^&|@.,;:#$?'", k.ch) == nullptr) {
          invalid("punctuation character", std::string(1, k.ch));
        }
        break;
      case syntax::TokenKind::Literal:
        if (k.text.empty()) invalid("literal", k.text);
        break;
      case syntax::TokenKind::Open:
        if (k.delim > syntax::Delimiter::None) invalid("delimiter", "?");
        break;
      case syntax::TokenKind::Close:
        break;
    }
  }

  // Checks every token and marks, one byte per entry (and one past the
  // end), whether the tree at entry i reads back from text as it is. Right
  // to left, since a joint punct is only text when the punct after it is.
  const std::uint8_t* mark_text() {
    const std::size_t n = t_.size();
    const syntax::Token* t = t_.data();
    // Raw blocks: growing a Vec would construct every element one by one.
    std::uint8_t* text = flags_.grow(n + 1);
    text[n] = 0;
    // bad[i]: entries in [i, n) that are not text
    std::uint32_t* bad = reinterpret_cast<std::uint32_t*>(bad_.grow(4 * (n + 1)));
    bad[n] = 0;
    for (std::size_t i = n; i-- > 0;) {
      const syntax::Token& k = t[i];
      check(k);
      const bool call_site = k.span == syntax::kCallSite || k.span >= span_count_;
      bool ok = false;
      switch (k.kind) {
        case syntax::TokenKind::Close:
          ok = true;
          break;
        case syntax::TokenKind::Open:
          ok = call_site && k.delim != syntax::Delimiter::None && bad[i + 1] == bad[i + k.skip];
          break;
        case syntax::TokenKind::Ident:
          ok = call_site;
          break;
        case syntax::TokenKind::Literal:
          // `-1` reads back as a punct and a literal.
          ok = call_site && k.text[0] != '-';
          break;
        case syntax::TokenKind::Punct: {
          if (!call_site) break;
          const syntax::Token* next = text[i + 1] ? &t[i + 1] : nullptr;
          if (k.ch == '\'') {
            // Only a lifetime: `'` joined to a plain identifier.
            ok = k.joint && next && next->kind == syntax::TokenKind::Ident &&
                 !(next->text.size() > 1 && next->text[0] == 'r' && next->text[1] == '#');
          } else if (!k.joint) {
            ok = true;
          } else {
            // Joined in text to the next punct, unless that starts a
            // comment or a lifetime.
            ok = next && next->kind == syntax::TokenKind::Punct && next->ch != '\'' &&
                 !(k.ch == '/' && (next->ch == '/' || next->ch == '*'));
          }
          break;
        }
      }
      text[i] = ok ? 1 : 0;
      bad[i] = bad[i + 1] + (ok ? 0 : 1);
    }
    return text;
  }

  // Appends a token's text to the open Text record (opening one first).
  void append_text(const syntax::Token& k) {
    if (run_start_ == kNoRun) {
      run_start_ = out_.size();
      *out_.grow(5) = static_cast<std::uint8_t>(RecordTag::Text);
      need_space_ = false;
    }
    const char* s = nullptr;
    std::size_t len = 1;
    char c = 0;
    bool space = need_space_;
    need_space_ = true;
    switch (k.kind) {
      case syntax::TokenKind::Close:
        c = kCloseChar[static_cast<int>(k.delim)];
        space = false;
        break;
      case syntax::TokenKind::Open:
        c = kOpenChar[static_cast<int>(k.delim)];
        need_space_ = false;
        break;
      case syntax::TokenKind::Ident: {
        std::size_t from = is_raw(k.text) ? 0 : name_start(k.text);
        s = k.text.data() + from;
        len = k.text.size() - from;
        break;
      }
      case syntax::TokenKind::Literal:
        s = k.text.data();
        len = k.text.size();
        break;
      case syntax::TokenKind::Punct:
        c = k.ch;
        need_space_ = !k.joint;
        break;
    }
    std::uint8_t* p = out_.grow(len + (space ? 1 : 0));
    if (space) *p++ = ' ';
    if (s != nullptr) {
      std::memcpy(p, s, len);
    } else {
      *p = static_cast<std::uint8_t>(c);
    }
  }

  // Closes the open Text record, if any, writing its length.
  void flush_text() {
    if (run_start_ == kNoRun) return;
    store_u32(out_.data() + run_start_ + 1,
              static_cast<std::uint32_t>(out_.size() - run_start_ - 5));
    run_start_ = kNoRun;
  }

  void put_text(RecordTag tag, std::uint32_t span, const char* s, std::size_t len) {
    std::uint8_t* p = out_.grow(9 + len);
    p[0] = static_cast<std::uint8_t>(tag);
    store_u32(p + 1, span);
    store_u32(p + 5, static_cast<std::uint32_t>(len));
    if (len > 0) std::memcpy(p + 9, s, len);
  }

  void put_record(const syntax::Token& k) {
    switch (k.kind) {
      case syntax::TokenKind::Ident: {
        std::size_t from = name_start(k.text);
        bool raw = is_raw(k.text);
        put_text(raw ? RecordTag::IdentRaw : RecordTag::Ident, span(k), k.text.data() + from,
                 k.text.size() - from);
        break;
      }
      case syntax::TokenKind::Literal:
        put_text(RecordTag::Literal, span(k), k.text.data(), k.text.size());
        break;
      case syntax::TokenKind::Punct: {
        std::uint8_t* p = out_.grow(7);
        p[0] = static_cast<std::uint8_t>(RecordTag::Punct);
        store_u32(p + 1, span(k));
        p[5] = static_cast<std::uint8_t>(k.ch);
        p[6] = k.joint ? 1 : 0;
        break;
      }
      case syntax::TokenKind::Open: {
        std::uint8_t* p = out_.grow(6);
        p[0] = static_cast<std::uint8_t>(RecordTag::GroupOpen);
        store_u32(p + 1, span(k));
        p[5] = static_cast<std::uint8_t>(k.delim);
        break;
      }
      case syntax::TokenKind::Close:
        *out_.grow(1) = static_cast<std::uint8_t>(RecordTag::GroupClose);
        break;
    }
  }

  const Vec<syntax::Token>& t_;
  std::uint32_t span_count_;
  ByteBuf& out_;
  static constexpr std::size_t kNoRun = static_cast<std::size_t>(-1);
  ByteBuf flags_, bad_;
  std::size_t run_start_ = kNoRun;  // offset of the open Text record
  bool need_space_ = false;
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
    Opt<syntax::TokenStream> input = decode_records(data, len, &error);
    if (!input) throw syntax::InternalPanic("internal error: malformed token records: " + error);
    std::uint32_t span_count = 1;
    for (const syntax::Token& t : input->tokens) {
      if (t.span >= span_count) span_count = t.span + 1;
    }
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
