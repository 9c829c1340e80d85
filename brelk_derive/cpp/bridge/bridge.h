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
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "syntax/opt.h"
#include "syntax/token.h"
#include "syntax/vec.h"

namespace brelk::bridge {

enum class RecordTag : std::uint8_t { Ident = 0, Punct = 1, Literal = 2, GroupOpen = 3, GroupClose = 4 };

// Which derive a call runs.
enum class DeriveKind : std::uint32_t { Serialize = 0, Deserialize = 1 };

// Outcome of one call, as seen by the Rust side.
enum class Status : std::uint32_t {
  // `data` holds the output token records.
  Ok = 0,
  // `data` holds a UTF-8 message; the Rust side panics with it.
  Panic = 1,
};

void encode_records(const syntax::TokenStream& tokens, Vec<std::uint8_t>& out);
// Rebuilds a token stream from records; nullopt (with `*error` set) when the
// records are truncated, unbalanced or carry an unknown tag.
Opt<syntax::TokenStream> decode_records(const std::uint8_t* data, std::size_t len,
                                                  std::string* error);

// Runs one derive on encoded input and returns the status with its payload.
// Never throws: every exception becomes a Panic status.
Status run_derive(DeriveKind kind, const std::uint8_t* data, std::size_t len,
                  Vec<std::uint8_t>& out);

}  // namespace brelk::bridge

extern "C" {

// Filled by `brelk_bridge_derive`; release `data` with `brelk_bridge_free`.
struct BrelkBridgeOutput {
  std::uint32_t status;
  std::uint8_t* data;
  std::size_t len;
};

void brelk_bridge_derive(std::uint32_t kind, const std::uint8_t* data, std::size_t len,
                         BrelkBridgeOutput* out) noexcept;
void brelk_bridge_free(std::uint8_t* data, std::size_t len) noexcept;
}
