// The semantic checks: every message at its span, the order, the transparent mark.
#include "internals/check.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

#include "syntax/lexer.h"
#include "syntax/parse.h"
#include "syntax/vec.h"
#include "testing/test_support.h"

namespace brelk::internals {
namespace {

using testing::build_container;
using testing::BuiltContainer;
using testing::Messages;

using testing::kItem;
using testing::with_item;

// One row per source snippet. Each entry of `messages` pairs the source text that the error should
// span with the error's text, so a row pins down both place and wording. An empty list means that
// the snippet must be accepted without a message.
struct CheckCase {
  const char* name;
  const char* source;
  Messages messages;  // kItem stands for the whole source
  // Rows leave this at Serialize unless the outcome depends on the direction;
  // `default_deserialize` is the row that sets it.
  DeriveKind derive = DeriveKind::Serialize;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// `CheckCase`. Without it a failing row would be shown as a dump of the struct's bytes instead of
// its name.
void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }

// One fixture serves all the suites of `CheckCase` rows below. Each instantiation adds its own
// prefix to the test names, and that prefix must stay unique for this fixture.
class Checks : public ::testing::TestWithParam<CheckCase> {};

// Runs the snippet through `build_container` and compares the complete list of messages, so an
// additional, missing or reordered message fails the row just as a wrong text does.
TEST_P(Checks, MessagesAtTheirSpans) {
  const CheckCase& c = GetParam();
  BuiltContainer b = build_container(c.source, c.derive);
  // A container is expected even for rows full of errors, because the checks record what they find
  // and carry on instead of giving up on the item.
  ASSERT_TRUE(b.cont.has_value());
  // Rows write `kItem` for errors that cover the whole item; it has to be replaced by the row's
  // own source before the comparison, since the collected messages carry real source text.
  Messages expected = with_item(c.messages, c.source);
  EXPECT_EQ(b.messages, expected) << c.source;
}

// Shared by two errors of one row: the number is the position of the first field with a default,
// so it stays 0 for each later field that is reported.
const std::string kTupleDefault0 =
    "field must have #[brelk(default)] because previous field 0 has #[brelk(default)]";
const std::string kOtherLast = "#[brelk(other)] must be on the last variant";

// Once a tuple field has a default, later fields need one too. In the first row A (0) has it, so B
// and D are reported, while C is exempt because it is not deserialized. A default on the container
// covers B in the second row. In the third, A is skipped but still occupies position 0, which
// makes B field 1 in the message.
INSTANTIATE_TEST_SUITE_P(
    DefaultOnTuple, Checks,
    ::testing::Values(
        CheckCase{"later_fields_need_default",
                  "struct S(#[brelk(default)] A, B, #[brelk(skip_deserializing)] C, D);",
                  {{"B", kTupleDefault0}, {"D", kTupleDefault0}}},
        CheckCase{"container_default", "#[brelk(default)] struct S(#[brelk(default)] A, B);", {}},
        CheckCase{"skipped_fields_count_in_position",
                  "struct S(#[brelk(skip_deserializing)] A, #[brelk(default)] B, Vec<C>);",
                  {{"Vec<C>",
                    "field must have #[brelk(default)] because previous field 1 has "
                    "#[brelk(default)]"}}},
        CheckCase{
            "named_fields_are_not_checked", "struct S { #[brelk(default)] a: A, b: B }", {}}));

// The error needs both halves: generic arguments in the remote path and generic parameters on the
// struct. `Other<T>` on `S<T>` fails, but `m::Other<u8>` on a plain `S` passes. The span is the
// string literal with its quotes, not the item.
INSTANTIATE_TEST_SUITE_P(
    RemoteGeneric, Checks,
    ::testing::Values(
        CheckCase{"generic_args",
                  "#[brelk(remote = \"Other<T>\")] struct S<T> { a: T }",
                  {{"\"Other<T>\"", "remove generic parameters from this path"}}},
        CheckCase{"no_args", "#[brelk(remote = \"Other\")] struct S<T> { a: T }", {}},
        CheckCase{"no_generics", "#[brelk(remote = \"m::Other<u8>\")] struct S { a: u8 }", {}}));

// The enum snippet has no `remote` either, yet only the enum message is expected, so the two
// complaints exclude each other and the enum one wins. Both span the whole item rather than the
// field with the getter.
INSTANTIATE_TEST_SUITE_P(
    Getter, Checks,
    ::testing::Values(
        CheckCase{"in_enum",
                  "enum E { A { #[brelk(getter = \"f\")] a: u8 } }",
                  {{kItem, "#[brelk(getter = \"...\")] is not allowed in an enum"}}},
        CheckCase{"without_remote",
                  "struct S { #[brelk(getter = \"f\")] a: u8 }",
                  {{kItem,
                    "#[brelk(getter = \"...\")] can only be used in structs that have "
                    "#[brelk(remote = \"...\")]"}}},
        CheckCase{"with_remote",
                  "#[brelk(remote = \"R\")] struct S { #[brelk(getter = \"f\")] a: u8 }",
                  {}}));

// The wording follows the shape of the field list, not the kind of item: one unnamed field is a
// newtype and two make a tuple, and variants of an enum get the same "structs" texts. Named fields
// may be flattened in structs and variants alike. The span is the whole field, from its attribute
// through `pub` to the type.
INSTANTIATE_TEST_SUITE_P(
    Flatten, Checks,
    ::testing::Values(
        CheckCase{"tuple_struct",
                  "struct S(#[brelk(flatten)] A, B);",
                  {{"#[brelk(flatten)] A", "#[brelk(flatten)] cannot be used on tuple structs"}}},
        CheckCase{
            "newtype_struct",
            "struct S(#[brelk(flatten)] pub A);",
            {{"#[brelk(flatten)] pub A", "#[brelk(flatten)] cannot be used on newtype structs"}}},
        CheckCase{"variants",
                  "enum E { T(#[brelk(flatten)] A, B), N(#[brelk(flatten)] A), S { "
                  "#[brelk(flatten)] a: A } }",
                  {{"#[brelk(flatten)] A", "#[brelk(flatten)] cannot be used on tuple structs"},
                   {"#[brelk(flatten)] A", "#[brelk(flatten)] cannot be used on newtype structs"}}},
        CheckCase{"named_struct", "struct S { #[brelk(flatten)] a: A }", {}}));

// A field identifier may end in a newtype variant that catches everything else, so `Other(String)`
// passes in last place and earlier gets the "last variant" message instead of the "unit variants"
// one. `A(u8, u8)` has two fields and is no catch-all. The `other` rows mostly break one rule at a
// time: A in `other_not_last` is a unit but comes first, while `B(u8)` in `other_not_unit` is last
// but carries data.
INSTANTIATE_TEST_SUITE_P(
    Identifier, Checks,
    ::testing::Values(
        CheckCase{"field_catch_all_last",
                  "#[brelk(field_identifier)] enum F { A, B, Other(String) }",
                  {}},
        CheckCase{"field_catch_all_not_last",
                  "#[brelk(field_identifier)] enum F { A, Other(String), B }",
                  {{"Other(String)", "`Other` must be the last variant"}}},
        CheckCase{"field_non_unit",
                  "#[brelk(field_identifier)] enum F { A(u8, u8), B { x: u8 }, C }",
                  {{"A(u8, u8)", "#[brelk(field_identifier)] may only contain unit variants"},
                   {"B { x: u8 }", "#[brelk(field_identifier)] may only contain unit variants"}}},
        CheckCase{"variant_non_unit",
                  "#[brelk(variant_identifier)] enum V { A(u8), B }",
                  {{"A(u8)", "#[brelk(variant_identifier)] may only contain unit variants"}}},
        CheckCase{
            "other_on_variant_identifier",
            "#[brelk(variant_identifier)] enum V { A, #[brelk(other)] B }",
            {{"#[brelk(other)] B", "#[brelk(other)] may not be used on a variant identifier"}}},
        CheckCase{"other_untagged",
                  "#[brelk(untagged)] enum E { A(u8), #[brelk(other)] B }",
                  {{"#[brelk(other)] B", "#[brelk(other)] cannot appear on untagged enum"}}},
        CheckCase{"other_not_last",
                  "enum E { #[brelk(other)] A, B(u8) }",
                  {{"#[brelk(other)] A", kOtherLast}}},
        CheckCase{"field_other_not_last",
                  "#[brelk(field_identifier)] enum F { #[brelk(other)] A, B }",
                  {{"#[brelk(other)] A", kOtherLast}}},
        CheckCase{"other_not_unit",
                  "enum E { A, #[brelk(other)] B(u8) }",
                  {{"#[brelk(other)] B(u8)", "#[brelk(other)] must be on a unit variant"}}},
        CheckCase{"other_last_unit", "enum E { A(u8), #[brelk(other)] B }", {}},
        CheckCase{"plain_enum_any_shapes", "enum E { A(u8), B { x: u8 }, C(u8, u8), D }", {}}));

// A `with` function for a variant clashes with skips on the same side, on the variant or on its
// fields. B has two offending fields and so yields two errors, both spanning the whole variant and
// told apart by #0 and #1. In D only x is reported, because y is skipped for serializing while the
// function is for deserializing. That row also runs under the Serialize derive, so both sides are
// checked whichever derive is built.
INSTANTIATE_TEST_SUITE_P(
    VariantSkipAttrs, Checks,
    ::testing::Values(
        CheckCase{"serialize_with",
                  "enum E { #[brelk(serialize_with = \"f\", skip_serializing)] A, "
                  "#[brelk(serialize_with = \"f\")] B(#[brelk(skip_serializing)] u8, "
                  "#[brelk(skip_serializing_if = \"p\")] u8), #[brelk(serialize_with = \"f\")] C { "
                  "#[brelk(skip_serializing)] x: u8 } }",
                  {{"#[brelk(serialize_with = \"f\", skip_serializing)] A",
                    "variant `A` cannot have both #[brelk(serialize_with)] and "
                    "#[brelk(skip_serializing)]"},
                   {"#[brelk(serialize_with = \"f\")] B(#[brelk(skip_serializing)] u8, "
                    "#[brelk(skip_serializing_if = \"p\")] u8)",
                    "variant `B` cannot have both #[brelk(serialize_with)] and a field #0 marked "
                    "with #[brelk(skip_serializing)]"},
                   {"#[brelk(serialize_with = \"f\")] B(#[brelk(skip_serializing)] u8, "
                    "#[brelk(skip_serializing_if = \"p\")] u8)",
                    "variant `B` cannot have both #[brelk(serialize_with)] and a field #1 marked "
                    "with #[brelk(skip_serializing_if)]"},
                   {"#[brelk(serialize_with = \"f\")] C { #[brelk(skip_serializing)] x: u8 }",
                    "variant `C` cannot have both #[brelk(serialize_with)] and a field `x` marked "
                    "with #[brelk(skip_serializing)]"}}},
        CheckCase{"deserialize_with",
                  "enum E { #[brelk(deserialize_with = \"g\", skip_deserializing)] A, "
                  "#[brelk(deserialize_with = \"g\")] D { #[brelk(skip_deserializing)] x: u8, "
                  "#[brelk(skip_serializing)] y: u8 } }",
                  {{"#[brelk(deserialize_with = \"g\", skip_deserializing)] A",
                    "variant `A` cannot have both #[brelk(deserialize_with)] and "
                    "#[brelk(skip_deserializing)]"},
                   {"#[brelk(deserialize_with = \"g\")] D { #[brelk(skip_deserializing)] x: u8, "
                    "#[brelk(skip_serializing)] y: u8 }",
                    "variant `D` cannot have both #[brelk(deserialize_with)] and a field `x` "
                    "marked with #[brelk(skip_deserializing)]"}}},
        CheckCase{
            "skips_without_with", "enum E { #[brelk(skip)] A, B(#[brelk(skip)] u8, u8) }", {}}));

// `type` is a Rust keyword, so the rows reach this name either by a rename or alias or through the
// raw identifier `r#type`.
const std::string kTagConflict = "variant field name `type` conflicts with internal tag";

// A field conflicts when a name it uses on a side that is not skipped equals the tag. In the alias
// row both V and W hold a conflicting field but a single message is expected, so the search ends
// at the first hit. Variants skipped on both sides or marked untagged are passed over, and without
// a `tag` there is nothing to compare.
INSTANTIATE_TEST_SUITE_P(
    InternalTag, Checks,
    ::testing::Values(
        CheckCase{"renamed_field",
                  "#[brelk(tag = \"type\")] enum E { V { #[brelk(rename = \"type\")] t: u8 } }",
                  {{kItem, kTagConflict}}},
        CheckCase{
            "skipped_field",
            "#[brelk(tag = \"type\")] enum E { V { #[brelk(rename = \"type\", skip)] t: u8 } }",
            {}},
        // Serializing skips it, but it is still read: its alias counts.
        CheckCase{"alias_only_first_reported",
                  "#[brelk(tag = \"type\")] enum E { V { #[brelk(skip_serializing, alias = "
                  "\"type\")] a: u8 }, W { r#type: u8 } }",
                  {{kItem, kTagConflict}}},
        CheckCase{"variant_skips_both_sides",
                  "#[brelk(tag = \"type\")] enum E { #[brelk(skip)] V { r#type: u8 } }",
                  {}},
        CheckCase{"untagged_variant",
                  "#[brelk(tag = \"type\")] enum E { #[brelk(untagged)] V { r#type: u8 } }",
                  {}},
        CheckCase{"external_tag_not_checked", "enum E { V { r#type: u8 } }", {}}));

// The tag and the content need different names; only their texts are compared, and the clash is
// reported once for the whole item.
INSTANTIATE_TEST_SUITE_P(
    AdjacentTag, Checks,
    ::testing::Values(
        CheckCase{"equal",
                  "#[brelk(tag = \"t\", content = \"t\")] enum E { A(u8) }",
                  {{kItem, "enum tags `t` for type and content conflict with each other"}}},
        CheckCase{"different", "#[brelk(tag = \"t\", content = \"c\")] enum E { A(u8) }", {}}));

// In `with_conversions` the first three messages come from the transparent check, and the fourth
// follows because the `from`/`try_from` check runs after it. `PhantomData` does not count as a
// candidate, so with A skipped no field is left. `S()` is not a unit struct, hence it gets the
// missing-field message. A default rules a field out for Deserialize only, which is why that row
// sets the derive and expects a different text.
INSTANTIATE_TEST_SUITE_P(
    Transparent, Checks,
    ::testing::Values(
        CheckCase{
            "with_conversions",
            "#[brelk(transparent, from = \"A\", try_from = \"B\", into = \"C\")] struct S { "
            "a: A }",
            {{kItem, "#[brelk(transparent)] is not allowed with #[brelk(from = \"...\")]"},
             {kItem, "#[brelk(transparent)] is not allowed with #[brelk(try_from = \"...\")]"},
             {kItem, "#[brelk(transparent)] is not allowed with #[brelk(into = \"...\")]"},
             {kItem,
              "#[brelk(from = \"...\")] and #[brelk(try_from = \"...\")] conflict "
              "with each other"}}},
        CheckCase{"enum",
                  "#[brelk(transparent)] enum E { A(u8) }",
                  {{kItem, "#[brelk(transparent)] is not allowed on an enum"}}},
        CheckCase{"unit_struct",
                  "#[brelk(transparent)] struct S;",
                  {{kItem, "#[brelk(transparent)] is not allowed on a unit struct"}}},
        CheckCase{
            "two_fields",
            "#[brelk(transparent)] struct S { a: A, b: B }",
            {{kItem,
              "#[brelk(transparent)] requires struct to have at most one transparent field"}}},
        CheckCase{
            "all_skipped_serialize",
            "#[brelk(transparent)] struct S(#[brelk(skip_serializing)] A, PhantomData<B>);",
            {{kItem, "#[brelk(transparent)] requires at least one field that is not skipped"}}},
        CheckCase{"default_deserialize",
                  "#[brelk(transparent)] struct S { #[brelk(default)] a: A }",
                  {{kItem,
                    "#[brelk(transparent)] requires at least one field that is neither "
                    "skipped nor has a default"}},
                  DeriveKind::Deserialize},
        CheckCase{
            "empty_tuple",
            "#[brelk(transparent)] struct S();",
            {{kItem, "#[brelk(transparent)] requires at least one field that is not skipped"}}}));

// Only `from` together with `try_from` is a conflict; `into` beside `from` is accepted, even for
// the same type.
INSTANTIATE_TEST_SUITE_P(
    FromAndTryFrom, Checks,
    ::testing::Values(CheckCase{"both",
                                "#[brelk(from = \"A\", try_from = \"B\")] struct S;",
                                {{kItem,
                                  "#[brelk(from = \"...\")] and #[brelk(try_from = \"...\")] "
                                  "conflict with each other"}}},
                      CheckCase{
                          "from_only", "#[brelk(from = \"A\", into = \"A\")] struct S;", {}}));

// Every check runs whatever the earlier ones found, in their fixed order.
TEST(Check, AllChecksRunInOrder) {
  // The snippet breaks five checks at once. The container attributes stand first in the source,
  // but their messages come last, so the expected order can only come from the order of the checks
  // and not from source positions.
  BuiltContainer b = build_container(
      "#[brelk(tag = \"t\", content = \"t\", from = \"A\", try_from = \"B\")] enum E { "
      "#[brelk(other)] A, B { #[brelk(getter = \"g\")] x: u8 }, C(#[brelk(flatten)] u8, u8) }",
      DeriveKind::Serialize);
  // Only the texts are compared here; the spans are covered by the rows above.
  Vec<std::string> texts;
  for (const auto& m : b.messages) texts.push_back(m.second);
  EXPECT_EQ(texts, (Vec<std::string>{
                       "#[brelk(getter = \"...\")] is not allowed in an enum",
                       "#[brelk(flatten)] cannot be used on tuple structs",
                       "#[brelk(other)] must be on the last variant",
                       "enum tags `t` for type and content conflict with each other",
                       "#[brelk(from = \"...\")] and #[brelk(try_from = \"...\")] conflict with "
                       "each other",
                   }));
}

// Which field gets the transparent mark: the tag is what the generators read.
struct MarkCase {
  const char* source;
  DeriveKind derive;
  int marked;  // index of the marked field, -1 for none
};

// A separate fixture is needed because these rows have another parameter type: they look at the
// resulting mark rather than at message texts.
class TransparentMark : public ::testing::TestWithParam<MarkCase> {};

TEST_P(TransparentMark, MarksTheOneForwardedField) {
  const MarkCase& c = GetParam();
  BuiltContainer b = build_container(c.source, c.derive);
  // Fatal on failure, since the next lines read the fields through `cont`.
  ASSERT_TRUE(b.cont.has_value());
  const auto& fields = b.cont->data.fields;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    // The index is cast to int so that -1 can be compared as it is. It equals no index, so such a
    // row demands that every field is unmarked; otherwise exactly the named field must carry the
    // mark.
    EXPECT_EQ(fields[i].attrs.transparent(), static_cast<int>(i) == c.marked)
        << c.source << " field " << i;
  }
  // Ties the two results together: a row with a mark must produce no message, and a row with -1
  // must produce at least one.
  EXPECT_EQ(b.messages.empty(), c.marked >= 0) << c.source;
}

// The same source appears under both derives where the direction matters. A field with a default
// is marked for Serialize (0) but not for Deserialize (-1). With A skipped for serializing, B (1)
// is the only candidate when serializing, whereas deserializing sees two candidates and marks
// neither. The marker type is recognised by its bare name and by its full path, before or after
// the real field.
INSTANTIATE_TEST_SUITE_P(
    Cases, TransparentMark,
    ::testing::Values(
        MarkCase{"#[brelk(transparent)] struct S { a: A, b: PhantomData<T> }",
                 DeriveKind::Serialize, 0},
        MarkCase{"#[brelk(transparent)] struct S { b: std::marker::PhantomData<T>, a: A }",
                 DeriveKind::Deserialize, 1},
        MarkCase{"#[brelk(transparent)] struct S { a: A, b: B }", DeriveKind::Serialize, -1},
        MarkCase{"#[brelk(transparent)] struct S { #[brelk(default)] a: A }", DeriveKind::Serialize,
                 0},
        MarkCase{"#[brelk(transparent)] struct S { #[brelk(default)] a: A }",
                 DeriveKind::Deserialize, -1},
        MarkCase{"#[brelk(transparent)] struct S(#[brelk(skip_serializing)] A, B);",
                 DeriveKind::Serialize, 1},
        // Skipping only one side leaves the field usable for the other.
        MarkCase{"#[brelk(transparent)] struct S(#[brelk(skip_serializing)] A, B);",
                 DeriveKind::Deserialize, -1},
        MarkCase{"#[brelk(transparent)] struct S(#[brelk(skip_deserializing)] A, B);",
                 DeriveKind::Deserialize, 1},
        MarkCase{"#[brelk(transparent)] struct S(A);", DeriveKind::Deserialize, 0}));

// A marker behind an invisible group (a type from a declarative macro) is
// still a marker.
TEST(Check, AllowTransparentLooksThroughInvisibleGroups) {
  syntax::Error error;
  auto marker = syntax::parse_type_all(
      *syntax::lex_str("core::marker::PhantomData<T>", 1, &error), 1, &error);
  ASSERT_TRUE(marker.has_value());
  syntax::Type grouped;
  grouped.kind = syntax::TypeKind::Group;
  grouped.elem = *marker;
  syntax::Type twice;
  twice.kind = syntax::TypeKind::Group;
  twice.elem = grouped;
  // Covers no group, one group and two nested ones; removing just a single layer would pass the
  // first two and fail on `twice`.
  for (const syntax::Type* ty : {&*marker, &grouped, &twice}) {
    // The attributes are left at their defaults, with no skip and no default value, so only the
    // type can make the answer false. The field refers to the type by pointer, so the type has to
    // outlive it.
    const ast::Field field{ast::Member::unnamed(0), attr::Field{}, ty, nullptr};
    EXPECT_FALSE(allow_transparent(field, DeriveKind::Serialize));
    EXPECT_FALSE(allow_transparent(field, DeriveKind::Deserialize));
  }
  syntax::Type paren;  // `(PhantomData<T>)` is a different type form
  paren.kind = syntax::TypeKind::Paren;
  paren.elem = *marker;
  const ast::Field field{ast::Member::unnamed(0), attr::Field{}, &paren, nullptr};
  // Parentheses are not looked through, so the marker inside goes unnoticed and the field counts
  // as an ordinary candidate.
  EXPECT_TRUE(allow_transparent(field, DeriveKind::Serialize));
}

// The identifier's span, 3 here, leaves no trace in the text, and the two-digit index shows that
// the number is written out in full.
TEST(Check, MemberMessage) {
  EXPECT_EQ(member_message(ast::Member::named(syntax::Ident{"abc", 3})), "`abc`");
  EXPECT_EQ(member_message(ast::Member::unnamed(12)), "#12");
}

}  // namespace
}  // namespace brelk::internals
