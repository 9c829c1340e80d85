// libFuzzer target for the item parser and both derives.
//
//   scripts/fuzz derive SECONDS      (builds it with ASan + UBSan, then fuzzes)
//
// Every input that lexes is handed to the parser and, as the compiler would,
// to both derives. None of them may crash; a parsed item must print back to
// exactly its tokens, and a derive must end in tokens (its output or compile
// errors): an internal error means a check let through what a generator
// cannot handle.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "lib.h"
#include "syntax/lexer.h"
#include "syntax/parse.h"

using namespace brelk::syntax;

namespace {

bool same_tokens(const TokenStream& a, const TokenStream& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const Token& x = a[i];
    const Token& y = b[i];
    if (x.kind != y.kind || x.delim != y.delim || x.ch != y.ch || x.text != y.text ||
        x.skip != y.skip || x.span != y.span)
      return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view src(reinterpret_cast<const char*>(data), size);
  SpanTable spans;
  Error error;
  brelk::Opt<TokenStream> tokens = lex_file(src, spans, &error);
  if (!tokens) return 0;

  Error parse_error;
  if (brelk::Opt<DeriveInput> item = parse_derive_input(*tokens, &parse_error)) {
    if (!same_tokens(tokens_of(*item), *tokens)) std::abort();
  }
  for (auto derive : {brelk::derive_serialize, brelk::derive_deserialize}) {
    try {
      derive(*tokens);
    } catch (const InternalPanic&) {
      std::abort();
    }
  }
  return 0;
}
