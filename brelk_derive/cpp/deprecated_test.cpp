/*
 * Runs small items through the lexer and parser and checks whether code generated for them must
 * allow deprecated names. A table compares the yes-or-no decision with the presence of the
 * attribute, so the two functions cannot drift apart. Separate tests look at the tokens of the
 * attribute and at which attribute list is read.
 */
#include "deprecated.h"

#include <gtest/gtest.h>

#include "syntax/lexer.h"

namespace brelk {
namespace {

// On failure it records the error and returns an empty item, so the table can go on to its next
// row. Parsing is tried only when lexing gave tokens.
syntax::DeriveInput parse(const std::string& src) {
  syntax::Error error;
  auto ts = syntax::lex_str(src, syntax::kCallSite, &error);
  EXPECT_TRUE(ts) << src;
  auto item = ts ? syntax::parse_derive_input(*ts, &error) : nullopt;
  EXPECT_TRUE(item) << src << ": " << (error.empty() ? "" : error.first_message());
  return item ? *item : syntax::DeriveInput();
}

struct Case {
  const char* item;
  bool allow;
};

TEST(Deprecated, ScanTable) {
  const Case cases[] = {
      {"struct S;", false},
      {"#[deprecated] struct S;", true},
      {"#[deprecated(note = \"old\")] struct S;", true},
      {"#[deprecated = \"old\"] struct S;", true},
      {"#[allow(deprecated)] struct S;", true},
      {"#[allow(unused, deprecated)] struct S;", true},
      {"#[allow(dead_code)] #[allow(deprecated,)] struct S;", true},
      // A path entry that is not the single identifier goes on scanning.
      {"#[allow(clippy::all, deprecated)] struct S;", true},
      {"#[allow(clippy::deprecated)] struct S;", false},
      {"#[allow(::deprecated)] struct S;", false},
      // An entry with a value or its own list ends the scan of that attribute.
      {"#[allow(unused = \"x\", deprecated)] struct S;", false},
      {"#[allow(unused(x), deprecated)] struct S;", false},
      {"#[allow(unused = \"x\", deprecated)] #[allow(deprecated)] struct S;", true},
      // Not an allow list at all.
      {"#[allow] struct S;", false},
      {"#[allow = \"deprecated\"] struct S;", false},
      {"#[warn(deprecated)] struct S;", false},
      {"#[doc = \"deprecated\"] struct S;", false},
      {"#[brelk(deprecated)] struct S;", false},
      // Variants count for enums, fields never.
      {"enum E { A, #[deprecated] B }", true},
      {"enum E { #[allow(deprecated)] A(u8) }", true},
      {"enum E { A { #[deprecated] x: u8 } }", false},
      {"struct S { #[deprecated] a: u8 }", false},
      {"struct S(#[deprecated] u8);", false},
      {"union U { #[deprecated] a: u8 }", false},
      {"#[deprecated] union U { a: u8 }", true},
  };
  // The same expected value is used for both calls, because the attribute must be produced exactly
  // when the decision is yes.
  for (const Case& c : cases) {
    syntax::DeriveInput item = parse(c.item);
    EXPECT_EQ(should_allow_deprecated(item), c.allow) << c.item;
    EXPECT_EQ(allow_deprecated(item).has_value(), c.allow) << c.item;
  }
}

TEST(Deprecated, AllowanceIsTheAllowAttribute) {
  auto tokens = allow_deprecated(parse("#[deprecated] struct S;"));
  ASSERT_TRUE(tokens);
  const auto& t = tokens->tokens;
  // Opening and closing delimiters are separate tokens, hence seven. The two closers are checked
  // only through this count.
  ASSERT_EQ(t.size(), 7u);  // # [ allow ( deprecated ) ]
  EXPECT_TRUE(t[0].is_punct('#'));
  EXPECT_TRUE(t[1].is_open(syntax::Delimiter::Bracket));
  EXPECT_TRUE(t[2].is_ident("allow"));
  EXPECT_TRUE(t[3].is_open(syntax::Delimiter::Parenthesis));
  EXPECT_TRUE(t[4].is_ident("deprecated"));
}

// The enum's own list is empty here although its variant is deprecated, which is why
// `should_allow_deprecated` has to walk the variants itself. An empty list gives false.
TEST(Deprecated, ContainsDeprecatedReadsOnlyTheGivenList) {
  syntax::DeriveInput item = parse("enum E { #[deprecated] A }");
  EXPECT_FALSE(contains_deprecated(item.attrs));
  EXPECT_TRUE(contains_deprecated(item.variants.items.at(0).attrs));
  EXPECT_FALSE(contains_deprecated({}));
}

}  // namespace
}  // namespace brelk
