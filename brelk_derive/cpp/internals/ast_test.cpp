// The container model: shapes, members, untagged placement, unions, renaming.
#include "internals/ast.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "syntax/lexer.h"
#include "syntax/parse.h"
#include "syntax/vec.h"
#include "testing/test_support.h"

namespace brelk::internals::ast {
namespace {

using Shape = ast::Shape;

using testing::build_container;
using testing::BuiltContainer;
using testing::Messages;

// Reduces each field to the text of the first token its member writes, so tests can compare whole
// lists: a named member gives its identifier and position 1 gives "1". An empty stream becomes an
// empty string, which keeps `t[0]` from being read out of range.
Vec<std::string> members(const Vec<Field>& fields) {
  Vec<std::string> out;
  for (const auto& f : fields) {
    syntax::TokenStream t = f.member.tokens();
    out.push_back(t.empty() ? "" : t[0].text);
  }
  return out;
}

// One row of the table: the item to parse, then the shape and the member texts expected of it, in
// declaration order.
struct ShapeCase {
  const char* source;
  Shape shape;
  Vec<std::string> members;
};

class StructShapes : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(StructShapes, ShapeAndMembers) {
  const auto& c = GetParam();
  BuiltContainer b = build_container(c.source);
  // This has to be an ASSERT, since every later line dereferences `b.cont` and must not run when
  // it is empty.
  ASSERT_TRUE(b.cont.has_value());
  EXPECT_TRUE(b.messages.empty());
  ASSERT_TRUE(b.cont->data.is_struct());
  EXPECT_EQ(b.cont->data.style, c.shape) << c.source;
  EXPECT_EQ(members(b.cont->data.fields), c.members) << c.source;
}

// The rows separate the cases that are easy to confuse: `S()` is a Tuple with no fields while `S;`
// is a Unit, and one parenthesized field makes a Newtype where two make a Tuple. A raw identifier
// keeps its `r#` in the member, because generated code has to name the field as it was declared.
INSTANTIATE_TEST_SUITE_P(
    Cases, StructShapes,
    ::testing::Values(ShapeCase{"struct S(T);", Shape::Newtype, {"0"}},
                      ShapeCase{"struct S(T, U);", Shape::Tuple, {"0", "1"}},
                      ShapeCase{"struct S();", Shape::Tuple, {}},
                      ShapeCase{"struct S;", Shape::Unit, {}},
                      ShapeCase{"struct S {}", Shape::Struct, {}},
                      ShapeCase{"struct S { a: A, r#type: B }", Shape::Struct, {"a", "r#type"}},
                      ShapeCase{
                          "struct S<T>(T, T, T) where T: Copy;", Shape::Tuple, {"0", "1", "2"}}));

TEST(ContainerModel, VariantShapesAndMembersNumberedPerVariant) {
  BuiltContainer b = build_container("enum E { A, B(), C(X), D(X, Y), E {}, F { x: X } }");
  ASSERT_TRUE(b.cont.has_value());
  EXPECT_TRUE(b.messages.empty());
  ASSERT_TRUE(b.cont->data.is_enum());
  const auto& v = b.cont->data.variants;
  // Stops the test before the fixed indexes up to `v[5]` are used on a shorter list.
  ASSERT_EQ(v.size(), 6u);
  const Vec<Shape> shapes = {Shape::Unit,  Shape::Tuple,  Shape::Newtype,
                                     Shape::Tuple, Shape::Struct, Shape::Struct};
  for (std::size_t i = 0; i < v.size(); ++i) EXPECT_EQ(v[i].style, shapes[i]) << i;
  EXPECT_EQ(v[3].ident.text, "D");
  EXPECT_EQ(members(v[2].fields), (Vec<std::string>{"0"}));
  // Positions restart at 0 in each variant: D's first field is "0" although C before it already
  // has a field "0".
  EXPECT_EQ(members(v[3].fields), (Vec<std::string>{"0", "1"}));
  EXPECT_EQ(members(v[5].fields), (Vec<std::string>{"x"}));
  // Compares addresses, not contents: the model has to point into the parsed item that `b.source`
  // holds, and a copy of the variant would fail here.
  EXPECT_EQ(v[5].original, &b.source->item.variants.items[5]);
}

TEST(ContainerModel, MembersAndReferencesIntoTheItem) {
  BuiltContainer b = build_container("struct S<T>(u8, T);");
  ASSERT_TRUE(b.cont.has_value());
  const Container& c = *b.cont;
  EXPECT_EQ(c.ident.text, "S");
  // The container borrows from the item, so `b` must stay alive for as long as `c` and these
  // pointers are used.
  EXPECT_EQ(c.original, &b.source->item);
  EXPECT_EQ(c.generics, &b.source->item.generics);
  const Field& second = c.data.fields[1];
  EXPECT_EQ(second.member.kind, Member::Kind::Unnamed);
  EXPECT_EQ(second.member.index, 1u);
  // The index is written as an unsuffixed integer at the call site.
  const syntax::TokenStream t = second.member.tokens();
  ASSERT_EQ(t.size(), 1u);
  EXPECT_TRUE(t[0].is_literal());
  EXPECT_EQ(t[0].text, "1");
  EXPECT_EQ(t[0].span, syntax::kCallSite);
  EXPECT_EQ(second.ty, &b.source->item.fields.fields.items[1].ty);
  EXPECT_EQ(second.original, &b.source->item.fields.fields.items[1]);
}

TEST(ContainerModel, NamedMemberKeepsIdentifierSpan) {
  BuiltContainer b = build_container("struct S { abc: u8 }");
  ASSERT_TRUE(b.cont.has_value());
  const Member& m = b.cont->data.fields[0].member;
  ASSERT_TRUE(m.is_named());
  EXPECT_EQ(m.ident.text, "abc");
  // Generated code that names the field thus carries the position of the declaration, unlike an
  // unnamed member, which uses the call site.
  EXPECT_EQ(m.ident.span, b.source->item.fields.fields.items[0].ident->span);
}

constexpr const char* kUntaggedMessage =
    "all variants with the #[brelk(untagged)] attribute must be placed at the end of the enum";

// Each expected message pairs the source text it is reported at with the message itself. An empty
// list means that the enum is accepted without complaint.
struct UntaggedCase {
  const char* source;
  Messages messages;
};

class UntaggedPlacement : public ::testing::TestWithParam<UntaggedCase> {};

TEST_P(UntaggedPlacement, ReportsEachMisplacedVariantAtItsName) {
  BuiltContainer b = build_container(GetParam().source);
  // A misplaced variant is recorded as a problem, yet the container is still built, so both
  // outcomes are checked in every row.
  EXPECT_TRUE(b.cont.has_value());
  EXPECT_EQ(b.messages, GetParam().messages) << GetParam().source;
}

// A variant is misplaced when some variant without `untagged` comes after it. In the last row A
// stands before B and D, and C before D, so both are reported in source order, while F closes the
// enum and is accepted. An enum whose variants are all untagged has nothing to report.
INSTANTIATE_TEST_SUITE_P(
    Cases, UntaggedPlacement,
    ::testing::Values(
        UntaggedCase{"enum E { A, #[brelk(untagged)] B, C }", {{"B", kUntaggedMessage}}},
        UntaggedCase{"enum E { #[brelk(untagged)] A, #[brelk(untagged)] B }", {}},
        UntaggedCase{"enum E { A, B }", {}},
        UntaggedCase{"enum E { A, #[brelk(untagged)] B(u8) }", {}},
        UntaggedCase{"enum E { #[brelk(untagged)] A, B, #[brelk(untagged)] C { x: u8 }, D, "
                     "#[brelk(untagged)] F }",
                     {{"A", kUntaggedMessage}, {"C", kUntaggedMessage}}}));

TEST(ContainerModel, UnionIsRefusedAfterItsAttributesAreRead) {
  {
    BuiltContainer b = build_container("union U { a: u8, b: u16 }");
    EXPECT_FALSE(b.cont.has_value());
    EXPECT_EQ(
        b.messages,
        (Messages{{"union U { a: u8, b: u16 }", "Brelk does not support derive for unions"}}));
  }
  {
    // The unknown attribute comes first in the list, which shows that the container's attributes
    // are read before the union is turned down. Both problems reach the user in one run.
    BuiltContainer b = build_container("#[brelk(bogus)] union U { a: u8 }");
    EXPECT_FALSE(b.cont.has_value());
    EXPECT_EQ(b.messages, (Messages{{"bogus", "unknown brelk container attribute `bogus`"},
                                    {"#[brelk(bogus)] union U { a: u8 }",
                                     "Brelk does not support derive for unions"}}));
  }
}

TEST(ContainerModel, StructFieldsFollowContainerRules) {
  BuiltContainer b = build_container(
      "#[brelk(rename_all = \"camelCase\")] struct S { user_id: u8, #[brelk(rename = \"x\")] "
      "other_one: u8 }");
  ASSERT_TRUE(b.cont.has_value());
  EXPECT_TRUE(b.messages.empty());
  const auto& f = b.cont->data.fields;
  EXPECT_EQ(f[0].attrs.name().serialize_name().value, "userId");
  // A rule written as `rename_all = "..."` holds for both sides, so `user_id` becomes `userId`
  // here as well. An explicit `rename` on a field wins over the rule, as the next line shows.
  EXPECT_EQ(f[0].attrs.name().deserialize_name().value, "userId");
  EXPECT_EQ(f[1].attrs.name().serialize_name().value, "x");
  // The container's own name is never renamed by its rules.
  EXPECT_EQ(b.cont->attrs.name().serialize_name().value, "S");
}

TEST(ContainerModel, VariantRulesOverrideRenameAllFieldsPerSide) {
  BuiltContainer b = build_container(
      "#[brelk(rename_all = \"snake_case\", rename_all_fields = \"UPPERCASE\")] enum E { "
      "MyVar { a_b: u8 }, #[brelk(rename_all(serialize = \"PascalCase\"))] OtherVar { c_d: u8 }, "
      "#[brelk(rename = \"Kept\")] Third(u8) }");
  ASSERT_TRUE(b.cont.has_value());
  EXPECT_TRUE(b.messages.empty());
  const auto& v = b.cont->data.variants;
  // The two container rules act on different names: `rename_all` turns the variant `MyVar` into
  // `my_var`, and `rename_all_fields` turns its field `a_b` into `A_B`.
  EXPECT_EQ(v[0].attrs.name().serialize_name().value, "my_var");
  EXPECT_EQ(v[1].attrs.name().deserialize_name().value, "other_var");
  EXPECT_EQ(v[2].attrs.name().serialize_name().value, "Kept");
  // Field rules: the container's rename_all_fields ...
  EXPECT_EQ(v[0].fields[0].attrs.name().serialize_name().value, "A_B");
  // ... unless the variant has its own rule for that side.
  EXPECT_EQ(v[1].fields[0].attrs.name().serialize_name().value, "CD");
  // OtherVar sets a rule for serializing only, so `c_d` becomes `CD` there, while the deserialize
  // side falls back to the container's UPPERCASE and gives `C_D`.
  EXPECT_EQ(v[1].fields[0].attrs.name().deserialize_name().value, "C_D");
  // Unnamed fields are named by position and renamed like any other.
  EXPECT_EQ(v[2].fields[0].attrs.name().serialize_name().value, "0");
  // After renaming the alias set holds the deserialize name.
  Vec<std::string> aliases;
  for (const auto& n : v[0].attrs.aliases()) aliases.push_back(n.value);
  // The list has exactly one entry, so the name as declared, `MyVar`, is not accepted as an alias
  // beside the renamed one.
  EXPECT_EQ(aliases, (Vec<std::string>{"my_var"}));
}

TEST(Data, AllFieldsVariantByVariantAndGetter) {
  BuiltContainer b = build_container("enum E { A(u8, u16), B, C { x: u32 } }");
  ASSERT_TRUE(b.cont.has_value());
  const auto all = b.cont->data.all_fields();
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0], &b.cont->data.variants[0].fields[0]);
  EXPECT_EQ(all[1], &b.cont->data.variants[0].fields[1]);
  // B has no fields and leaves no gap, so C's field follows directly as the third entry. The
  // entries are pointers into the model, not copies.
  EXPECT_EQ(all[2], &b.cont->data.variants[2].fields[0]);
  EXPECT_FALSE(b.cont->data.has_getter());

  BuiltContainer g = build_container("#[brelk(remote = \"R\")] struct S { a: u8, #[brelk(getter = \"R::b\")] b: u8 }");
  ASSERT_TRUE(g.cont.has_value());
  EXPECT_TRUE(g.messages.empty());
  EXPECT_EQ(g.cont->data.all_fields().size(), 2u);
  // One field with a getter is enough, since `a` has none.
  EXPECT_TRUE(g.cont->data.has_getter());
}

}  // namespace
}  // namespace brelk::internals::ast
