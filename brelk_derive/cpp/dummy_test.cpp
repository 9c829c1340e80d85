/*
 * Checks the const wrapper by lexing the Rust text it should produce and comparing the two token
 * streams. The expected text is the shared head, then the import for the case, the macro call, the
 * wrapped code and the closing brace with its semicolon. The comparison ignores spans, so one test
 * walks the output and checks them by token, using a different span number for the path and for
 * the code.
 */
#include "dummy.h"

#include <gtest/gtest.h>

#include "syntax/lexer.h"
#include "testing/test_support.h"

namespace brelk {
namespace {

using syntax::TokenKind;
using syntax::TokenStream;

using testing::lex;

// Token-for-token equality (kind, text, punct char and spacing, delimiter);
// spans are checked separately.
void expect_same_tokens(const TokenStream& actual, const TokenStream& expected) {
  // A failed ASSERT leaves only this helper, not the calling test, but it keeps the loop from
  // indexing past the shorter stream.
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < actual.size(); ++i) {
    const auto& a = actual[i];
    const auto& e = expected[i];
    EXPECT_EQ(a.kind, e.kind) << "token " << i;
    EXPECT_EQ(a.text, e.text) << "token " << i;
    if (a.kind == TokenKind::Punct) {
      EXPECT_EQ(a.ch, e.ch) << "token " << i;
      EXPECT_EQ(a.joint, e.joint) << "token " << i << " '" << a.ch << "'";
    }
    if (a.kind == TokenKind::Open) {
      EXPECT_EQ(a.delim, e.delim) << "token " << i;
      EXPECT_EQ(a.skip, e.skip) << "token " << i;
    }
  }
}

// Ends inside the open brace, so it lexes only once a test has appended the body and `};`.
constexpr const char* kHead =
    "#[doc(hidden)]"
    "#[allow(non_upper_case_globals, unused_attributes, unused_qualifications,"
    " clippy::absolute_paths,)]"
    "const _: () = {";

TEST(WrapInConst, WithoutPathImportsTheCrateByName) {
  TokenStream code = lex("impl X for Y {}", 7);
  TokenStream out = wrap_in_const(nullopt, code);
  expect_same_tokens(
      out, lex(std::string(kHead) +
               "#[allow(unused_extern_crates, clippy::useless_attribute)]"
               "extern crate brelk as _brelk;"
               "_brelk::__require_brelk_not_brelk_core!();"
               "impl X for Y {}"
               "};"));
}

TEST(WrapInConst, WithPathUsesItTokenForToken) {
  syntax::Error error;
  // The leading `::` must survive the trip through the parsed path, including the jointness of its
  // colons.
  auto path = syntax::parse_path_all(lex("::my::brelk", 5), 5, &error);
  ASSERT_TRUE(path);
  TokenStream out = wrap_in_const(*path, lex("struct Code;", 9));
  expect_same_tokens(out, lex(std::string(kHead) +
                              "use ::my::brelk as _brelk;"
                              "_brelk::__require_brelk_not_brelk_core!();"
                              "struct Code;"
                              "};"));
  // No `extern crate` anywhere when a path is given.
  for (const auto& t : out.tokens) EXPECT_FALSE(t.is_ident("extern"));
}

TEST(WrapInConst, KeepsSpansOfThePathAndCodeAndCallSiteElsewhere) {
  syntax::Error error;
  auto path = syntax::parse_path_all(lex("my_rt", 5), 5, &error);
  ASSERT_TRUE(path);
  TokenStream out = wrap_in_const(*path, lex("struct Code;", 9));
  for (const auto& t : out.tokens) {
    if (t.is_ident("my_rt")) {
      EXPECT_EQ(t.span, 5u);
    } else if (t.is_ident("Code") || t.is_ident("struct")) {
      EXPECT_EQ(t.span, 9u);
    } else if (t.kind != TokenKind::Punct || t.ch != ';') {
      EXPECT_EQ(t.span, syntax::kCallSite) << t.text;
    }
  }
}

TEST(WrapInConst, EmptyCodeStillBindsTheRuntime) {
  TokenStream out = wrap_in_const(nullopt, TokenStream());
  expect_same_tokens(
      out, lex(std::string(kHead) +
               "#[allow(unused_extern_crates, clippy::useless_attribute)]"
               "extern crate brelk as _brelk;"
               "_brelk::__require_brelk_not_brelk_core!();"
               "};"));
}

}  // namespace
}  // namespace brelk
