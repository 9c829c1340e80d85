/*
 * Checks the two printers against lexed and hand-built token streams. Literal expectations pin
 * `to_string`'s one-line form and `pretty`'s layout. Round trips print with `pretty`, lex the text
 * again and compare tokens, so a missing blank that fuses two tokens, or an added one that splits
 * an operator, fails. Streams built token by token cover neighbours that source text cannot place
 * side by side.
 */
#include "syntax/print.h"

#include <gtest/gtest.h>

#include "syntax/lexer.h"
#include "testing/test_support.h"
#include "tools/pretty.h"

namespace brelk::syntax {
namespace {

using testing::lex;

// Kinds, texts and spacing of every token: what re-lexing must preserve.
std::string dump(const TokenStream& ts) {
  std::string out;
  for (const Token& t : ts.tokens) {
    out += std::to_string(static_cast<int>(t.kind)) + std::to_string(static_cast<int>(t.delim));
    // Jointness is part of the comparison: the first bar of `||` dumps as `|j`, but that of `| |`
    // as `|a`, so gluing or splitting operators shows up.
    if (t.kind == TokenKind::Punct) out += std::string(1, t.ch) + (t.joint ? "j" : "a");
    out += t.text + " ";
  }
  return out;
}

TEST(ToString, CanonicalOneLineForm) {
  struct Case {
    const char* src;
    const char* expected;
  };
  // In `a::b` the first colon is joint, so the second follows without a blank; the second is not,
  // so `b` gets one.
  const Case cases[] = {
      {"a::b", "a :: b"},
      {"f(a, b)", "f ( a , b )"},
      {"f()", "f ()"},
      {"x => y", "x => y"},
      {"&'a T", "& 'a T"},
      {"Vec<Vec<T>>", "Vec < Vec < T >>"},
      {"#[doc = \"x\"]", "# [ doc = \"x\" ]"},
      {"{ a; }", "{ a ; }"},
      {"r#type 1u8 b'x'", "r#type 1u8 b'x'"},
  };
  for (const auto& c : cases) EXPECT_EQ(to_string(lex(c.src)), c.expected) << c.src;
}

TEST(ToString, InvisibleGroupsPrintTheirContents) {
  TokenStream inner = lex("u8");
  TokenStream ts;
  ts.punct('&');
  ts.group(Delimiter::None, inner);
  // An empty invisible group must leave no trace, not even a trailing blank.
  ts.group(Delimiter::None, TokenStream());
  EXPECT_EQ(to_string(ts), "& u8");
  EXPECT_EQ(pretty(ts), "&u8\n");
}

TEST(Pretty, ReadableLayout) {
  const char* src =
      "#[derive(Debug)] pub struct S<'a, T: Clone> { #[brelk(rename = \"x\")] a: &'a T, b: Vec<u8>, }"
      " impl<'a, T> S<'a, T> where T: Clone { fn new(a: &'a T) -> Self { let v = -1; let c = |a, b| a | b; if !v.is_empty() "
      "{ f(v, *a); } else { g::<T>(&mut v)?; } Self { a, b: vec![] } } }";
  // The source has no line breaks, so each one here comes from `pretty`. Bars around closure
  // parameters hug them, while the binary `|` is spaced.
  const char* expected =
      "#[derive(Debug)]\n"
      "pub struct S<'a, T: Clone> {\n"
      "    #[brelk(rename = \"x\")]\n"
      "    a: &'a T,\n"
      "    b: Vec<u8>,\n"
      "}\n"
      "impl<'a, T> S<'a, T> where T: Clone {\n"
      "    fn new(a: &'a T) -> Self {\n"
      "        let v = -1;\n"
      "        let c = |a, b| a | b;\n"
      "        if !v.is_empty() {\n"
      "            f(v, *a);\n"
      "        } else {\n"
      "            g::<T>(&mut v)?;\n"
      "        }\n"
      "        Self {\n"
      "            a,\n"
      "            b: vec![]\n"
      "        }\n"
      "    }\n"
      "}\n";
  EXPECT_EQ(pretty(lex(src)), expected);
}

TEST(Pretty, RelexesToTheSameTokens) {
  const char* sources[] = {
      "a::b::<T>::c(x)",
      "x: ::std::u8",
      "a = !b; c != d; e &&f; &&g",
      "match x { 1..=2 => {} _ => 0.5, }",
      "x.0.1 + y.0 .max(1.) + 1.0 - 2 .. 3",
      "r #x b 'a' 'b: 'c",
      "a / /b / *c",
      "$x #![inner] /// doc\n struct S;",
      "f(1u8 .. 2)",
      "|x| x + 1; | |",
      "x < -y; a - > b",
      "<'a> & 'a",
  };
  for (const char* src : sources) {
    TokenStream ts = lex(src);
    std::string text = pretty(ts);
    Opt<TokenStream> again = lex_str(text, kCallSite, nullptr);
    // Stops the test here on failure, since the next line dereferences the result.
    ASSERT_TRUE(again.has_value()) << src << "\n" << text;
    EXPECT_EQ(dump(*again), dump(ts)) << src << "\n" << text;
  }
}

TEST(Pretty, GeneratedTokensDoNotMergeOnRelex) {
  // Streams a template or a generator can build but source cannot spell
  // adjacently: the printer must separate them.
  TokenStream ts;
  ts.literal("1");
  ts.punct('.');
  ts.ident("f");
  ts.literal("1.");
  ts.punct('.');
  // Printed without blanks, `r`, `#`, `x` would lex as one raw identifier, and `b` with `'c'` as a
  // byte literal.
  ts.ident("r");
  ts.punct('#');
  ts.ident("x");
  ts.ident("b");
  ts.literal("'c'");
  // Joint, yet it needs a blank before `*`, or the pair would open a comment.
  ts.punct('/', true);
  ts.punct('*');
  ts.ident("y");
  std::string text = pretty(ts);
  Opt<TokenStream> again = lex_str(text, kCallSite, nullptr);
  ASSERT_TRUE(again.has_value()) << text;
  ASSERT_EQ(again->size(), ts.size()) << text;
  // Joint flags are not compared: the blank between `/` and `*` makes the relexed `/` non-joint.
  for (std::size_t i = 0; i < ts.size(); ++i) {
    EXPECT_EQ((*again)[i].kind, ts[i].kind) << text;
    EXPECT_EQ((*again)[i].text, ts[i].text) << text;
    EXPECT_EQ((*again)[i].ch, ts[i].ch) << text;
  }
}

}  // namespace
}  // namespace brelk::syntax
