// libFuzzer target for the attribute reader: the container, variant and
// field parsers and the semantic checks behind them.
//
//   scripts/fuzz attr SECONDS      (builds it with ASan + UBSan, then fuzzes)
//
// The input is the inside of one `#[brelk(...)]`. Its first byte picks an
// item shape; the rest is written into that item as the attribute of the
// container, of a variant and of a field (the positions the shape has), so
// every keyword meets every reader. For each derive the model is built and
// the collector checked. Nothing may crash, an internal error aborts, and
// every recorded message must have text and spans from the item's own table
// (a span outside it would underline nothing or the wrong code).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "internals/ast.h"
#include "internals/ctxt.h"
#include "lib.h"
#include "syntax/error.h"
#include "syntax/lexer.h"
#include "syntax/parse.h"

using namespace brelk;
using namespace brelk::syntax;

namespace {

// `@` marks where the attribute goes.
constexpr const char* kShapes[] = {
    "#[brelk(@)] struct S { #[brelk(@)] a: u8, b: Option<String> }",
    "#[brelk(@)] struct S<'a, T>(#[brelk(@)] &'a str, T);",
    "#[brelk(@)] enum E { #[brelk(@)] A, B(#[brelk(@)] u8), C { #[brelk(@)] f: Vec<u8> } }",
    "#[brelk(@)] enum E<T> { #[brelk(@)] A(T), #[brelk(@)] B { x: T, y: ::std::borrow::Cow<'static, str> } }",
    "#[brelk(@)] struct U;",
    "#[brelk(@)] struct S { #[brelk(@)] inner: Inner, #[brelk(@)] rest: Map<String, u8> }",
};

std::string fill(std::string_view shape, std::string_view attr) {
  std::string out;
  for (char c : shape) {
    if (c == '@') {
      out.append(attr);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

void check_messages(const Error& error, const SpanTable& spans) {
  for (const ErrorMessage& m : error.messages) {
    if (m.message.empty() || m.start >= spans.size() || m.end >= spans.size()) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  constexpr std::size_t kCount = sizeof(kShapes) / sizeof(kShapes[0]);
  std::string_view shape = kShapes[data[0] % kCount];
  std::string_view attr(reinterpret_cast<const char*>(data + 1), size - 1);
  // On its own line, so that a `//` comment in the input ends there
  // instead of swallowing the rest of the item.
  std::string src = fill(shape, std::string("\n") + std::string(attr) + "\n");

  SpanTable spans;
  Error lex_error;
  Opt<TokenStream> tokens = lex_file(src, spans, &lex_error);
  if (!tokens) return 0;
  Error parse_error;
  Opt<DeriveInput> item = parse_derive_input(*tokens, &parse_error);
  if (!item) return 0;

  for (auto derive : {internals::DeriveKind::Serialize, internals::DeriveKind::Deserialize}) {
    try {
      internals::Ctxt cx;
      Opt<internals::ast::Container> cont =
          internals::ast::Container::from_ast(cx, *item, derive, Private::ident());
      Opt<Error> error = cx.check();
      if (!cont && !error) std::abort();  // gave up without saying why
      if (error) check_messages(*error, spans);
    } catch (const InternalPanic&) {
      std::abort();
    }
  }
  return 0;
}
