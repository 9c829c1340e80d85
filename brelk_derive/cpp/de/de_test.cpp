// The Deserialize driver up to its checks: preconditions and the error path.
#include "de/de.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

#include "syntax/lexer.h"
#include "syntax/parse.h"
#include "syntax/print.h"
#include "syntax/vec.h"
#include "testing/test_support.h"

namespace brelk::de {
namespace {

using Outcome = testing::DeriveOutcome;
using testing::Messages;
using testing::with_item;

Outcome run_tokens(const std::string& text, const syntax::SpanTable& spans,
                   const syntax::TokenStream& tokens) {
  return testing::run_derive_tokens(text, spans, tokens, expand_derive_deserialize);
}

Outcome run(const std::string& text) { return testing::run_derive(text, expand_derive_deserialize); }

const std::string kSized = "cannot deserialize a dynamically sized struct";
const std::string kDeLifetime = "cannot deserialize when there is a lifetime parameter called 'de";

struct Case {
  const char* source;
  Messages messages;  // "<item>" stands for the whole source; empty means success
};

class Preconditions : public ::testing::TestWithParam<Case> {};

TEST_P(Preconditions, Messages) {
  const Case& c = GetParam();
  Outcome r = run(c.source);
  Messages expected = with_item(c.messages, c.source);
  EXPECT_EQ(r.messages, expected) << c.source;
  EXPECT_EQ(r.ok, expected.empty()) << c.source;
  if (!r.ok) {
    EXPECT_EQ(r.output, "") << "no output for an item with errors";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Preconditions,
    ::testing::Values(
        Case{"struct S { a: u8, b: [u8] }", {{"<item>", kSized}}},
        Case{"struct S(u8, [String]);", {{"<item>", kSized}}},
        Case{"struct S { a: [u8], b: u8 }", {}}, Case{"struct S { b: [u8; 4] }", {}},
        Case{"struct S {}", {}}, Case{"enum E { A([u8]) }", {}},
        Case{"struct S<'de> { a: &'de str }", {{"'de", kDeLifetime}}},
        Case{"struct S<'a, 'de, T> { a: PhantomData<&'de T>, b: &'a str }", {{"'de", kDeLifetime}}},
        // A `'static` borrow makes the deserializer lifetime `'static`.
        Case{"struct S<'de> { a: &'static str, b: PhantomData<&'de ()> }", {}},
        Case{"struct S<'de> { #[brelk(borrow)] a: Cow<'static, str>, b: &'de str }", {}},
        // A skipped field borrows nothing.
        Case{"struct S<'de> { #[brelk(skip_deserializing)] a: &'static str }",
             {{"'de", kDeLifetime}}},
        Case{"struct S<'dee> { a: &'dee str }", {}},
        // Both preconditions run; the front end's errors come first.
        Case{"#[brelk(transparent)] struct S<'de> { a: &'de str, b: [u8] }",
             {{"<item>",
               "#[brelk(transparent)] requires struct to have at most one transparent field"},
              {"<item>", kSized},
              {"'de", kDeLifetime}}},
        Case{"union U<'de> { a: &'de str }",
             {{"<item>", "Brelk does not support derive for unions"}}}));

// `[u8]` behind an invisible group (a type from a declarative macro) is a
// slice all the same.
TEST(Preconditions, SliceInsideInvisibleGroup) {
  const std::string text = "struct S { a: u8, b: [u8] }";
  syntax::SpanTable spans;
  syntax::Error error;
  auto lexed = syntax::lex_file(text, spans, &error);
  ASSERT_TRUE(lexed.has_value());
  // Wrap the tokens of `[u8]` (the last field's type) in a None-delimited group.
  const syntax::TokenStream& body = *lexed;
  std::size_t brace = 0;
  while (!body[brace].is_open(syntax::Delimiter::Brace)) ++brace;
  const std::size_t close = brace + body[brace].skip;
  std::size_t slice = close;
  while (!body[slice].is_open(syntax::Delimiter::Bracket)) --slice;
  syntax::TokenStream tokens = body.slice(0, brace);
  const std::size_t open = tokens.open_group(syntax::Delimiter::Brace, body[brace].span);
  for (std::size_t i = brace + 1; i < slice;) {
    const std::size_t next = body.next_tree(i);
    tokens.append(body.slice(i, next));
    i = next;
  }
  const std::size_t group = tokens.open_group(syntax::Delimiter::None, body[slice].span);
  tokens.append(body.slice(slice, body.next_tree(slice)));
  tokens.close_group(group);
  tokens.close_group(open);

  Outcome r = run_tokens(text, spans, tokens);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.messages, (Messages{{text, kSized}}));
}

TEST(ExpandDeriveDeserialize, SuccessUsesTheCustomRuntimePath) {
  Outcome plain = run("struct S { a: u8 }");
  EXPECT_TRUE(plain.ok);
  EXPECT_TRUE(plain.messages.empty());
  EXPECT_NE(plain.output.find("externcratebrelkas_brelk"), std::string::npos) << plain.output;

  Outcome custom = run("#[brelk(crate = \"my::rt\")] struct S { a: u8 }");
  EXPECT_TRUE(custom.ok);
  EXPECT_NE(custom.output.find("usemy::rtas_brelk"), std::string::npos) << custom.output;
}

}  // namespace
}  // namespace brelk::de
