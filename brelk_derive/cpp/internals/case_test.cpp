// Rename rules: parsing the rule strings and converting variant and field names.
#include "internals/case.h"

#include <gtest/gtest.h>

#include <string>

#include "syntax/vec.h"

namespace brelk::internals {
namespace {

// Pins down the rename rules: which strings parse, what the error says, how variant and field
// names are converted, what happens to letters beyond ASCII, and how two rules merge. The
// conversion checks are table driven and print the rule and the input on failure. The tests share
// no state, so they can run in any order.
TEST(RenameRule, FromStrMatchesExactlyTheEightStrings) {
  const Vec<std::pair<std::string, RenameRule>> table = {
      {"lowercase", RenameRule::LowerCase},
      {"UPPERCASE", RenameRule::UpperCase},
      {"PascalCase", RenameRule::PascalCase},
      {"camelCase", RenameRule::CamelCase},
      {"snake_case", RenameRule::SnakeCase},
      {"SCREAMING_SNAKE_CASE", RenameRule::ScreamingSnakeCase},
      {"kebab-case", RenameRule::KebabCase},
      {"SCREAMING-KEBAB-CASE", RenameRule::ScreamingKebabCase},
  };
  for (const auto& [text, rule] : table) {
    auto parsed = RenameRule::from_str(text);
    // ASSERT leaves the test here, before an empty result could be dereferenced below.
    ASSERT_TRUE(parsed.has_value()) << text;
    EXPECT_EQ(*parsed, rule) << text;
    // Checks the round trip, so a spelling changed in only one of from_str and as_str fails.
    EXPECT_EQ(parsed->as_str(), text);
  }
  // Near misses: "none" and "None" show that no string selects None, and the last three differ
  // from a real rule only by case or a trailing space.
  for (const char* bad : {"", "none", "None", "Snake_Case", "snake_case ", "camelcase"}) {
    // A new error for each string, so the text compared below cannot be left over from the
    // previous one.
    ParseError error;
    EXPECT_FALSE(RenameRule::from_str(bad, &error).has_value()) << bad;
    EXPECT_EQ(error.unknown, bad);
  }
}

TEST(RenameRule, ParseErrorMessageQuotesTheValueAndListsEveryRule) {
  ParseError error;
  ASSERT_FALSE(RenameRule::from_str("Snake_Case", &error));
  EXPECT_EQ(error.message(),
            "unknown rename rule `rename_all = \"Snake_Case\"`, expected one of \"lowercase\", "
            "\"UPPERCASE\", \"PascalCase\", \"camelCase\", \"snake_case\", "
            "\"SCREAMING_SNAKE_CASE\", \"kebab-case\", \"SCREAMING-KEBAB-CASE\"");
  // Quotes and backslashes in the unknown value are escaped.
  ParseError odd{"a\"b\\c"};
  // The five characters a"b\c must appear in the message as a\"b\\c; the literal here escapes that
  // form once more for C++. Only the prefix is compared because the list of rules is covered
  // above.
  const std::string prefix = "unknown rename rule `rename_all = \"a\\\"b\\\\c\"`, expected";
  EXPECT_EQ(odd.message().substr(0, prefix.size()), prefix);
}

// One table row: a rule with an input and expected output for both kinds of name. Both halves are
// checked for each row, so a row aimed at one kind carries a simple value such as "V" or "a" in
// the other.
struct Conversion {
  RenameRule rule;
  const char* variant_in;
  const char* variant_out;
  const char* field_in;
  const char* field_out;
};

TEST(RenameRule, ConvertsVariantsAndFields) {
  // The IOError rows run through every rule and show that each capital starts a word, giving
  // i_o_error and not io_error. The CamelCase rows for "__" and "" expect empty output, where
  // there is no first character to lower.
  const Vec<Conversion> table = {
      {RenameRule::None, "IOError", "IOError", "user_id", "user_id"},
      {RenameRule::LowerCase, "IOError", "ioerror", "user_id", "user_id"},
      {RenameRule::UpperCase, "IOError", "IOERROR", "user_id", "USER_ID"},
      {RenameRule::PascalCase, "IOError", "IOError", "user_id", "UserId"},
      {RenameRule::CamelCase, "IOError", "iOError", "user_id", "userId"},
      {RenameRule::SnakeCase, "IOError", "i_o_error", "user_id", "user_id"},
      {RenameRule::ScreamingSnakeCase, "IOError", "I_O_ERROR", "user_id", "USER_ID"},
      {RenameRule::KebabCase, "IOError", "i-o-error", "user_id", "user-id"},
      {RenameRule::ScreamingKebabCase, "IOError", "I-O-ERROR", "user_id", "USER-ID"},
      // Leading, doubled and trailing underscores vanish in PascalCase;
      // digits do not start a new word.
      {RenameRule::PascalCase, "V", "V", "__foo__bar_", "FooBar"},
      {RenameRule::PascalCase, "V", "V", "foo2bar", "Foo2bar"},
      // A name that is only underscores has an empty PascalCase form.
      {RenameRule::CamelCase, "A", "a", "__", ""},
      {RenameRule::CamelCase, "", "", "", ""},
      {RenameRule::SnakeCase, "VeryTasty", "very_tasty", "a", "a"},
      {RenameRule::KebabCase, "A", "a", "a_b_c", "a-b-c"},
  };
  for (const auto& c : table) {
    EXPECT_EQ(c.rule.apply_to_variant(c.variant_in), c.variant_out)
        << c.rule.as_str() << " " << c.variant_in;
    EXPECT_EQ(c.rule.apply_to_field(c.field_in), c.field_out)
        << c.rule.as_str() << " " << c.field_in;
  }
}

TEST(RenameRule, NonAsciiCharactersKeepTheirCase) {
  // Snake conversion: an uppercase letter beyond ASCII still starts a word
  // (except at position 0), but is not lowered.
  EXPECT_EQ(RenameRule(RenameRule::SnakeCase).apply_to_variant("Über"), "Über");
  // Ü gets an underscore because it is uppercase and not at the start, yet stays Ü, while the
  // ASCII F is lowered.
  EXPECT_EQ(RenameRule(RenameRule::SnakeCase).apply_to_variant("FooÜber"), "foo_Über");
  EXPECT_EQ(RenameRule(RenameRule::SnakeCase).apply_to_variant("AΣB"), "a_Σ_b");
  // A lowercase ü starts no word, so no underscore appears.
  EXPECT_EQ(RenameRule(RenameRule::SnakeCase).apply_to_variant("Aüb"), "aüb");
  EXPECT_EQ(RenameRule(RenameRule::ScreamingSnakeCase).apply_to_variant("AéB"), "Aé_B");
  EXPECT_EQ(RenameRule(RenameRule::UpperCase).apply_to_field("é_a"), "é_A");
  // camelCase lowers the whole first character only when it is ASCII.
  EXPECT_EQ(RenameRule(RenameRule::CamelCase).apply_to_variant("ÉtéX"), "ÉtéX");
  // The underscore goes and x becomes X, but the leading é stays as it is.
  EXPECT_EQ(RenameRule(RenameRule::CamelCase).apply_to_field("é_x"), "éX");
}

TEST(RenameRule, OrPrefersTheFirstUnlessNone) {
  // Relies on the default constructor giving None.
  RenameRule none;
  RenameRule snake = RenameRule::SnakeCase;
  RenameRule camel = RenameRule::CamelCase;
  EXPECT_EQ(none.or_(snake), snake);
  EXPECT_EQ(camel.or_(snake), camel);
  EXPECT_EQ(none.or_(none), none);

  // Each direction is merged by itself: serialize is None here and takes UpperCase from the
  // container, while deserialize keeps KebabCase over the container's LowerCase.
  RenameAllRules variant{RenameRule::None, RenameRule::KebabCase};
  RenameAllRules container{RenameRule::UpperCase, RenameRule::LowerCase};
  RenameAllRules merged = variant.or_(container);
  EXPECT_EQ(merged.serialize, RenameRule::UpperCase);
  EXPECT_EQ(merged.deserialize, RenameRule::KebabCase);
}

}  // namespace
}  // namespace brelk::internals
