// Decodes the input records, runs a derive and encodes its output; no
// exception ever leaves this file.
#include "bridge/bridge.h"

#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>

#include "lib.h"
#include "syntax/error.h"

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
      default:
        return fail("unknown record tag");
    }
  }
  if (!open.empty()) return fail("unclosed group");
  return out;
}

Status run_derive(DeriveKind kind, const std::uint8_t* data, std::size_t len,
                  Vec<std::uint8_t>& out) {
  out.clear();
  try {
    std::string error;
    Opt<syntax::TokenStream> input = decode_records(data, len, &error);
    if (!input) throw syntax::InternalPanic("internal error: malformed token records: " + error);
    syntax::TokenStream output = kind == DeriveKind::Serialize ? derive_serialize(*input)
                                                               : derive_deserialize(*input);
    encode_records(output, out);
    return Status::Ok;
  } catch (...) {
    // Building the message may itself fail (out of memory); then a fixed
    // text is all that can be said.
    out.clear();
    try {
      std::string message = exception_message(std::current_exception());
      out.assign(message.begin(), message.end());
    } catch (...) {
      static const char kFallback[] = "internal error: out of memory";
      out.assign(kFallback, kFallback + sizeof(kFallback) - 1);
    }
    return Status::Panic;
  }
}

}  // namespace brelk::bridge

extern "C" void brelk_bridge_derive(std::uint32_t kind, const std::uint8_t* data, std::size_t len,
                                    BrelkBridgeOutput* out) noexcept {
  using brelk::bridge::Status;
  brelk::Vec<std::uint8_t> buffer;
  Status status = brelk::bridge::run_derive(
      kind == 0 ? brelk::bridge::DeriveKind::Serialize : brelk::bridge::DeriveKind::Deserialize,
      data, len, buffer);
  // Hand the bytes over in a malloc'd block the Rust side returns through
  // `brelk_bridge_free`.
  std::uint8_t* block = nullptr;
  if (!buffer.empty()) {
    block = static_cast<std::uint8_t*>(std::malloc(buffer.size()));
    if (block == nullptr) {
      static const char kOom[] = "internal error: out of memory";
      status = Status::Panic;
      block = static_cast<std::uint8_t*>(std::malloc(sizeof(kOom) - 1));
      if (block) std::memcpy(block, kOom, sizeof(kOom) - 1);
      out->status = static_cast<std::uint32_t>(status);
      out->data = block;
      out->len = block ? sizeof(kOom) - 1 : 0;
      return;
    }
    std::memcpy(block, buffer.data(), buffer.size());
  }
  out->status = static_cast<std::uint32_t>(status);
  out->data = block;
  out->len = buffer.size();
}

extern "C" void brelk_bridge_free(std::uint8_t* data, std::size_t /*len*/) noexcept {
  std::free(data);
}
