// Enum Deserialize bodies, checked on their output tokens: the whole body of
// an externally tagged enum, what each variant shape and attribute puts into
// it, the choice of generator by representation, untagged variants after
// tagged ones, and where the tokens that compiler errors point at come from.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>

#include "de/enum_.h"
#include "de/internal.h"
#include "syntax/lexer.h"
#include "syntax/parse.h"
#include "syntax/vec.h"
#include "testing/test_support.h"

namespace brelk::de {
namespace {

using syntax::SpanId;
using syntax::TokenStream;
using testing::canon;
using testing::count_snippet;
using testing::find_snippet;
using testing::spaced;

// An enum snippet modelled for Deserialize with a span per token.
struct Model {
  // Owns the snippet text, its span table, the parse messages and the optional container.
  // `cont()`, `variants()` and `covered()` all read from it, so a Model has to outlive any
  // reference taken from those.
  testing::BuiltContainer built;

  // Requires a snippet that builds without a single message. The checks are EXPECT because gtest's
  // ASSERT macros return from the enclosing function and don't compile in a constructor, so a
  // failed build is reported here while the test body still runs. A test that wants recorded
  // errors calls `build_container` directly instead.
  explicit Model(std::string text)
      : built(testing::build_container(std::move(text), internals::DeriveKind::Deserialize)) {
    // Streams the source text on failure, since the table-driven tests build many snippets through
    // this same line.
    EXPECT_TRUE(built.messages.empty()) << built.source->text;
    EXPECT_TRUE(built.cont.has_value());
  }
  // Dereferences the optional without a check of its own; the constructor's expectation is what
  // establishes that it holds a value.
  const ast::Container& cont() const { return *built.cont; }
  const Vec<ast::Variant>& variants() const { return cont().data.variants; }
  // Turns a token's span back into the source text it covers, so that span tests compare readable
  // words instead of ids. Columns count from 1 and the end is exclusive: in `enum E { N(Vec<u8>)`,
  // the token `Vec` has columns 12 to 15, giving `substr(11, 3)`. Lines are not consulted, so
  // snippets used with it must stay on one line.
  std::string covered(SpanId span) const {
    // Tested before the table lookup, so the call-site id is not used as an index into `spans`.
    // The returned text contains angle brackets and a space, which keeps it distinct from the
    // single source tokens the tests expect.
    if (span == syntax::kCallSite) return "<call site>";
    const auto& r = built.source->spans[span];
    return built.source->text.substr(r.column - 1, r.end_column - r.column);
  }

  // The body the driver gets for the enum.
  Fragment body() const {
    // The parameters are rebuilt from the container on each call, so calls to `body()` and
    // `variant_body()` share no generator state and may come in any order.
    Parameters params = Parameters::make(cont());
    return enum_::deserialize(params, variants(), cont().attrs);
  }
  // The reader of variant `i` inside the `visit_enum` match.
  Fragment variant_body(std::size_t i) const {
    // Goes straight to the per-variant generator, past the choice of representation. `i` is a
    // position in the declaration, skipped variants included, and must be below the number of
    // variants. The result is what stands to the right of `=>`, so `__variant` in it is bound by
    // the match arm that is absent here.
    Parameters params = Parameters::make(cont());
    return enum_externally::deserialize_externally_tagged_variant(params, variants()[i],
                                                                  cont().attrs);
  }
};

// The one test that pins the entire output, order included; the tables below look for fragments of
// the same layout. A unit and a newtype variant are enough to show both arm styles: A's reader is
// a block and stands in braces, B's is an expression and ends in a comma.
TEST(DeserializeEnum, WholeBodyOfAnExternallyTaggedEnum) {
  Model m("enum E { A, B(u8) }");
  Fragment body = m.body();
  // The body is a run of items followed by a tail expression, which Rust accepts only inside a
  // block, so whoever places this fragment needs to know that it requires braces.
  EXPECT_EQ(body.form(), Fragment::Form::Block);
  // Both sides are brought to one spacing before the comparison, so the indentation in the literal
  // is free while a missing, extra or moved token fails. `VARIANTS` is used in the visitors above
  // its declaration; that is valid Rust, because items are visible throughout their block whatever
  // their order.
  EXPECT_EQ(
      spaced(body.tokens()),
      canon(
          "#[allow(non_camel_case_types)] #[doc(hidden)] "
          "enum __Field { __field0, __field1, } "
          "#[doc(hidden)] struct __FieldVisitor; "
          "#[automatically_derived] "
          "impl<'de> _brelk::de::Visitor<'de> for __FieldVisitor { "
          "  type Value = __Field; "
          "  fn expecting(&self, __formatter: &mut _brelk::__private229::Formatter) "
          "      -> _brelk::__private229::fmt::Result { "
          "    _brelk::__private229::Formatter::write_str(__formatter, \"variant identifier\") "
          "  } "
          "  fn visit_u64<__E>(self, __value: u64) "
          "      -> _brelk::__private229::Result<Self::Value, __E> "
          "  where __E: _brelk::de::Error, { "
          "    match __value { "
          "      0u64 => _brelk::__private229::Ok(__Field::__field0), "
          "      1u64 => _brelk::__private229::Ok(__Field::__field1), "
          "      _ => _brelk::__private229::Err(_brelk::de::Error::invalid_value( "
          "          _brelk::de::Unexpected::Unsigned(__value), "
          "          &\"variant index 0 <= i < 2\",)), "
          "    } "
          "  } "
          "  fn visit_str<__E>(self, __value: &str) "
          "      -> _brelk::__private229::Result<Self::Value, __E> "
          "  where __E: _brelk::de::Error, { "
          "    match __value { "
          "      \"A\" => _brelk::__private229::Ok(__Field::__field0), "
          "      \"B\" => _brelk::__private229::Ok(__Field::__field1), "
          "      _ => { "
          "        _brelk::__private229::Err(_brelk::de::Error::unknown_variant(__value, VARIANTS)) "
          "      } "
          "    } "
          "  } "
          "  fn visit_bytes<__E>(self, __value: &[u8]) "
          "      -> _brelk::__private229::Result<Self::Value, __E> "
          "  where __E: _brelk::de::Error, { "
          "    match __value { "
          "      b\"A\" => _brelk::__private229::Ok(__Field::__field0), "
          "      b\"B\" => _brelk::__private229::Ok(__Field::__field1), "
          "      _ => { "
          "        let __value = &_brelk::__private229::from_utf8_lossy(__value); "
          "        _brelk::__private229::Err(_brelk::de::Error::unknown_variant(__value, VARIANTS)) "
          "      } "
          "    } "
          "  } "
          "} "
          "#[automatically_derived] "
          "impl<'de> _brelk::Deserialize<'de> for __Field { "
          "  #[inline] "
          "  fn deserialize<__D>(__deserializer: __D) "
          "      -> _brelk::__private229::Result<Self, __D::Error> "
          "  where __D: _brelk::Deserializer<'de>, { "
          "    _brelk::Deserializer::deserialize_identifier(__deserializer, __FieldVisitor) "
          "  } "
          "} "
          "#[doc(hidden)] "
          "struct __Visitor<'de> { "
          "  marker: _brelk::__private229::PhantomData<E>, "
          "  lifetime: _brelk::__private229::PhantomData<&'de ()>, "
          "} "
          "#[automatically_derived] "
          "impl<'de> _brelk::de::Visitor<'de> for __Visitor<'de> { "
          "  type Value = E; "
          "  fn expecting(&self, __formatter: &mut _brelk::__private229::Formatter) "
          "      -> _brelk::__private229::fmt::Result { "
          "    _brelk::__private229::Formatter::write_str(__formatter, \"enum E\") "
          "  } "
          "  fn visit_enum<__A>(self, __data: __A) "
          "      -> _brelk::__private229::Result<Self::Value, __A::Error> "
          "  where __A: _brelk::de::EnumAccess<'de>, { "
          "    match _brelk::de::EnumAccess::variant(__data) { "
          "      _brelk::__private229::Ok((__Field::__field0, __variant)) => { "
          "        _brelk::de::VariantAccess::unit_variant(__variant)?; "
          "        _brelk::__private229::Ok(E::A) "
          "      } "
          "      _brelk::__private229::Ok((__Field::__field1, __variant)) => "
          "        _brelk::__private229::Result::map( "
          "            _brelk::de::VariantAccess::newtype_variant::<u8>(__variant), E::B), "
          "      _brelk::__private229::Err(__err) => _brelk::__private229::Err(__err), "
          "    } "
          "  } "
          "} "
          "#[doc(hidden)] const VARIANTS: &'static [&'static str] = &[\"A\", \"B\"]; "
          "_brelk::Deserializer::deserialize_enum(__deserializer, \"E\", VARIANTS, __Visitor { "
          "  marker: _brelk::__private229::PhantomData::<E>, "
          "  lifetime: _brelk::__private229::PhantomData, "
          "},)"));
}

// What an item puts into the externally tagged body: snippets that must
// occur a given number of times (0 = absent).
struct BodyCase {
  // Shown in failure output. It contains spaces, so it could not serve as a gtest parameter name,
  // which allows only letters, digits and underscores; the instances are therefore numbered by
  // their position in the table.
  const char* name;
  // Must build without messages, because the test passes it to Model.
  const char* source;
  // Each pair is a snippet and its exact number of occurrences in the whole body. A count of 2 is
  // as strict as a 0: when a generator starts to emit a further copy of some text, the number here
  // has to change with it.
  Vec<std::pair<const char*, std::size_t>> snippets;
};

// gtest finds this overload by argument-dependent lookup, so it has to stay in the namespace of
// BodyCase. Without it gtest would fall back to dumping the bytes of the struct.
void PrintTo(const BodyCase& c, std::ostream* os) { *os << c.name; }

// Adds no state or setup; it ties the parameter type to the suite name that TEST_P and
// INSTANTIATE_TEST_SUITE_P both refer to.
class DeserializeExternallyTagged : public ::testing::TestWithParam<BodyCase> {};

TEST_P(DeserializeExternallyTagged, Snippets) {
  const BodyCase& c = GetParam();
  Model m(c.source);
  // Generated once and searched for every snippet, so all counts of a case describe the same
  // output.
  TokenStream body = m.body().tokens();
  for (const auto& [snippet, count] : c.snippets) {
    // Not fatal, so one run lists each snippet of the case that is off, together with the full
    // body to compare against.
    EXPECT_EQ(count_snippet(body, snippet), count)
        << c.name << ": " << snippet << "\nin: " << spaced(body);
  }
}

// The reader expected when no variant can be chosen. `match __impossible {}` is accepted because
// `__Field` has no values, and it fits whatever result type is needed. `__Field` must be spelled
// out in `variant::<__Field>`, since there are no arm patterns from which Rust could infer it. As
// the closure can't run, just an `Err` comes out of the `map`.
const char* const kImpossible =
    "_brelk::__private229::Result::map(_brelk::de::EnumAccess::variant::<__Field>(__data), "
    "|(__impossible, _)| match __impossible {})";

// Two numberings meet in these cases. `__fieldN` uses the position in the declaration, while input
// indices count the variants that are read: with B skipped in `A, B, C`, input index 1 yields
// `__field2` and the bound is 2. Aliases lengthen `VARIANTS` but not the bound: five names with
// three variants still give `i < 3`. Fallback counts split as one for the index match, which ends
// in a comma, and two for the string and byte matches, which use braces.
INSTANTIATE_TEST_SUITE_P(
    Items, DeserializeExternallyTagged,
    ::testing::Values(
        BodyCase{"skipped middle variant",
                 "enum E { A, #[brelk(skip_deserializing)] B(u8), C }",
                 {{"enum __Field { __field0, __field2, }", 1},
                  {"const VARIANTS: &'static [&'static str] = &[\"A\", \"C\"];", 1},
                  // Indices on input follow the list, not the positions.
                  {"1u64 => _brelk::__private229::Ok(__Field::__field2),", 1},
                  {"\"variant index 0 <= i < 2\"", 1},
                  {"_brelk::__private229::Ok((__Field::__field0, __variant)) => {", 1},
                  {"_brelk::__private229::Ok((__Field::__field2, __variant)) => {", 1},
                  {"__field1", 0},
                  {"newtype_variant", 0}}},
        BodyCase{"every variant skipped",
                 "enum E { #[brelk(skip_deserializing)] A, #[brelk(skip_deserializing)] B }",
                 {{"enum __Field { }", 1},
                  {"const VARIANTS: &'static [&'static str] = &[];", 1},
                  {kImpossible, 1},
                  {"match _brelk::de::EnumAccess::variant(__data)", 0},
                  {"unit_variant", 0}}},
        BodyCase{"no variants",
                 "enum E {}",
                 {{"enum __Field { }", 1},
                  {"const VARIANTS: &'static [&'static str] = &[];", 1},
                  {kImpossible, 1},
                  {"\"variant index 0 <= i < 0\"", 1},
                  {"_brelk::Deserializer::deserialize_enum(__deserializer, \"E\", VARIANTS,", 1}}},
        // Unknown names and indices resolve to the `other` variant; the
        // names it accepts itself still work.
        BodyCase{"variant marked other",
                 "enum E { A, B, #[brelk(other)] C }",
                 {{"_ => _brelk::__private229::Ok(__Field::__field2), }", 1},
                  {"_ => { _brelk::__private229::Ok(__Field::__field2) }", 2},
                  {"unknown_variant", 0},
                  {"invalid_value", 0},
                  {"from_utf8_lossy", 0},
                  {"\"C\" => _brelk::__private229::Ok(__Field::__field2),", 1},
                  {"const VARIANTS: &'static [&'static str] = &[\"A\", \"B\", \"C\"];", 1}}},
        // A skipped `other` variant is no fallback.
        BodyCase{"skipped other variant",
                 "enum E { A, #[brelk(other, skip_deserializing)] B }",
                 {{"_brelk::__private229::Err(_brelk::de::Error::unknown_variant(__value, VARIANTS))",
                   2},
                  {"__field1", 0}}},
        BodyCase{"aliases in set order at their position",
                 "enum E { First, #[brelk(rename = \"zed\", alias = \"alpha\", alias = \"mid\")] Z, "
                 "Last }",
                 {{"const VARIANTS: &'static [&'static str] = "
                   "&[\"First\", \"alpha\", \"mid\", \"zed\", \"Last\"];",
                   1},
                  {"\"alpha\" => _brelk::__private229::Ok(__Field::__field1),", 1},
                  {"\"mid\" => _brelk::__private229::Ok(__Field::__field1),", 1},
                  {"b\"zed\" => _brelk::__private229::Ok(__Field::__field1),", 1},
                  {"\"Z\"", 0},
                  {"\"variant index 0 <= i < 3\"", 1}}},
        // The enum's deserialize name goes to the format, its own name to the
        // expecting text; variants follow `rename_all`.
        BodyCase{"renamed container",
                 "#[brelk(rename = \"shape\", rename_all = \"snake_case\")] enum E { BigOne }",
                 {{"_brelk::Deserializer::deserialize_enum(__deserializer, \"shape\", VARIANTS,", 1},
                  {"write_str(__formatter, \"enum E\")", 1},
                  {"&[\"big_one\"]", 1},
                  {"_brelk::__private229::Ok(E::BigOne)", 1}}},
        BodyCase{"custom expecting",
                 "#[brelk(expecting = \"a shape\")] enum E { A, T(u8, u8) }",
                 {{"write_str(__formatter, \"a shape\")", 2},
                  {"\"enum E\"", 0},
                  // The variant's sequence reader uses the custom text too.
                  {"invalid_length(0usize, &\"a shape\")", 1},
                  {"write_str(__formatter, \"variant identifier\")", 1}}},
        BodyCase{"variant shapes",
                 "enum E { T(u8, String), S { a: u8, #[brelk(rename = \"bee\")] b: u8 } }",
                 {{"_brelk::__private229::Ok((__Field::__field0, __variant)) => {", 1},
                  {"_brelk::de::VariantAccess::tuple_variant(__variant, 2usize, __Visitor {", 1},
                  {"write_str(__formatter, \"tuple variant E::T\")", 1},
                  {"_brelk::__private229::Ok(E::T(__field0, __field1))", 1},
                  {"_brelk::de::VariantAccess::struct_variant(__variant, FIELDS, __Visitor {", 1},
                  {"write_str(__formatter, \"struct variant E::S\")", 1},
                  {"const FIELDS: &'static [&'static str] = &[\"a\", \"bee\"];", 1},
                  {"_brelk::__private229::Ok(E::S { a: __field0, b: __field1 })", 2},
                  {"const VARIANTS: &'static [&'static str] = &[\"T\", \"S\"];", 1}}},
        // A variant's struct body with a flattened field is read through a
        // seed.
        BodyCase{"struct variant with flatten",
                 "enum E { S { a: u8, #[brelk(flatten)] rest: R } }",
                 {{"_brelk::de::VariantAccess::newtype_variant_seed(__variant, __Visitor {", 1},
                  {"struct_variant", 0}}},
        BodyCase{"generics",
                 "enum E<T, U> { A(T), #[brelk(skip_deserializing)] B(U) }",
                 {{"struct __Visitor<'de, T, U> where T: _brelk::Deserialize<'de> { "
                   "marker: _brelk::__private229::PhantomData<E<T, U>>, "
                   "lifetime: _brelk::__private229::PhantomData<&'de ()>, }",
                   1},
                  {"impl<'de, T, U> _brelk::de::Visitor<'de> for __Visitor<'de, T, U> "
                   "where T: _brelk::Deserialize<'de> { type Value = E<T, U>;",
                   1},
                  {"_brelk::__private229::Result::map("
                   "_brelk::de::VariantAccess::newtype_variant::<T>(__variant), E::A),",
                   1},
                  {"marker: _brelk::__private229::PhantomData::<E<T, U>>,", 1},
                  // The identifier types carry none of the enum's generics.
                  {"impl<'de> _brelk::Deserialize<'de> for __Field {", 1},
                  {"U: _brelk::Deserialize", 0}}},
        BodyCase{"borrowed lifetimes",
                 "enum E<'b, 'a> { S(&'a str), T(&'b str, u8) }",
                 // The tuple variant's reader declares its own visitor alike.
                 {{"struct __Visitor<'de: 'a + 'b, 'b, 'a> {", 2},
                  {"impl<'de: 'a + 'b, 'b, 'a> _brelk::de::Visitor<'de> for __Visitor<'de, 'b, 'a> "
                   "{ type Value = E<'b, 'a>;",
                   2},
                  {"where __A: _brelk::de::EnumAccess<'de>,", 1},
                  {"newtype_variant::<&'a str>(__variant), E::S),", 1}}},
        BodyCase{"a 'static borrow",
                 "enum E { S(&'static str) }",
                 {{"impl _brelk::de::Visitor<'static> for __Visitor {", 1},
                  {"lifetime: _brelk::__private229::PhantomData<&'static ()>,", 1},
                  {"where __A: _brelk::de::EnumAccess<'static>,", 1},
                  // The identifier keeps its own `'de`.
                  {"impl<'de> _brelk::de::Visitor<'de> for __FieldVisitor {", 1}}},
        BodyCase{"remote enum",
                 "#[brelk(remote = \"a::R\")] enum L { X, Y(u8) }",
                 {{"type Value = a::R;", 1},
                  {"marker: _brelk::__private229::PhantomData<a::R>,", 1},
                  {"_brelk::__private229::Ok(a::R::X)", 1},
                  {"newtype_variant::<u8>(__variant), a::R::Y),", 1},
                  {"write_str(__formatter, \"enum R\")", 1},
                  {"deserialize_enum(__deserializer, \"L\", VARIANTS,", 1}}}));

// The reader of one variant, by shape and attribute, as it stands in its
// match arm.
struct VariantCase {
  // Identifies the case in failure output, as the instances themselves are just numbered.
  const char* name;
  const char* source;  // the variant read is the first one
  // Decides how the arm is written around the reader: a Block goes in braces, an Expression is
  // followed by a comma. A reader that declares a helper struct or runs a statement with `?`
  // before its result has to be a Block.
  Fragment::Form form;
  // Exact counts again, but over a single reader. A 0 here shows that this variant does not use
  // the other access method, undisturbed by what its siblings would generate.
  Vec<std::pair<const char*, std::size_t>> snippets;
};

// Needed separately from the overload for BodyCase, since gtest looks up the printer by the exact
// parameter type.
void PrintTo(const VariantCase& c, std::ostream* os) { *os << c.name; }

// A second suite over the same generator, one level lower, so that a broken variant reader shows
// up without the visitor code around it.
class DeserializeExternalVariant : public ::testing::TestWithParam<VariantCase> {};

TEST_P(DeserializeExternalVariant, Reader) {
  const VariantCase& c = GetParam();
  Model m(c.source);
  // The index is fixed at 0, so a source with several variants would have just its first one
  // examined.
  Fragment f = m.variant_body(0);
  // Checked apart from the tokens, because the same tokens in the wrong form would still match the
  // snippets and yet break the arm they are put into.
  EXPECT_EQ(f.form(), c.form) << c.name;
  for (const auto& [snippet, count] : c.snippets) {
    EXPECT_EQ(count_snippet(f.tokens(), snippet), count)
        << c.name << ": " << snippet << "\nin: " << spaced(f.tokens());
  }
}

// The wrapper's value type depends on the field count, and so does the access to it. No field
// gives `()` and nothing is read from it; one field gives `(u8)`, which in Rust is plain `u8` in
// parentheses and not a tuple, hence `__wrap.value` without an index; two give a real tuple, read
// as `.value.0` and `.value.1`. A function on the field itself takes another path, with the
// closure parameter `__wrapper` and the enum's generics on the struct.
INSTANTIATE_TEST_SUITE_P(
    Variants, DeserializeExternalVariant,
    ::testing::Values(
        VariantCase{"unit",
                    "enum E { U }",
                    Fragment::Form::Block,
                    {{"_brelk::de::VariantAccess::unit_variant(__variant)?; "
                      "_brelk::__private229::Ok(E::U)",
                      1}}},
        VariantCase{"newtype",
                    "enum E { N(Vec<u8>) }",
                    Fragment::Form::Expression,
                    {{"_brelk::__private229::Result::map("
                      "_brelk::de::VariantAccess::newtype_variant::<Vec<u8>>(__variant), E::N)",
                      1}}},
        // Nothing to read: the input is a unit variant and the field takes
        // its default.
        VariantCase{"newtype with its field skipped",
                    "enum E { N(#[brelk(skip_deserializing)] u8) }",
                    Fragment::Form::Block,
                    {{"_brelk::de::VariantAccess::unit_variant(__variant)?; "
                      "_brelk::__private229::Ok(E::N(_brelk::__private229::Default::default()))",
                      1},
                     {"newtype_variant", 0}}},
        VariantCase{"newtype with its skipped field's default function",
                    "enum E { N(#[brelk(skip_deserializing, default = \"zero\")] u8) }",
                    Fragment::Form::Block,
                    {{"_brelk::__private229::Ok(E::N(zero()))", 1}}},
        VariantCase{"newtype field with deserialize_with",
                    "enum E<T> { N(#[brelk(deserialize_with = \"parse\")] T) }",
                    Fragment::Form::Block,
                    {{"struct __DeserializeWith<'de, T> { value: T, "
                      "phantom: _brelk::__private229::PhantomData<E<T>>, "
                      "lifetime: _brelk::__private229::PhantomData<&'de ()>, }",
                      1},
                     {"value: parse(__deserializer)?,", 1},
                     {"_brelk::__private229::Result::map("
                      "_brelk::de::VariantAccess::newtype_variant::<__DeserializeWith<'de, T>>("
                      "__variant), |__wrapper| E::N(__wrapper.value))",
                      1},
                     {"newtype_variant::<T>", 0}}},
        // `deserialize_with` on the variant reads all its fields as one
        // value: a tuple of their types.
        VariantCase{"tuple variant with deserialize_with",
                    "enum E { #[brelk(deserialize_with = \"pair\")] T(u8, String) }",
                    Fragment::Form::Block,
                    {{"struct __DeserializeWith<'de> { value: (u8, String),", 1},
                     {"value: pair(__deserializer)?,", 1},
                     {"_brelk::__private229::Result::map("
                      "_brelk::de::VariantAccess::newtype_variant::<__DeserializeWith<'de>>("
                      "__variant), |__wrap| E::T(__wrap.value.0, __wrap.value.1))",
                      1},
                     {"tuple_variant", 0}}},
        VariantCase{"struct variant with one field and deserialize_with",
                    "enum E { #[brelk(deserialize_with = \"one\")] S { a: u8 } }",
                    Fragment::Form::Block,
                    {{"struct __DeserializeWith<'de> { value: (u8),", 1},
                     {"|__wrap| E::S { a: __wrap.value })", 1},
                     {"struct_variant", 0}}},
        VariantCase{"struct variant with two fields and deserialize_with",
                    "enum E { #[brelk(deserialize_with = \"two\")] S { a: u8, b: i8 } }",
                    Fragment::Form::Block,
                    {{"struct __DeserializeWith<'de> { value: (u8, i8),", 1},
                     {"|__wrap| E::S { a: __wrap.value.0, b: __wrap.value.1 })", 1}}},
        VariantCase{"unit variant with deserialize_with",
                    "enum E { #[brelk(deserialize_with = \"nothing\")] U }",
                    Fragment::Form::Block,
                    {{"struct __DeserializeWith<'de> { value: (),", 1},
                     {"newtype_variant::<__DeserializeWith<'de>>(__variant), |__wrap| E::U)", 1},
                     {"unit_variant", 0}}},
        VariantCase{"newtype variant with deserialize_with on the variant",
                    "enum E { #[brelk(deserialize_with = \"n\")] N(u8) }",
                    Fragment::Form::Block,
                    {{"|__wrap| E::N(__wrap.value))", 1}}}));

// The tagged variants before the first `untagged` one are tried first, in a
// closure, against the buffered input; only the rest go to the untagged
// reader.
TEST(DeserializeEnum, UntaggedVariantsFollowTheTaggedAttempt) {
  // A and B form the tagged prefix and C the rest. Both a unit and a newtype variant are in the
  // prefix, so a reader that kept just one of them would be caught by the name list below.
  Model m("enum E { A, B(u8), #[brelk(untagged)] C(String) }");
  TokenStream body = m.body().tokens();
  // A token index, not a character offset, which is why it can be used on `body` directly. The `if
  // let` takes the success case alone: an `Err` from the closure does not match, and control runs
  // on to the untagged reader behind it.
  const std::size_t attempt =
      find_snippet(body, "if let _brelk::__private229::Result::<_, __D::Error>::Ok(__ok) = (|| {");
  // A snippet that isn't found gives an index past the last token. This must be fatal, as the scan
  // below would otherwise start outside the stream.
  ASSERT_LT(attempt, body.size()) << spaced(body);
  // The closure's block holds the whole externally tagged reader of A and B.
  std::size_t open = attempt;
  while (!body[open].is_open(syntax::Delimiter::Brace)) ++open;
  // `skip` on an opening token is the distance to its matching closer, so nested braces need no
  // counting. The scan above stops at the right brace because the text from `if let` to the
  // closure holds no earlier one.
  const std::size_t close = open + body[open].skip;
  // The range is half open and starts one past the brace, so both braces stay out and the slice is
  // exactly the closure's content.
  TokenStream closure = body.slice(open + 1, close);
  EXPECT_EQ(count_snippet(closure, "const VARIANTS: &'static [&'static str] = &[\"A\", \"B\"];"),
            1u)
      << spaced(closure);
  // Numbering starts at 0 for the prefix and stops before C, which would have been `__field2`.
  EXPECT_EQ(count_snippet(closure, "enum __Field { __field0, __field1, }"), 1u);
  // The format is asked for an enum under the container's own name although the name list is cut
  // down to the prefix.
  EXPECT_EQ(count_snippet(closure, "_brelk::Deserializer::deserialize_enum(__deserializer, \"E\", "
                                  "VARIANTS,"),
            1u);
  // C has no name on input, so it must not be offered as a tagged name. If it were, the attempt
  // could accept `"C"` as a variant.
  EXPECT_EQ(count_snippet(closure, "\"C\""), 0u);
  // After the closure's block: `)() { return Ok(__ok); }`.
  EXPECT_EQ(find_snippet(body, "})() { return _brelk::__private229::Ok(__ok); }"), close);
  // The untagged part reads C only and appears once, outside the attempt.
  EXPECT_EQ(count_snippet(body, "VARIANTS"), count_snippet(closure, "VARIANTS"));
  // Together with the comparison above, this shows that the reader for C does not ask for an enum,
  // since the one call was already found inside the closure.
  EXPECT_EQ(count_snippet(body, "deserialize_enum"), 1u);
  // Counts the whole `if let` opening, so a second attempt, for example one per variant, would
  // fail here.
  EXPECT_EQ(count_snippet(body, "if let _brelk::__private229::Result::<_, __D::Error>::Ok(__ok)"),
            1u);
}

// The attempt reads the tagged variants in the container's representation.
TEST(DeserializeEnum, TaggedAttemptFollowsTheRepresentation) {
  // A tag is used because its generated code looks quite different from the external form: an
  // attempt that ignored the container's attributes would show up as a `deserialize_enum` call.
  Model m("#[brelk(tag = \"kind\")] enum E { A { x: u8 }, #[brelk(untagged)] B(u8) }");
  TokenStream body = m.body().tokens();
  // A shorter snippet than in the previous test suffices, as the closure's opening is what the
  // offsets below are counted from.
  const std::size_t attempt = find_snippet(body, "(|| {");
  ASSERT_LT(attempt, body.size()) << spaced(body);
  // Each punctuation character is a token of its own, so `(`, `|`, `|` take three places and the
  // brace is the fourth.
  const std::size_t open = attempt + 3;
  // Fatal because `skip` is read from this token next, and it gives the matching closer just for
  // an opening one.
  ASSERT_TRUE(body[open].is_open(syntax::Delimiter::Brace));
  TokenStream closure = body.slice(open + 1, open + body[open].skip);
  // At least one, since the names may occur several times within the internally tagged reader; the
  // test is about where they are, not how often.
  EXPECT_GE(count_snippet(closure, "TaggedContentVisitor"), 1u) << spaced(closure);
  EXPECT_GE(count_snippet(closure, "\"kind\""), 1u);
  EXPECT_EQ(count_snippet(closure, "deserialize_enum"), 0u);
  // Equal counts mean that no occurrence lies outside the closure, so the reader for B does not
  // use the tag.
  EXPECT_EQ(count_snippet(body, "TaggedContentVisitor"), count_snippet(closure, "TaggedContentVisitor"));
}

// With the first variant untagged nothing is tagged: the attempt reads an
// enum with no variants and can never succeed.
TEST(DeserializeEnum, FirstVariantUntaggedLeavesAnEmptyAttempt) {
  // The split happens at the first untagged variant, here position 0, so the prefix is empty. Two
  // untagged variants are given to show that the attempt is still written once.
  Model m("enum E { #[brelk(untagged)] A(u8), #[brelk(untagged)] B(String) }");
  TokenStream body = m.body().tokens();
  EXPECT_EQ(count_snippet(body, "(|| {"), 1u) << spaced(body);
  // The same three marks as for an enum declared without variants: an empty identifier enum, the
  // impossible match and an empty name list. The empty prefix thus takes the ordinary external
  // path and needs no special case to compile.
  EXPECT_EQ(count_snippet(body, "enum __Field { }"), 1u);
  EXPECT_EQ(count_snippet(body, kImpossible), 1u);
  EXPECT_EQ(count_snippet(body, "const VARIANTS: &'static [&'static str] = &[];"), 1u);
}

// The container's representation chooses the generator; each leaves its own
// mark (the tag and content names), and none but the external one asks the
// format for an enum.
TEST(DeserializeEnum, RepresentationChoosesTheGenerator) {
  struct Case {
    // Also serves as the label in failures, as this local struct has no name field.
    const char* source;
    // Shares its type with the tables above but is read more loosely: 0 means absent and any other
    // number means at least once.
    Vec<std::pair<const char*, std::size_t>> snippets;
  };
  // One row per representation: external, internal with a tag, adjacent with tag and content, and
  // untagged as a whole. The last row also looks for the `if let` opening of the mixed case,
  // because an enum marked untagged on the container must not get a tagged attempt in front.
  const Case cases[] = {
      {"enum E { A(u8) }", {{"deserialize_enum", 1}, {"visit_enum", 1}}},
      {"#[brelk(tag = \"kind\")] enum E { A { x: u8 } }",
       {{"deserialize_enum", 0}, {"visit_enum", 0}, {"\"kind\"", 1}, {"TaggedContentVisitor", 1}}},
      {"#[brelk(tag = \"kind\", content = \"data\")] enum E { A(u8) }",
       {{"deserialize_enum", 0}, {"visit_enum", 0}, {"\"kind\"", 1}, {"\"data\"", 1}}},
      {"#[brelk(untagged)] enum E { A(u8) }",
       {{"deserialize_enum", 0}, {"visit_enum", 0}, {"__D::Error>::Ok(__ok)", 0}}},
  };
  for (const Case& c : cases) {
    Model m(c.source);
    Parameters params = Parameters::make(m.cont());
    // Calls the chooser beneath the entry point. It treats all variants it is given alike, which
    // is what makes it usable for the tagged prefix of a mixed enum as well.
    TokenStream body =
        enum_::deserialize_homogeneous_enum(params, m.variants(), m.cont().attrs).tokens();
    for (const auto& [snippet, count] : c.snippets) {
      if (count == 0) {
        EXPECT_EQ(count_snippet(body, snippet), 0u) << c.source << ": " << snippet;
      } else {
        // The exact count is left open, so a generator may repeat a tag name in an error text or a
        // field list without touching this test.
        EXPECT_GE(count_snippet(body, snippet), 1u) << c.source << ": " << snippet;
      }
    }
    // Without untagged variants the entry is the same choice.
    EXPECT_EQ(spaced(m.body().tokens()), spaced(body)) << c.source;
  }
}

TEST(DeserializeEnum, PrepareVariantEnumListsTheDeserializedVariants) {
  // B, C and D sit at positions 0, 1 and 2. The skipped C leaves a gap, so the identifiers
  // expected below are `__field0` and `__field2`.
  Model m("enum E { #[brelk(alias = \"a\")] B, #[brelk(skip_deserializing)] C, #[brelk(other)] D }");
  // The result comes in two separate streams because they end up apart in the finished body: the
  // identifier enum and its visitor come first, the constant just ahead of the final
  // `deserialize_enum` call.
  enum_::VariantEnum v = enum_::prepare_enum_variant_enum(m.variants());
  // Within B's entry the names follow byte order, where the capital `B` precedes the small `a`;
  // D's name comes after both because variants keep their declaration order.
  EXPECT_EQ(spaced(v.variants_const),
            canon("#[doc(hidden)] const VARIANTS: &'static [&'static str] = &[\"B\", \"a\", \"D\"];"));
  EXPECT_EQ(count_snippet(v.variant_visitor, "enum __Field { __field0, __field2, }"), 1u)
      << spaced(v.variant_visitor);
  // An alias leads to the same identifier as the variant's own name, so the code that later
  // matches on `__Field` doesn't see which one the input used.
  EXPECT_EQ(count_snippet(v.variant_visitor, "\"a\" => _brelk::__private229::Ok(__Field::__field0),"),
            1u);
  // The comma after the call restricts the match to the index visitor. The fallbacks for strings
  // and bytes stand in braces without a comma and are not counted here.
  EXPECT_EQ(count_snippet(v.variant_visitor, "_ => _brelk::__private229::Ok(__Field::__field2),"),
            1u);
  // Variant identifiers: no field catch-all, no buffering of unknown keys.
  EXPECT_EQ(count_snippet(v.variant_visitor, "write_str(__formatter, \"variant identifier\")"), 1u);
  EXPECT_EQ(count_snippet(v.variant_visitor, "__ignore"), 0u);
  EXPECT_EQ(count_snippet(v.variant_visitor, "Content"), 0u);
}

// The checks allow `other` on the last variant only; should two reach the
// generator anyway (here past a recorded error), the first deserialized one
// is the fallback.
TEST(DeserializeEnum, FirstDeserializedOtherVariantIsTheFallback) {
  // Built without Model, whose constructor would fail on the recorded messages this snippet is
  // meant to produce.
  testing::BuiltContainer b = testing::build_container(
      "enum E { A, #[brelk(other, skip_deserializing)] B, #[brelk(other)] C, #[brelk(other)] D }",
      internals::DeriveKind::Deserialize);
  // Shows that these errors are recorded while the container is still returned, which is the
  // situation the generator is tested in. Fatal, because the container is dereferenced below.
  ASSERT_TRUE(b.cont);
  // B and C each stand before the last variant and give one message apiece; D is last and gives
  // none. Fatal as well, so that `messages[0]` exists.
  ASSERT_EQ(b.messages.size(), 2u);
  EXPECT_EQ(b.messages[0].second, "#[brelk(other)] must be on the last variant");
  enum_::VariantEnum v = enum_::prepare_enum_variant_enum(b.cont->data.variants);
  // B is passed over as skipped, leaving C at position 2 as the first candidate. The closing brace
  // in the snippet makes sure that this is the last arm of the index match.
  EXPECT_EQ(count_snippet(v.variant_visitor, "_ => _brelk::__private229::Ok(__Field::__field2), }"),
            1u)
      << spaced(v.variant_visitor);
  // D can still be named on input, and its ordinary arms end in `__field3),`. Looking for `) }`
  // therefore singles out the braced fallback form and leaves those arms alone.
  EXPECT_EQ(count_snippet(v.variant_visitor, "__Field::__field3) }"), 0u);
}

// Spans: a newtype variant's reader points at its field (the field's type
// keeps its own spans); the rest of the arm is at the call site.
TEST(DeserializeEnumSpans, NewtypeReaderPointsAtTheField) {
  // The `pub` in the second variant separates two things that coincide in the first: the field
  // starts at `pub`, its type at `String`. With `Vec` alone, a span taken from the type instead of
  // the field would pass unnoticed.
  Model m("enum E { N(Vec<u8>), P(pub String) }");
  for (std::size_t v = 0; v < 2; ++v) {
    TokenStream body = m.variant_body(v).tokens();
    // The search starts at the access path, not at the front of the reader, since the surrounding
    // `Result::map` carries different spans.
    const std::size_t read = find_snippet(body, "_brelk::de::VariantAccess::newtype_variant::<");
    ASSERT_LT(read, body.size()) << spaced(body);
    // The first token of the field, which is what a field-wide span comes down to here, as each
    // span covers one token.
    const char* field = v == 0 ? "Vec" : "pub";
    // `_brelk :: de :: VariantAccess :: newtype_variant :: <` ...
    for (std::size_t i = read; i < read + 13; ++i) {
      // The 13 tokens are four names, four `::` of two tokens each, and the `<`. That puts the
      // type's first token at offset 13.
      EXPECT_EQ(m.covered(body[i].span), field) << v << ": " << i - read;
    }
    // ... the type's own tokens ...
    EXPECT_EQ(m.covered(body[read + 13].span), v == 0 ? "Vec" : "String");
    // ... the closing `>` the field's again, `(__variant)` the call site.
    const std::size_t close = read + (v == 0 ? 17 : 14);
    // Offset 13 plus the length of the type: `Vec<u8>` is four tokens, giving 17, and `String` is
    // one, giving 14. Checking the character first guards the arithmetic, because the span check
    // alone could pass on a neighbouring token.
    EXPECT_TRUE(body[close].is_punct('>'));
    EXPECT_EQ(m.covered(body[close].span), field);
    EXPECT_TRUE(body[close + 1].is_open(syntax::Delimiter::Parenthesis));
    EXPECT_EQ(body[close + 1].span, syntax::kCallSite);
    EXPECT_EQ(body[0].span, syntax::kCallSite);  // `_brelk` of `Result::map`
  }
}

// A variant's `deserialize_with` path keeps its span, and the call built
// around it points there, so a function of the wrong type is reported at
// the attribute.
TEST(DeserializeEnumSpans, VariantDeserializeWithPointsAtThePath) {
  // The path has two segments, so the test can tell whether its tokens share one span or are given
  // separate ones.
  Model m("enum E { #[brelk(deserialize_with = \"my::read\")] T(u8, u8) }");
  TokenStream body = m.variant_body(0).tokens();
  // Finds the call inside the wrapper struct's `deserialize`, where the user's function is
  // invoked; the spans of the wrapper's other tokens are not examined here.
  const std::size_t call = find_snippet(body, "my::read(__deserializer)?");
  ASSERT_LT(call, body.size()) << spaced(body);
  // The quotes belong to the expected text: the path was written inside a string literal, which is
  // a single token in the source, so the tokens parsed out of it can point no more precisely than
  // at the literal as a whole.
  EXPECT_EQ(m.covered(body[call].span), "\"my::read\"");
  EXPECT_EQ(m.covered(body[call + 3].span), "\"my::read\"");  // `(`
  EXPECT_EQ(m.covered(body[call + 6].span), "\"my::read\"");  // `?`
}

}  // namespace
}  // namespace brelk::de
