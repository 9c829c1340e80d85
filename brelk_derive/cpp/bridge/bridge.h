// The C ABI between the Rust proc-macro crate and the core.
//
// Token streams cross as flat little-endian records, one per token:
//
//   Ident      u8 0, u32 span, u32 len, len bytes (UTF-8; "r#name" when raw)
//   Punct      u8 1, u32 span, u8 char (ASCII), u8 joint (0 or 1)
//   Literal    u8 2, u32 span, u32 len, len bytes (the literal's source form)
//   GroupOpen  u8 3, u32 span, u8 delimiter (0 paren, 1 brace, 2 bracket, 3 none)
//   GroupClose u8 4
//
// Span ids index the Rust side's span table; 0 is the call site.
//
// The output (core to Rust) uses the same records, validated here so that
// the Rust side only builds tokens, plus two more:
//
//   Text       u8 5, u32 len, len bytes: token trees that all carry the call
//              site, as source text the compiler parses in one call
//   IdentRaw   u8 6, u32 span, u32 len, len bytes (the name without "r#")
//
// Text records appear only in the text format. A tree goes into text when
// parsing its text gives back the same tokens: call-site spans only, no
// `Delimiter::None` group, no negative literal, and every joint punct
// followed by a punct that joins it in text (a lifetime's `'` by its name).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "syntax/opt.h"
#include "syntax/token.h"
#include "syntax/vec.h"

namespace brelk::bridge {

enum class RecordTag : std::uint8_t {
  Ident = 0,
  Punct = 1,
  Literal = 2,
  GroupOpen = 3,
  GroupClose = 4,
  Text = 5,
  IdentRaw = 6,
};

// How the output crosses: every token as its own record, or runs of
// call-site trees as text.
enum class OutputFormat : std::uint32_t { Tokens = 0, Text = 1 };

// Which derive a call runs.
enum class DeriveKind : std::uint32_t { Serialize = 0, Deserialize = 1 };

// Outcome of one call, as seen by the Rust side.
enum class Status : std::uint32_t {
  // `data` holds the output token records.
  Ok = 0,
  // `data` holds a UTF-8 message; the Rust side panics with it.
  Panic = 1,
};

// Rebuilds a token stream from records; nullopt (with `*error` set) when the
// records are truncated, unbalanced or carry an unknown tag.
Opt<syntax::TokenStream> decode_records(const std::uint8_t* data, std::size_t len,
                                                  std::string* error);

// A growable byte block from malloc, handed to the Rust side as it is.
class ByteBuf {
 public:
  ByteBuf() = default;
  ByteBuf(const ByteBuf&) = delete;
  ByteBuf& operator=(const ByteBuf&) = delete;
  ~ByteBuf();
  // Room for `n` more bytes; returns where they go (out of memory, the
  // process aborts: syntax/alloc.h).
  std::uint8_t* grow(std::size_t n) noexcept;
  void clear() noexcept { len_ = 0; }
  // Sets the size: shrinking keeps the bytes before `n`, growing leaves the
  // new ones unset.
  void resize(std::size_t n) noexcept;
  void assign(const char* s, std::size_t n) noexcept;
  std::uint8_t* data() const { return p_; }
  std::size_t size() const { return len_; }
  // Gives up the block (the caller frees it with std::free).
  std::uint8_t* release() noexcept;

 private:
  std::uint8_t* p_ = nullptr;
  std::size_t len_ = 0, cap_ = 0;
};

// Encodes a derive's output in `format`; throws syntax::InternalPanic on a
// token the compiler would reject (a fault of the generator), naming it, and
// on a span id that is not below `span_count`.
void encode_output(const syntax::TokenStream& tokens, OutputFormat format,
                   std::uint32_t span_count, ByteBuf& out);

// Runs one derive on encoded input and returns the status with its payload
// (output records, or the panic message). Never throws: every exception
// becomes a Panic status.
Status run_derive(DeriveKind kind, OutputFormat format, const std::uint8_t* data,
                  std::size_t len, ByteBuf& out);

}  // namespace brelk::bridge

extern "C" {

// Filled by `brelk_bridge_derive`; release `data` with `brelk_bridge_free`.
struct BrelkBridgeOutput {
  std::uint32_t status;
  std::uint8_t* data;
  std::size_t len;
};

// `format` is an OutputFormat.
void brelk_bridge_derive(std::uint32_t kind, std::uint32_t format, const std::uint8_t* data,
                         std::size_t len, BrelkBridgeOutput* out) noexcept;
void brelk_bridge_free(std::uint8_t* data, std::size_t len) noexcept;
}
