// Writing fragments into expression, statement and match-arm positions.
#include "fragment.h"

#include <gtest/gtest.h>

#include "syntax/lexer.h"
#include "syntax/print.h"
#include "testing/test_support.h"

namespace brelk {
namespace {

using testing::lex;

std::string str(const syntax::TokenStream& ts) { return syntax::to_string(ts); }

TEST(Fragment, EachWrapperWritesEachForm) {
  Fragment expr = Fragment::expression(lex("f(x)"));
  Fragment block = Fragment::block(lex("let a = 1; a"));
  struct Case {
    const Fragment* fragment;
    syntax::TokenStream (*wrap)(const Fragment&);
    const char* expected;
  };
  const Case cases[] = {
      {&expr, Expr, "f(x)"},
      {&expr, Stmts, "f(x)"},
      {&expr, Match, "f(x) ,"},
      {&block, Expr, "{ let a = 1; a }"},
      {&block, Stmts, "let a = 1; a"},
      {&block, Match, "{ let a = 1; a }"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(str(c.wrap(*c.fragment)), str(lex(c.expected))) << c.expected;
  }
}

TEST(Fragment, AppendingMatchesTheWrappers) {
  Fragment block = Fragment::block(lex("a; b"));
  syntax::TokenStream out = lex("x =>");
  append_match(block, out);
  // One brace group, no comma after it, with the call-site span.
  // `x`, `=`, `>`, then the group: open, `a ; b`, close.
  ASSERT_EQ(out.size(), 3u + 1u + 3u + 1u);
  EXPECT_TRUE(out[3].is_open(syntax::Delimiter::Brace));
  EXPECT_EQ(out[3].span, syntax::kCallSite);
  EXPECT_TRUE(out[out.size() - 1].is_close());

  syntax::TokenStream arm;
  append_match(Fragment::expression(lex("y")), arm);
  append_expr(Fragment::expression(lex("z")), arm);
  append_stmts(Fragment::block(lex("w;")), arm);
  EXPECT_EQ(str(arm), str(lex("y, z w;")));
}

}  // namespace
}  // namespace brelk
