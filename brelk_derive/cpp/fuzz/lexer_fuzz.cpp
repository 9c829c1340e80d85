// libFuzzer target for the lexer, the printers and the item finder.
//
//   scripts/fuzz lexer SECONDS      (builds it with ASan + UBSan, then fuzzes)
//
// Besides surviving any input, a stream that lexes must print (`pretty`)
// to text that lexes back to the same tokens.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "syntax/lexer.h"
#include "syntax/print.h"
#include "tools/items.h"
#include "tools/pretty.h"

using namespace brelk::syntax;

namespace {

bool same_tokens(const TokenStream& a, const TokenStream& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const Token& x = a[i];
    const Token& y = b[i];
    if (x.kind != y.kind || x.delim != y.delim || x.ch != y.ch || x.text != y.text ||
        x.skip != y.skip)
      return false;
    if (x.kind == TokenKind::Punct && x.joint != y.joint) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view src(reinterpret_cast<const char*>(data), size);
  SpanTable spans;
  Error error;
  brelk::Opt<TokenStream> file = lex_file(src, spans, &error);
  brelk::Opt<TokenStream> str = lex_str(src, 1, nullptr);
  if (!file) return 0;
  for (const Token& t : file->tokens) {
    if (t.is_literal()) (void)parse_str_lit(t.text);
  }
  (void)find_items(*file);
  (void)to_string(*file);
  brelk::Opt<TokenStream> again = lex_str(pretty(*file), 0, nullptr);
  if (!again || !same_tokens(*again, *file)) std::abort();
  return 0;
}
