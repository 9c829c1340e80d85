// Names and the serialize/deserialize/alias triple.
#include "internals/name.h"

#include <gtest/gtest.h>

#include "syntax/vec.h"

namespace brelk::internals {
namespace {

// Checks how names compare, how they are built from identifiers and string literals, and how the
// serialize name, deserialize name and alias set follow from attributes and rename rules. The
// `MultiName` tests build a value with `from_attrs`, in some cases apply rules to it, and read the
// result through the accessors. Spans are checked beside the texts because name equality ignores
// them. `texts` drops the spans but keeps the set's order, so alias order can be compared as plain
// strings.
Vec<std::string> texts(const FlatSet<Name>& names) {
  Vec<std::string> out;
  for (const auto& n : names) out.push_back(n.value);
  return out;
}

TEST(Name, ComparesByTextOnly) {
  Name a{"x", 1}, b{"x", 2}, c{"y", 1};
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  EXPECT_LT(a, c);
  // `a` and `b` have equal text, so `b` is dropped as a duplicate and two of the three names
  // remain.
  FlatSet<Name> set{a, b, c};
  EXPECT_EQ(set.size(), 2u);
  EXPECT_EQ(set.begin()->span, 1u);  // the first inserted stays
}

TEST(Name, FromIdentAndLiteral) {
  Name from_ident = Name::from(syntax::Ident{"field", 4});
  EXPECT_EQ(from_ident.value, "field");
  EXPECT_EQ(from_ident.span, 4u);
  // The token holds the literal as written, quotes and backslash included; the value read from it
  // is three characters with a real tab in the middle.
  auto lit = syntax::lit_str_of(syntax::Token::literal("\"a\\tb\"", 9));
  ASSERT_TRUE(lit);
  Name from_lit = Name::from(*lit);
  EXPECT_EQ(from_lit.value, "a\tb");
  EXPECT_EQ(from_lit.span, 9u);
  // In generated code: a string literal with the name's span.
  syntax::Token tok = from_lit.to_token();
  EXPECT_TRUE(tok.is_literal());
  EXPECT_EQ(tok.span, 9u);
  EXPECT_EQ(syntax::lit_str_of(tok)->value, "a\tb");
}

TEST(MultiName, DefaultsToTheIdentifierWithoutAliases) {
  Name ident{"my_field", 3};
  MultiName name = MultiName::from_attrs(ident, nullopt, nullopt, nullptr);
  EXPECT_EQ(name.serialize_name().value, "my_field");
  EXPECT_EQ(name.deserialize_name().value, "my_field");
  EXPECT_FALSE(name.serialize_explicit());
  EXPECT_FALSE(name.deserialize_explicit());
  EXPECT_TRUE(name.deserialize_aliases().empty());
}

TEST(MultiName, AliasesAreOrderedByTextAndCollapse) {
  Vec<Name> aliases{{"zeta", 1}, {"alpha", 2}, {"zeta", 3}};
  MultiName name = MultiName::from_attrs({"f", 0}, nullopt, Name{"d", 5}, &aliases);
  // The explicit deserialize name `d` is not among the aliases at this point, as no rename rule
  // has run yet.
  EXPECT_EQ(texts(name.deserialize_aliases()), (Vec<std::string>{"alpha", "zeta"}));
  EXPECT_TRUE(name.deserialize_explicit());
  EXPECT_EQ(name.deserialize_name().span, 5u);
}

TEST(MultiName, RulesApplyOnlyToSidesNotRenamed) {
  // `rename(serialize = "a")` under UPPERCASE: serialize stays `a`, the
  // deserialize side is converted, and becomes the only alias.
  Vec<Name> none;
  MultiName field = MultiName::from_attrs({"user_id", 7}, Name{"a", 8}, nullopt, &none);
  field.rename_field_by_rules({RenameRule::UpperCase, RenameRule::UpperCase});
  EXPECT_EQ(field.serialize_name().value, "a");
  EXPECT_EQ(field.deserialize_name().value, "USER_ID");
  EXPECT_EQ(field.deserialize_name().span, 7u);  // the span stays
  EXPECT_EQ(texts(field.deserialize_aliases()), (Vec<std::string>{"USER_ID"}));

  // Variants convert with the variant form of the rule, per direction.
  Vec<Name> aliases{{"x", 1}};
  MultiName variant = MultiName::from_attrs({"MyVar", 2}, nullopt, nullopt, &aliases);
  variant.rename_variant_by_rules({RenameRule::SnakeCase, RenameRule::KebabCase});
  EXPECT_EQ(variant.serialize_name().value, "my_var");
  EXPECT_EQ(variant.deserialize_name().value, "my-var");
  // The converted deserialize name `my-var` joins the set and sorts before `x`; the serialize form
  // `my_var` does not enter it.
  EXPECT_EQ(texts(variant.deserialize_aliases()), (Vec<std::string>{"my-var", "x"}));
}

}  // namespace
}  // namespace brelk::internals
