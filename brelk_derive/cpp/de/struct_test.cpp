// Named-field Deserialize bodies, checked on their output tokens: the whole
// body of a plain struct, the map reader's unknown-key, default and flatten
// policies, the pieces each struct kind adds or drops, and where the tokens
// that compiler errors point at come from.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <utility>

#include "de/internal.h"
#include "de/struct_.h"
#include "syntax/lexer.h"
#include "syntax/parse.h"
#include "syntax/vec.h"
#include "testing/test_support.h"

namespace brelk::de::struct_ {
namespace {

using syntax::SpanId;
using syntax::TokenStream;
using testing::canon;
using testing::count_snippet;
using testing::find_snippet;
using testing::spaced;

// A snippet modelled for Deserialize with a span per token, its parameters,
// and the body generated for its fields (a struct's, or the first variant's
// for an enum).
struct Model {
  // Owns the source text, the spans and the parsed container together. The references that
  // fields() and variant() return point into it, and so does the StructKind::variant pointer taken
  // from variant(), so the Model must stay alive while a kind built from it is in use.
  testing::BuiltContainer built;

  // The container is built with DeriveKind::Deserialize, so the attributes in the snippet are read
  // the way the Deserialize derive reads them. Snippets are expected to be ones the derive accepts
  // without a message.
  explicit Model(std::string text)
      : built(testing::build_container(std::move(text), internals::DeriveKind::Deserialize)) {
    // A constructor cannot hold gtest's fatal ASSERT macros, because they return from the
    // enclosing function, so these checks are EXPECTs. The source text is printed to show which
    // snippet was rejected.
    EXPECT_TRUE(built.messages.empty()) << built.source->text;
    // cont() dereferences this optional without testing it, so every other member relies on this
    // holding.
    EXPECT_TRUE(built.cont.has_value());
  }
  const ast::Container& cont() const { return *built.cont; }
  // For an enum the first variant stands for the item. A snippet that tests a struct variant must
  // therefore put that variant first; fields of later variants are never reached from here.
  const Vec<ast::Field>& fields() const {
    return cont().data.is_enum() ? cont().data.variants[0].fields : cont().data.fields;
  }
  // Precondition: the snippet is an enum, since a struct has no variants[0] to return. Callers
  // choose by StructKind before calling.
  const syntax::Ident& variant() const { return cont().data.variants[0].ident; }
  // Turns a span back into the source text it covers, so a test can say which piece of the input a
  // generated token points at. Columns count from 1 and end_column is exclusive: in "struct Point
  // { .. }" the name has column 8 and end_column 13, which gives substr(7, 5), "Point". The line
  // is not considered, so the snippet has to be a single line.
  std::string covered(SpanId span) const {
    // The call site is not a place in the snippet, so it is answered before the span is used as an
    // index.
    if (span == syntax::kCallSite) return "<call site>";
    const auto& r = built.source->spans[span];
    return built.source->text.substr(r.column - 1, r.end_column - r.column);
  }

  // Runs the complete generator the way a derive would: parameters from the container, then
  // deserialize() with the fields and attributes. The kind is passed through unchecked, so the
  // caller has to match it to the snippet; the default suits a struct, while variant kinds need an
  // enum.
  TokenStream body(StructKind kind = StructKind::plain()) const {
    Parameters params = Parameters::make(cont());
    Fragment f = deserialize(params, fields(), cont().attrs, kind);
    // The result holds items such as `enum __Field` followed by a final expression, which is only
    // valid Rust inside braces. Block form is what tells the user of the fragment to supply them.
    EXPECT_EQ(f.form(), Fragment::Form::Block);
    return f.tokens();
  }
  // Generates the inside of visit_map alone, without the surrounding function, visitor or
  // identifier types. The path is lexed separately from the snippet, so its tokens do not carry
  // positions in built.source and should not be given to covered().
  TokenStream map_body(const char* struct_path) const {
    Parameters params = Parameters::make(cont());
    // The flatten flag is worked out from the same fields that are passed in, so a caller cannot
    // ask for a buffer that no field reads, or leave one out that a field needs.
    Fragment f = deserialize_map(testing::lex(struct_path), params, fields(), cont().attrs,
                                 has_flatten(fields()));
    EXPECT_EQ(f.form(), Fragment::Form::Block);
    return f.tokens();
  }
};

// Fixes the exact output for the simplest case, which the snippet tests below vary. Reading {"x":
// 1, "z": 5} with this body sets __field0, maps "z" to __ignore and skips its value, then leaves
// the loop with __field1 still None and goes to missing_field("y"). Reading the sequence [1] fails
// on the second element with invalid_length(1, ..). A second "x" key is rejected before its value
// is read.
TEST(DeserializeStruct, WholeBodyOfAPlainStruct) {
  Model m("struct Point { x: i32, y: i32 }");
  // The comparison is on tokens rendered to text: canon brings the indented literal to the same
  // spacing that spaced gives the body, so the layout here is free but a changed, added or moved
  // token fails. FIELDS stands after the visitor although the visitor may refer to it; items in a
  // Rust block are visible throughout the block, so that order is valid.
  EXPECT_EQ(
      spaced(m.body()),
      canon(
          "#[allow(non_camel_case_types)] #[doc(hidden)] "
          "enum __Field { __field0, __field1, __ignore, } "
          "#[doc(hidden)] struct __FieldVisitor; "
          "#[automatically_derived] "
          "impl<'de> _brelk::de::Visitor<'de> for __FieldVisitor { "
          "  type Value = __Field; "
          "  fn expecting(&self, __formatter: &mut _brelk::__private229::Formatter) "
          "      -> _brelk::__private229::fmt::Result { "
          "    _brelk::__private229::Formatter::write_str(__formatter, \"field identifier\") "
          "  } "
          "  fn visit_u64<__E>(self, __value: u64) -> _brelk::__private229::Result<Self::Value, "
          "__E> "
          "  where __E: _brelk::de::Error, { "
          "    match __value { "
          "      0u64 => _brelk::__private229::Ok(__Field::__field0), "
          "      1u64 => _brelk::__private229::Ok(__Field::__field1), "
          "      _ => _brelk::__private229::Ok(__Field::__ignore), "
          "    } "
          "  } "
          "  fn visit_str<__E>(self, __value: &str) -> _brelk::__private229::Result<Self::Value, "
          "__E> "
          "  where __E: _brelk::de::Error, { "
          "    match __value { "
          "      \"x\" => _brelk::__private229::Ok(__Field::__field0), "
          "      \"y\" => _brelk::__private229::Ok(__Field::__field1), "
          "      _ => { _brelk::__private229::Ok(__Field::__ignore) } "
          "    } "
          "  } "
          "  fn visit_bytes<__E>(self, __value: &[u8]) "
          "      -> _brelk::__private229::Result<Self::Value, __E> "
          "  where __E: _brelk::de::Error, { "
          "    match __value { "
          "      b\"x\" => _brelk::__private229::Ok(__Field::__field0), "
          "      b\"y\" => _brelk::__private229::Ok(__Field::__field1), "
          "      _ => { _brelk::__private229::Ok(__Field::__ignore) } "
          "    } "
          "  } "
          "} "
          "#[automatically_derived] "
          "impl<'de> _brelk::Deserialize<'de> for __Field { "
          "  #[inline] "
          "  fn deserialize<__D>(__deserializer: __D) -> _brelk::__private229::Result<Self, "
          "__D::Error> "
          "  where __D: _brelk::Deserializer<'de>, { "
          "    _brelk::Deserializer::deserialize_identifier(__deserializer, __FieldVisitor) "
          "  } "
          "} "
          "#[doc(hidden)] "
          "struct __Visitor<'de> { "
          "  marker: _brelk::__private229::PhantomData<Point>, "
          "  lifetime: _brelk::__private229::PhantomData<&'de ()>, "
          "} "
          "#[automatically_derived] "
          "impl<'de> _brelk::de::Visitor<'de> for __Visitor<'de> { "
          "  type Value = Point; "
          "  fn expecting(&self, __formatter: &mut _brelk::__private229::Formatter) "
          "      -> _brelk::__private229::fmt::Result { "
          "    _brelk::__private229::Formatter::write_str(__formatter, \"struct Point\") "
          "  } "
          "  #[inline] "
          "  fn visit_seq<__A>(self, mut __seq: __A) "
          "      -> _brelk::__private229::Result<Self::Value, __A::Error> "
          "  where __A: _brelk::de::SeqAccess<'de>, { "
          "    let __field0 = match _brelk::de::SeqAccess::next_element::<i32>(&mut __seq)? { "
          "      _brelk::__private229::Some(__value) => __value, "
          "      _brelk::__private229::None => return _brelk::__private229::Err( "
          "          _brelk::de::Error::invalid_length(0usize, &\"struct Point with 2 "
          "elements\")), "
          "    }; "
          "    let __field1 = match _brelk::de::SeqAccess::next_element::<i32>(&mut __seq)? { "
          "      _brelk::__private229::Some(__value) => __value, "
          "      _brelk::__private229::None => return _brelk::__private229::Err( "
          "          _brelk::de::Error::invalid_length(1usize, &\"struct Point with 2 "
          "elements\")), "
          "    }; "
          "    _brelk::__private229::Ok(Point { x: __field0, y: __field1 }) "
          "  } "
          "  #[inline] "
          "  fn visit_map<__A>(self, mut __map: __A) "
          "      -> _brelk::__private229::Result<Self::Value, __A::Error> "
          "  where __A: _brelk::de::MapAccess<'de>, { "
          "    let mut __field0: _brelk::__private229::Option<i32> = _brelk::__private229::None; "
          "    let mut __field1: _brelk::__private229::Option<i32> = _brelk::__private229::None; "
          "    while let _brelk::__private229::Some(__key) = "
          "        _brelk::de::MapAccess::next_key::<__Field>(&mut __map)? { "
          "      match __key { "
          "        __Field::__field0 => { "
          "          if _brelk::__private229::Option::is_some(&__field0) { "
          "            return _brelk::__private229::Err( "
          "                <__A::Error as _brelk::de::Error>::duplicate_field(\"x\")); "
          "          } "
          "          __field0 = _brelk::__private229::Some( "
          "              _brelk::de::MapAccess::next_value::<i32>(&mut __map)?); "
          "        } "
          "        __Field::__field1 => { "
          "          if _brelk::__private229::Option::is_some(&__field1) { "
          "            return _brelk::__private229::Err( "
          "                <__A::Error as _brelk::de::Error>::duplicate_field(\"y\")); "
          "          } "
          "          __field1 = _brelk::__private229::Some( "
          "              _brelk::de::MapAccess::next_value::<i32>(&mut __map)?); "
          "        } "
          "        _ => { "
          "          let _ = _brelk::de::MapAccess::next_value::<_brelk::de::IgnoredAny>(&mut "
          "__map)?; "
          "        } "
          "      } "
          "    } "
          "    let __field0 = match __field0 { "
          "      _brelk::__private229::Some(__field0) => __field0, "
          "      _brelk::__private229::None => _brelk::__private229::de::missing_field(\"x\")?, "
          "    }; "
          "    let __field1 = match __field1 { "
          "      _brelk::__private229::Some(__field1) => __field1, "
          "      _brelk::__private229::None => _brelk::__private229::de::missing_field(\"y\")?, "
          "    }; "
          "    _brelk::__private229::Ok(Point { x: __field0, y: __field1 }) "
          "  } "
          "} "
          "#[doc(hidden)] const FIELDS: &'static [&'static str] = &[\"x\", \"y\"]; "
          "_brelk::Deserializer::deserialize_struct(__deserializer, \"Point\", FIELDS, __Visitor { "
          "  marker: _brelk::__private229::PhantomData::<Point>, "
          "  lifetime: _brelk::__private229::PhantomData, "
          "})"));
}

// What each kind of item adds to or leaves out of the whole body: snippets
// that must occur a given number of times (0 = absent).
struct BodyCase {
  // Printed in failures and also turned into the gtest parameter name, so two cases must still
  // differ after punctuation and spaces have become underscores.
  const char* name;
  const char* source;
  // Kept as the bare enumerator, because the identifier a StructKind points to does not exist
  // until the test has parsed the source.
  StructKind::Kind kind;
  // Counts are exact, so they also show which readers contain a piece. A field's default arm
  // counts 2 because visit_seq and visit_map both have it. A skipped field's default counts once
  // in each of two forms: the sequence reader binds it with `let __field1 = ..`, while the map
  // reader writes it straight into the struct expression.
  Vec<std::pair<const char*, std::size_t>> snippets;
};

// gtest finds this by argument-dependent lookup. Without it a failing parameter would be shown as
// the raw bytes of the struct.
void PrintTo(const BodyCase& c, std::ostream* os) { *os << c.name; }

// Has no state of its own; it only carries the parameter type, and each BodyCase becomes one
// separately named test.
class DeserializeStructBody : public ::testing::TestWithParam<BodyCase> {};

TEST_P(DeserializeStructBody, Snippets) {
  const BodyCase& c = GetParam();
  Model m(c.source);
  // The conditional keeps variant() from running for plain structs, which have no variants to
  // index. The pointer refers into m, which outlives both the kind and the call that uses it.
  StructKind kind{c.kind, c.kind == StructKind::Plain ? nullptr : &m.variant()};
  TokenStream body = m.body(kind);
  // The body is generated once and searched for each snippet. EXPECT lets the loop go on after a
  // mismatch, so a single run lists every snippet of the case that is off.
  for (const auto& [snippet, count] : c.snippets) {
    EXPECT_EQ(count_snippet(body, snippet), count)
        << c.name << ": " << snippet << "\nin: " << spaced(body);
  }
}

// The arm for a key that no field claims. The value has to be read even though it is thrown away,
// since a MapAccess hands out keys and values alternately and the next key cannot be asked for
// before it. With deny_unknown_fields the arm is absent, because the identifier visitor has
// already returned an error for such a key.
const char* const kIgnoreArm =
    "_ => { let _ = _brelk::de::MapAccess::next_value::<_brelk::de::IgnoredAny>(&mut __map)?; }";

// Identifiers keep the field's position while indexes count the fields that are read. With a, b, c
// and b skipped, the variants are __field0 and __field2, and index 1 means __field2. A flattened
// field removes visit_seq, because sorting entries into named and left-over ones needs keys, and
// removes FIELDS, because the name list is no longer complete. An external variant with flatten
// then cannot call struct_variant, which takes that list, so its visitor doubles as a seed for
// newtype_variant_seed.
INSTANTIATE_TEST_SUITE_P(
    Items, DeserializeStructBody,
    ::testing::Values(
        BodyCase{
            "skipped middle field",
            "struct S { a: u8, #[brelk(skip_deserializing)] b: u16, c: u32 }",
            StructKind::Plain,
            {{"enum __Field { __field0, __field2, __ignore, }", 1},
             {"let mut __field1", 0},
             {"const FIELDS: &'static [&'static str] = &[\"a\", \"c\"];", 1},
             // The index arms follow the list, not the field positions.
             {"1u64 => _brelk::__private229::Ok(__Field::__field2),", 1},
             // Both the sequence and the map build the skipped field from
             // its default.
             {"S { a: __field0, b: _brelk::__private229::Default::default(), c: __field2 }", 1},
             {"let __field1 = _brelk::__private229::Default::default();", 1},
             {"\"struct S with 2 elements\"", 2}}},
        BodyCase{"alias sorting before the name",
                 "struct S { #[brelk(alias = \"apple\")] zebra: u8, b: u8 }",
                 StructKind::Plain,
                 {{"const FIELDS: &'static [&'static str] = &[\"apple\", \"zebra\", \"b\"];", 1},
                  {"\"apple\" => _brelk::__private229::Ok(__Field::__field0),", 1},
                  {"\"zebra\" => _brelk::__private229::Ok(__Field::__field0),", 1},
                  // A duplicate is named by the deserialize name, not the alias.
                  {"duplicate_field(\"zebra\")", 1},
                  {"duplicate_field(\"apple\")", 0}}},
        BodyCase{"no fields",
                 "struct S {}",
                 StructKind::Plain,
                 {{"fn visit_seq<__A>(self, _: __A)", 1},
                  {"const FIELDS: &'static [&'static str] = &[];", 1},
                  {"enum __Field { __ignore, }", 1},
                  {"_brelk::__private229::Ok(S {})", 2}}},
        BodyCase{"all fields skipped",
                 "struct S { #[brelk(skip_deserializing)] a: u8 }",
                 StructKind::Plain,
                 {{"fn visit_seq<__A>(self, _: __A)", 1},
                  {"const FIELDS: &'static [&'static str] = &[];", 1},
                  {"while let", 1},
                  {kIgnoreArm, 1}}},
        BodyCase{"deny_unknown_fields",
                 "#[brelk(deny_unknown_fields)] struct S { a: u8 }",
                 StructKind::Plain,
                 {{"enum __Field { __field0, }", 1},
                  {"__ignore", 0},
                  {kIgnoreArm, 0},
                  {"match __key { __Field::__field0 => {", 1},
                  {"_brelk::de::Error::unknown_field(__value, FIELDS)", 2},
                  {"while let", 1}}},
        BodyCase{"deny_unknown_fields, nothing to read",
                 "#[brelk(deny_unknown_fields)] struct S { #[brelk(skip_deserializing)] a: u8 }",
                 StructKind::Plain,
                 {{"enum __Field { }", 1},
                  {"while let", 0},
                  {"_brelk::__private229::Option::map("
                   "_brelk::de::MapAccess::next_key::<__Field>(&mut __map)?,"
                   "|__impossible| match __impossible {});",
                   1}}},
        BodyCase{
            "flatten",
            "struct S { a: u8, #[brelk(flatten)] rest: R }",
            StructKind::Plain,
            {{"const FIELDS", 0},
             {"fn visit_seq", 0},
             {"enum __Field<'de> { __field0, __other(_brelk::__private229::de::Content<'de>), }",
              1},
             {"_brelk::Deserializer::deserialize_map(__deserializer, __Visitor {", 1},
             {"deserialize_struct", 0},
             {"DeserializeSeed", 0},
             {"let __field1: R = _brelk::de::Deserialize::deserialize("
              "_brelk::__private229::de::FlatMapDeserializer("
              "&mut __collect, _brelk::__private229::PhantomData))?;",
              1},
             {"S { a: __field0, rest: __field1 }", 1},
             // Unknown keys are kept, not rejected.
             {"unknown field", 0}}},
        BodyCase{"flatten with skip_deserializing is a skipped field",
                 "struct S { a: u8, #[brelk(flatten, skip_deserializing)] rest: R }",
                 StructKind::Plain,
                 {{"const FIELDS: &'static [&'static str] = &[\"a\"];", 1},
                  {"fn visit_seq", 1},
                  {"__collect", 0},
                  {"rest: _brelk::__private229::Default::default()", 1},
                  {"let __field1 = _brelk::__private229::Default::default();", 1}}},
        BodyCase{"external variant",
                 "enum E { V { a: u8 } }",
                 StructKind::ExternalVariant,
                 {{"\"struct variant E::V\"", 1},
                  {"\"struct variant E::V with 1 element\"", 1},
                  {"_brelk::de::VariantAccess::struct_variant(__variant, FIELDS, __Visitor {", 1},
                  {"_brelk::__private229::Ok(E::V { a: __field0 })", 2},
                  {"type Value = E;", 1},
                  {"DeserializeSeed", 0}}},
        BodyCase{"external variant with flatten",
                 "enum E { V { a: u8, #[brelk(flatten)] r: R } }",
                 StructKind::ExternalVariant,
                 {{"#[automatically_derived] "
                   "impl<'de> _brelk::de::DeserializeSeed<'de> for __Visitor<'de> { "
                   "type Value = E; "
                   "fn deserialize<__D>(self, __deserializer: __D) "
                   "-> _brelk::__private229::Result<Self::Value, __D::Error> "
                   "where __D: _brelk::Deserializer<'de>, "
                   "{ _brelk::Deserializer::deserialize_map(__deserializer, self) } }",
                   1},
                  {"_brelk::de::VariantAccess::newtype_variant_seed(__variant, __Visitor {", 1},
                  {"fn visit_seq", 0},
                  {"const FIELDS", 0}}},
        BodyCase{"internal variant keeps visit_seq",
                 "#[brelk(tag = \"t\")] enum E { V { a: u8 } }",
                 StructKind::InternalVariant,
                 {{"fn visit_seq<__A>(self, mut __seq: __A)", 1},
                  {"_brelk::Deserializer::deserialize_any(__deserializer, __Visitor {", 1},
                  {"const FIELDS", 1}}},
        BodyCase{"internal variant with flatten",
                 "#[brelk(tag = \"t\")] enum E { V { #[brelk(flatten)] r: R } }",
                 StructKind::InternalVariant,
                 {{"fn visit_seq", 0},
                  {"DeserializeSeed", 0},
                  {"_brelk::Deserializer::deserialize_any(__deserializer, __Visitor {", 1}}},
        BodyCase{"untagged variant",
                 "#[brelk(untagged)] enum E { V { a: u8 } }",
                 StructKind::UntaggedVariant,
                 {{"fn visit_seq", 0},
                  {"_brelk::Deserializer::deserialize_any(__deserializer, __Visitor {", 1},
                  {"const FIELDS: &'static [&'static str] = &[\"a\"];", 1}}},
        BodyCase{
            "custom expecting",
            "#[brelk(expecting = \"a point, please\")] struct S { a: u8, b: u8 }",
            StructKind::Plain,
            {{"_brelk::__private229::Formatter::write_str(__formatter, \"a point, please\")", 1},
             {"_brelk::de::Error::invalid_length(1usize, &\"a point, please\")", 1},
             {"struct S", 0}}},
        BodyCase{
            "renamed container and fields",
            "#[brelk(rename = \"Other\", rename_all = \"camelCase\")] struct S { my_field: u8 }",
            StructKind::Plain,
            {{"deserialize_struct(__deserializer, \"Other\", FIELDS,", 1},
             // The expecting text keeps the type's own name.
             {"\"struct S\"", 1},
             {"&[\"myField\"]", 1},
             {"missing_field(\"myField\")?", 1}}},
        BodyCase{"field defaults",
                 "struct S { #[brelk(default)] a: u8, #[brelk(default = \"m::f\")] b: u8 }",
                 StructKind::Plain,
                 {{"_brelk::__private229::None => _brelk::__private229::Default::default(),", 2},
                  {"_brelk::__private229::None => m::f(),", 2},
                  {"missing_field", 0}}},
        BodyCase{"container default trait",
                 "#[brelk(default)] struct S { a: u8 }",
                 StructKind::Plain,
                 {{"let __default: Self::Value = _brelk::__private229::Default::default();", 2},
                  {"_brelk::__private229::None => __default.a,", 2}}},
        BodyCase{
            "deserialize_with",
            "struct S { #[brelk(deserialize_with = \"parse\")] a: u8 }",
            StructKind::Plain,
            {{"__field0 = _brelk::__private229::Some({ "
              "#[doc(hidden)] struct __DeserializeWith<'de>",
              1},
             {"match _brelk::de::MapAccess::next_value::<__DeserializeWith<'de>>(&mut __map) { "
              "_brelk::__private229::Ok(__wrapper) => __wrapper.value, "
              "_brelk::__private229::Err(__err) => { return _brelk::__private229::Err(__err); } "
              "}",
              1},
             // The function's result need not implement `Deserialize`.
             {"_brelk::__private229::None => return _brelk::__private229::Err("
              "<__A::Error as _brelk::de::Error>::missing_field(\"a\")),",
              1},
             {"next_value::<u8>", 0}}},
        BodyCase{
            "borrowed lifetimes",
            "struct S<'a, 'b> { #[brelk(borrow)] a: &'a str, b: &'b str }",
            StructKind::Plain,
            {{"struct __Visitor<'de: 'a + 'b, 'a, 'b> {", 1},
             {"marker: _brelk::__private229::PhantomData<S<'a, 'b>>,", 1},
             {"impl<'de: 'a + 'b, 'a, 'b> _brelk::de::Visitor<'de> for __Visitor<'de, 'a, 'b>", 1},
             {"type Value = S<'a, 'b>;", 1},
             {"_brelk::__private229::PhantomData::<S<'a, 'b>>,", 1},
             // The identifier types keep their own `'de`.
             {"impl<'de> _brelk::de::Visitor<'de> for __FieldVisitor", 1}}},
        BodyCase{"a static borrow",
                 "struct S { #[brelk(borrow)] a: &'static str }",
                 StructKind::Plain,
                 {{"struct __Visitor {", 1},
                  {"_brelk::__private229::PhantomData<&'static ()>,", 1},
                  {"impl _brelk::de::Visitor<'static> for __Visitor {", 1},
                  {"__A: _brelk::de::MapAccess<'static>,", 1},
                  {"__A: _brelk::de::SeqAccess<'static>,", 1}}},
        BodyCase{"generic with bounds",
                 "struct S<T> { a: T }",
                 StructKind::Plain,
                 {{"struct __Visitor<'de, T> where T: _brelk::Deserialize<'de> {", 1},
                  {"next_value::<T>(&mut __map)?", 1}}},
        BodyCase{
            "getter converts through Into",
            "#[brelk(remote = \"a::R\")] struct L<T> { #[brelk(getter = \"a::R::get\")] x: T }",
            StructKind::Plain,
            {{"_brelk::__private229::Ok(_brelk::__private229::Into::<a::R<T>>::into("
              "L { x: __field0 }))",
              2},
             {"type Value = a::R<T>;", 1},
             {"\"struct R\"", 1}}}),
    [](const ::testing::TestParamInfo<BodyCase>& info) {
      // gtest accepts only letters, digits and underscores in a parameter name and requires it to
      // be unique within the suite. "deny_unknown_fields, nothing to read" becomes
      // deny_unknown_fields__nothing_to_read, with one underscore for the comma and one for the
      // space.
      std::string name;
      for (const char* p = info.param.name; *p; ++p) {
        // isalnum is undefined for negative values other than EOF, and a plain char may be
        // negative, hence the cast.
        name += (std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_');
      }
      return name;
    });

// Combines the two policies with a skipped field. With flatten an unknown key cannot be rejected
// when it is met, because the flattened type may want it, so it is buffered in __collect and
// judged at the end. For {"a": 1, "z": 2} the pair for "z" is pushed as Some; if reading R leaves
// it there, the filter finds it and the error is "unknown field `z`".
TEST(DeserializeMap, FlattenWithDenyUnknownFieldsRejectsLeftovers) {
  // The skipped field sits between the two others on purpose of numbering: it takes position 1
  // without a variable, so the flattened field is __field2, not __field1.
  Model m(
      "#[brelk(deny_unknown_fields)] "
      "struct S { a: u8, #[brelk(skip_deserializing)] s: u8, #[brelk(flatten)] rest: R }");
  // Compared whole because the order matters: the leftover check must follow the flattened read,
  // or keys that R takes would be reported as unknown. A leftover key that is not a string cannot
  // be named, so it gets the "unexpected map key" text instead.
  EXPECT_EQ(
      spaced(m.map_body("S")),
      canon("let mut __field0: _brelk::__private229::Option<u8> = _brelk::__private229::None; "
            "let mut __collect = _brelk::__private229::Vec::<_brelk::__private229::Option<( "
            "    _brelk::__private229::de::Content, _brelk::__private229::de::Content)>>::new(); "
            "while let _brelk::__private229::Some(__key) = "
            "    _brelk::de::MapAccess::next_key::<__Field>(&mut __map)? { "
            "  match __key { "
            "    __Field::__field0 => { "
            "      if _brelk::__private229::Option::is_some(&__field0) { "
            "        return _brelk::__private229::Err( "
            "            <__A::Error as _brelk::de::Error>::duplicate_field(\"a\")); "
            "      } "
            "      __field0 = _brelk::__private229::Some( "
            "          _brelk::de::MapAccess::next_value::<u8>(&mut __map)?); "
            "    } "
            "    __Field::__other(__name) => { "
            "      __collect.push(_brelk::__private229::Some(( "
            "          __name, "
            "          _brelk::de::MapAccess::next_value_seed( "
            "              &mut __map, _brelk::__private229::de::ContentVisitor::new())?))); "
            "    } "
            "  } "
            "} "
            "let __field0 = match __field0 { "
            "  _brelk::__private229::Some(__field0) => __field0, "
            "  _brelk::__private229::None => _brelk::__private229::de::missing_field(\"a\")?, "
            "}; "
            "let __field2: R = _brelk::de::Deserialize::deserialize( "
            "    _brelk::__private229::de::FlatMapDeserializer( "
            "        &mut __collect, _brelk::__private229::PhantomData))?; "
            "if let _brelk::__private229::Some(_brelk::__private229::Some((__key, _))) = "
            "    __collect.into_iter().filter(_brelk::__private229::Option::is_some).next() { "
            "  if let _brelk::__private229::Some(__key) = "
            "      _brelk::__private229::de::content_as_str(&__key) { "
            "    return _brelk::__private229::Err( "
            "        _brelk::de::Error::custom(format_args!(\"unknown field `{}`\", &__key))); "
            "  } else { "
            "    return _brelk::__private229::Err( "
            "        _brelk::de::Error::custom(format_args!(\"unexpected map key\"))); "
            "  } "
            "} "
            "_brelk::__private229::Ok(S { "
            "  a: __field0, s: _brelk::__private229::Default::default(), rest: __field2 "
            "})"));
}

// The container's default must exist before extraction, whose None arm takes `__default.a`. Coming
// after the loop means that a failed read or a duplicate key returns without make() having been
// called.
TEST(DeserializeMap, ContainerDefaultStandsBetweenTheLoopAndTheExtraction) {
  Model m("#[brelk(default = \"make\")] struct S { a: u8 }");
  TokenStream body = m.map_body("S");
  const std::size_t loop = find_snippet(body, "while let");
  const std::size_t let_default = find_snippet(body, "let __default: Self::Value = make();");
  // `let __field0` without `mut` is the extraction that shadows the Option slot; the slot itself
  // is declared as `let mut __field0`, so the two are not confused.
  const std::size_t extract = find_snippet(body, "let __field0 = match __field0 {");
  // Strictly rising positions that end below body.size() show that all three pieces were found as
  // well as that they stand in this order.
  ASSERT_LT(loop, let_default) << spaced(body);
  ASSERT_LT(let_default, extract) << spaced(body);
  ASSERT_LT(extract, body.size()) << spaced(body);
  // One here, where the same arm counts 2 in a whole body, because map_body leaves out visit_seq.
  EXPECT_EQ(count_snippet(body, "_brelk::__private229::None => __default.a,"), 1u);

  // The statement points at the path: `let`, `__default`, `:`, `Self`, `:`,
  // `:`, `Value`, `=`, the path, `(`, `)`, `;`.
  const std::size_t at = find_snippet(body, "let __default");
  // Guards the indexing below: on a miss, reading body[i] would run past the end, so this has to
  // be fatal.
  ASSERT_LT(at, body.size());
  for (std::size_t i = at; i < at + 12; ++i) {
    // The expected text includes the quotes, since the span is that of the attribute's string
    // literal. If make does not exist or returns the wrong type, rustc then underlines "make" in
    // the attribute rather than the derive itself.
    EXPECT_EQ(m.covered(body[i].span), "\"make\"") << i - at;
  }
}

// An ordinary deserialize_with field needs a wrapper type, because next_value is given a type and
// not a function. A flattened field is read from FlatMapDeserializer, which is a deserializer
// already, so the function can be called on it directly.
TEST(DeserializeMap, FlattenedDeserializeWithCallsTheFunction) {
  Model m("struct S { #[brelk(flatten, deserialize_with = \"m::read\")] rest: R }");
  TokenStream body = m.map_body("S");
  EXPECT_EQ(count_snippet(body,
                         "let __field0: R = m::read(_brelk::__private229::de::FlatMapDeserializer("
                         "&mut __collect, _brelk::__private229::PhantomData))?;"),
            1u)
      << spaced(body);
  // Nothing is read from the map for a flattened field: only the buffer.
  EXPECT_EQ(count_snippet(body, "let mut __field0"), 0u);
  // Without an Option slot there is also no duplicate or absence check for the field: it has no
  // key of its own, and m::read decides what an empty buffer means.
  EXPECT_EQ(count_snippet(body, "__DeserializeWith"), 0u);
}

// Spans: the map read and the flattened read point at their field; the
// argument list and the field's own type tokens do not.
TEST(DeserializeMap, ReadsPointAtTheirField) {
  // `pub` makes the start of the first field differ from its name and from its type, so the three
  // possible origins of a token can be told apart. The second field has no visibility, and its
  // span starts at the name, after the attribute.
  Model m("struct S { pub a: Vec<u8>, #[brelk(flatten)] rest: R }");
  TokenStream body = m.map_body("S");

  // Each `::` is two tokens, which gives the offsets used below: _brelk is 0, de 3, MapAccess 6,
  // next_value 9 and the opening `<` 12. The type follows as Vec 13, `<` 14, u8 15, `>` 16, and
  // the outer `>` is 17.
  const std::size_t read = find_snippet(body, "_brelk::de::MapAccess::next_value::<Vec<u8>>");
  ASSERT_LT(read, body.size()) << spaced(body);
  // `_brelk :: de :: MapAccess :: next_value :: <` are the field's...
  for (std::size_t i = read; i < read + 13; ++i) {
    EXPECT_EQ(m.covered(body[i].span), "pub") << i - read;
  }
  // ... `Vec < u8 >` its type's own ...
  EXPECT_EQ(m.covered(body[read + 13].span), "Vec");
  // Type tokens keep the positions they were written at, so an error about u8 itself is shown at
  // u8 and not at the whole field.
  EXPECT_EQ(m.covered(body[read + 15].span), "u8");
  // ... the closing `>` the field's again, and `(&mut __map)?` the call site.
  EXPECT_EQ(m.covered(body[read + 17].span), "pub");
  // Offsets 18 to 22 are `(`, `&`, `mut`, `__map` and `)`.
  for (std::size_t i = read + 18; i < read + 23; ++i) {
    EXPECT_EQ(body[i].span, syntax::kCallSite) << i - read;
  }

  // The ten tokens run from _brelk at offset 0 to deserialize at 9, again with two for each `::`.
  // A bound such as `R: Deserialize` that does not hold is thus reported at the field that needs
  // it.
  const std::size_t flat = find_snippet(body, "_brelk::de::Deserialize::deserialize");
  ASSERT_LT(flat, body.size());
  for (std::size_t i = flat; i < flat + 10; ++i) {
    EXPECT_EQ(m.covered(body[i].span), "rest") << i - flat;
  }
}

// Calls the identifier generator directly, so the choice of catch-all is checked apart from the
// readers that use it. An unknown name becomes __ignore, an error, or __other holding the key, and
// the enum gains a 'de lifetime only in the last case, where it stores Content<'de>.
TEST(DeserializeFieldIdentifier, CatchAllFollowsTheUnknownKeyPolicy) {
  struct Case {
    const char* source;
    // Handed to the generator as it stands, not derived from the source: the third snippet has no
    // flattened field, and the flag alone selects __other.
    bool flatten;
    const char* enum_decl;
    const char* unknown_name;  // what `visit_str` gives for an unknown name
  };
  // The second and third rows share one source and differ in the flag, so the change in their
  // output is due to flatten alone. Each unknown_name starts at the "a" arm, which ties it to
  // visit_str; visit_bytes matches on b"a", a different token.
  const Case cases[] = {
      {"struct S { a: u8 }", false, "enum __Field { __field0, __ignore, }",
       "\"a\" => _brelk::__private229::Ok(__Field::__field0), _ => { "
       "_brelk::__private229::Ok(__Field::__ignore) }"},
      {"#[brelk(deny_unknown_fields)] struct S { a: u8 }", false, "enum __Field { __field0, }",
       "\"a\" => _brelk::__private229::Ok(__Field::__field0), _ => { "
       "_brelk::__private229::Err(_brelk::de::Error::unknown_field(__value, FIELDS)) }"},
      // Flatten wins over `deny_unknown_fields`: leftovers are checked after
      // the flattened fields have taken theirs.
      {"#[brelk(deny_unknown_fields)] struct S { a: u8 }", true,
       "enum __Field<'de> { __field0, __other(_brelk::__private229::de::Content<'de>), }",
       "\"a\" => _brelk::__private229::Ok(__Field::__field0), "
       "_ => { let __value = _brelk::__private229::de::Content::String("
       "_brelk::__private229::ToString::to_string(__value)); "
       "_brelk::__private229::Ok(__Field::__other(__value)) }"},
  };
  for (const Case& c : cases) {
    Model m(c.source);
    Vec<identifier::FieldWithAliases> list;
    // The entry pairs the variant name __field0 with a pointer to the field's aliases. That
    // pointer refers into m, which is declared before the list and so is destroyed after it.
    list.push_back({field_i(0), &m.fields()[0].attrs.aliases()});
    TokenStream out = deserialize_field_identifier(list, m.cont().attrs, c.flatten);
    // A count of exactly 1 rules out a second enum or a repeated name match, not just an absent
    // one.
    EXPECT_EQ(count_snippet(out, c.enum_decl), 1u) << c.source << "\n" << spaced(out);
    EXPECT_EQ(count_snippet(out, c.unknown_name), 1u) << c.source << "\n" << spaced(out);
  }
}

}  // namespace
}  // namespace brelk::de::struct_
