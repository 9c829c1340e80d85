// Writing fragments into expression, statement and match-arm positions.
#include "fragment.h"

#include <gtest/gtest.h>

#include "syntax/lexer.h"
#include "syntax/print.h"
#include "syntax/quote.h"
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
    // The parameter type picks the const overload of each wrapper, which would otherwise be
    // ambiguous between copying and moving. It also lets one fragment serve several cases.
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
    // The expected text is lexed and printed too, so only tokens matter and not how the printer
    // spaces them.
    EXPECT_EQ(str(c.wrap(*c.fragment)), str(lex(c.expected))) << c.expected;
  }
}

// Covers what the wrappers' test does not: appending to a stream that already has tokens, and the
// overload of `append_match` for temporaries.
TEST(Fragment, AppendingMatchesTheWrappers) {
  Fragment block = Fragment::block(lex("a; b"));
  syntax::TokenStream out = lex("x =>");
  // A named fragment selects the copying overload; the temporary passed further down selects the
  // moving one.
  append_match(block, out);
  // One brace group, no comma after it, with the call-site span.
  // `x`, `=`, `>`, then the group: open, `a ; b`, close.
  ASSERT_EQ(out.size(), 3u + 1u + 3u + 1u);
  // The stream is flat, so the total is 8 tokens: the group opens at index 3, after `x`, `=` and
  // `>`, and its close is the last token, at index 7.
  EXPECT_TRUE(out[3].is_open(syntax::Delimiter::Brace));
  EXPECT_EQ(out[3].span, syntax::kCallSite);
  EXPECT_TRUE(out[out.size() - 1].is_close());

  syntax::TokenStream arm;
  append_match(Fragment::expression(lex("y")), arm);
  append_expr(Fragment::expression(lex("z")), arm);
  append_stmts(Fragment::block(lex("w;")), arm);
  // Each call adds to what is there: `y` gets its arm comma, `z` stays bare, and the statements of
  // the block come without braces.
  EXPECT_EQ(str(arm), str(lex("y, z w;")));
}

TEST(CachedLiterals, SameTextsAsTheEscapingFunctionsWithTheSpanGiven) {
  struct Case {
    std::string_view value;
    const char* bytes;  // the byte string literal
  };
  // The values cover the branches of the byte escaper: plain ASCII, simple escapes and hex
  // escapes. The NUL case gives its length, since a view made from the pointer alone would stop
  // before that byte. The accented letter is two bytes in UTF-8, and each gets its own `\x`
  // escape.
  const Case cases[] = {
      {"", "b\"\""},
      {"plain_name", "b\"plain_name\""},
      {"quote\"d", "b\"quote\\\"d\""},
      {"back\\slash", "b\"back\\\\slash\""},
      {"tab\tnl\ncr\r", "b\"tab\\tnl\\ncr\\r\""},
      {std::string_view("nul\0", 4), "b\"nul\\0\""},
      {"caf\xc3\xa9", "b\"caf\\xc3\\xa9\""},
      {"del\x7f", "b\"del\\x7f\""},
  };
  for (const Case& c : cases) {
    // Twice with other spans: the second answer comes from the cache.
    for (syntax::SpanId span : {syntax::SpanId{7}, syntax::SpanId{9}}) {
      const syntax::Token lit = cached_str_literal(c.value, span);
      EXPECT_TRUE(lit.is_literal());
      // Compared with a fresh, uncached escape, so a wrong entry in the cache shows up on the
      // second span as well.
      EXPECT_EQ(lit.text, syntax::str_literal(c.value).text) << c.bytes;
      EXPECT_EQ(lit.span, span);
      const syntax::Token bytes = cached_byte_str_literal(c.value, span);
      EXPECT_TRUE(bytes.is_literal());
      EXPECT_EQ(bytes.text.view(), c.bytes);
      EXPECT_EQ(bytes.span, span);
    }
  }
  // The two caches are apart: a value's string literal is not its bytes.
  EXPECT_NE(cached_str_literal("x", 0).text, cached_byte_str_literal("x", 0).text);
}

TEST(FixedQuote, ExpandsOnceAndGivesTheTemplatesTokens) {
  const syntax::TokenStream* first = nullptr;
  for (int round = 0; round < 2; ++round) {
    // The literal stands once inside the loop, so both rounds pass the same address and length,
    // which is what the table looks up. Equal text written elsewhere might have another address.
    const syntax::TokenStream& fixed = fixed_quote("a::b(&mut c)?; d => e");
    if (first == nullptr) first = &fixed;
    EXPECT_EQ(&fixed, first);  // the same expansion every time
    // Expanded afresh each round, to show that the kept stream still equals a direct expansion.
    const syntax::TokenStream expected = syntax::quote("a::b(&mut c)?; d => e");
    ASSERT_EQ(fixed.size(), expected.size());
    for (std::size_t i = 0; i < fixed.size(); ++i) {
      EXPECT_EQ(fixed[i].kind, expected[i].kind) << i;
      EXPECT_EQ(fixed[i].joint, expected[i].joint) << i;
      EXPECT_EQ(fixed[i].span, expected[i].span) << i;
    }
    EXPECT_EQ(str(fixed), str(expected));
  }
  // The spanned form matches quote_spanned token for token, groups included.
  const syntax::TokenStream spanned = fixed_quote_spanned(5, "x::y(z) { w }");
  const syntax::TokenStream expected = syntax::quote_spanned(5, "x::y(z) { w }");
  ASSERT_EQ(spanned.size(), expected.size());
  for (std::size_t i = 0; i < spanned.size(); ++i) {
    // Holds for the parentheses and braces too, not just for the tokens between them.
    EXPECT_EQ(spanned[i].span, 5u) << i;
    EXPECT_EQ(spanned[i].kind, expected[i].kind) << i;
    EXPECT_EQ(spanned[i].joint, expected[i].joint) << i;
  }
  EXPECT_EQ(str(spanned), str(expected));
  // respanned copies: its input keeps its spans.
  const syntax::TokenStream source = lex("p q", 3);
  const syntax::TokenStream moved = respanned(source, 4);
  // This matters because `fixed_quote_spanned` passes in a stream that other callers share.
  EXPECT_EQ(source[0].span, 3u);
  EXPECT_EQ(moved[0].span, 4u);
  EXPECT_EQ(moved[1].span, 4u);
}

}  // namespace
}  // namespace brelk
