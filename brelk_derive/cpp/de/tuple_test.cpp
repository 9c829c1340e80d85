// Deserialize bodies of tuple, newtype and unit structs and of tuple
// variants: whole outputs and the pieces each shape or attribute changes.
#include <gtest/gtest.h>

#include <string>

#include "de/internal.h"
#include "lib.h"
#include "syntax/lexer.h"
#include "syntax/parse.h"
#include "syntax/vec.h"
#include "testing/test_support.h"

namespace brelk::de {
namespace {

using syntax::SpanId;
using syntax::TokenStream;
using testing::spaced;

// A snippet may leave parentheses and braces open (`impl ... {`, `f(a,`):
// they are closed for lexing and the closing tokens dropped again from the
// printed form.
std::string canon(const std::string& text) {
  // Tries the fewest closers first and keeps the first text that lexes. Parentheses are added
  // before braces, so `{ f(a,` can be completed but `f({` cannot. A snippet such as `impl X for Y
  // {` succeeds with no parenthesis and one brace.
  for (int parens = 0; parens <= 2; ++parens) {
    for (int braces = 0; braces <= 3; ++braces) {
      syntax::Error error;
      auto tokens = syntax::lex_str(text + std::string(parens, ')') + std::string(braces, '}'),
                                    syntax::kCallSite, &error);
      if (!tokens) continue;
      std::string out = spaced(*tokens);
      // Each added closer prints as a space and one character, so two characters are cut for each.
      // With one parenthesis and one brace the last four go.
      return out.substr(0, out.size() - 2 * (parens + braces));
    }
  }
  // A snippet that never lexes is recorded as a failure here, and the returned text is not
  // expected in any output, so the caller's comparison doesn't match by accident.
  ADD_FAILURE() << "cannot lex snippet: " << text;
  return "<unlexable>";
}

// Keeps the source beside its span table and the generated tokens, so a test can both search the
// printed output and ask which piece of source a token points at.
struct Expanded {
  std::string source;
  syntax::SpanTable spans;
  TokenStream tokens;
  std::string text;

  // Columns count from 1 and the end is exclusive: `pub` in `struct N(pub Vec<u8>);` spans columns
  // 10 to 13, giving `substr(9, 3)`. The line is ignored, so sources used with this must be a
  // single line.
  std::string covered(SpanId span) const {
    // The call site stands for no text in the source, so it is answered before the table is
    // indexed.
    if (span == syntax::kCallSite) return "<call site>";
    const auto& r = spans[span];
    return source.substr(r.column - 1, r.end_column - r.column);
  }
  // Both sides are in the same spaced form, so the layout of a snippet doesn't matter. The search
  // is on text, not on whole tokens: `Into` also matches the start of a longer identifier.
  bool contains(const std::string& snippet) const {
    return text.find(canon(snippet)) != std::string::npos;
  }
};

// Lexes with `lex_file` so that tokens get real positions in `spans`, unlike `canon`, which puts
// everything at the call site. If lexing fails, the result has empty `text` and the failure is
// already recorded.
Expanded expand(const std::string& source) {
  Expanded e;
  e.source = source;
  syntax::Error error;
  auto tokens = syntax::lex_file(source, e.spans, &error);
  if (!tokens) {
    ADD_FAILURE() << "lex: " << error.first_message();
    return e;
  }
  e.tokens = derive_deserialize(*tokens);
  e.text = spaced(e.tokens);
  return e;
}

// Compares the complete output, so one token added, lost or moved fails it. A newtype is used
// because its visitor has both `visit_newtype_struct` and `visit_seq`, and the length message
// shows the singular "1 element".
TEST(DeserializeGolden, NewtypeStructWholeOutput) {
  Expanded e = expand("struct Meters(f64);");
  EXPECT_EQ(e.text,
            canon("#[doc(hidden)]"
                  "#[allow(non_upper_case_globals, unused_attributes, unused_qualifications,"
                  "        clippy::absolute_paths,)]"
                  "const _: () = {"
                  "  #[allow(unused_extern_crates, clippy::useless_attribute)]"
                  "  extern crate brelk as _brelk;"
                  "  _brelk::__require_brelk_not_brelk_core!();"
                  "  #[automatically_derived]"
                  "  impl<'de> _brelk::Deserialize<'de> for Meters {"
                  "    fn deserialize<__D>(__deserializer: __D)"
                  "        -> _brelk::__private229::Result<Self, __D::Error>"
                  "    where __D: _brelk::Deserializer<'de>, {"
                  "      #[doc(hidden)]"
                  "      struct __Visitor<'de> {"
                  "        marker: _brelk::__private229::PhantomData<Meters>,"
                  "        lifetime: _brelk::__private229::PhantomData<&'de ()>,"
                  "      }"
                  "      #[automatically_derived]"
                  "      impl<'de> _brelk::de::Visitor<'de> for __Visitor<'de> {"
                  "        type Value = Meters;"
                  "        fn expecting(&self, __formatter: &mut _brelk::__private229::Formatter)"
                  "            -> _brelk::__private229::fmt::Result {"
                  "          _brelk::__private229::Formatter::write_str(__formatter,"
                  "                                                    \"tuple struct Meters\")"
                  "        }"
                  "        #[inline]"
                  "        fn visit_newtype_struct<__E>(self, __e: __E)"
                  "            -> _brelk::__private229::Result<Self::Value, __E::Error>"
                  "        where __E: _brelk::Deserializer<'de>, {"
                  "          let __field0: f64 = <f64 as _brelk::Deserialize>::deserialize(__e)?;"
                  "          _brelk::__private229::Ok(Meters(__field0))"
                  "        }"
                  "        #[inline]"
                  "        fn visit_seq<__A>(self, mut __seq: __A)"
                  "            -> _brelk::__private229::Result<Self::Value, __A::Error>"
                  "        where __A: _brelk::de::SeqAccess<'de>, {"
                  "          let __field0 = match _brelk::de::SeqAccess::next_element::<f64>("
                  "              &mut __seq)? {"
                  "            _brelk::__private229::Some(__value) => __value,"
                  "            _brelk::__private229::None => return _brelk::__private229::Err("
                  "                _brelk::de::Error::invalid_length("
                  "                    0usize, &\"tuple struct Meters with 1 element\")),"
                  "          };"
                  "          _brelk::__private229::Ok(Meters(__field0))"
                  "        }"
                  "      }"
                  "      _brelk::Deserializer::deserialize_newtype_struct(__deserializer, \"Meters\","
                  "          __Visitor {"
                  "            marker: _brelk::__private229::PhantomData::<Meters>,"
                  "            lifetime: _brelk::__private229::PhantomData,"
                  "          })"
                  "    }"
                  "  }"
                  "};"));
}

TEST(DeserializeGolden, UnitStructBody) {
  // The rename separates the two names: the deserializer is given "nothing", while the expecting
  // text and the built value still say `Empty`.
  Expanded e = expand("#[brelk(rename = \"nothing\")] struct Empty;");
  EXPECT_TRUE(e.contains(
      "      #[doc(hidden)]"
      "      struct __Visitor<'de> {"
      "        marker: _brelk::__private229::PhantomData<Empty>,"
      "        lifetime: _brelk::__private229::PhantomData<&'de ()>,"
      "      }"
      "      #[automatically_derived]"
      "      impl<'de> _brelk::de::Visitor<'de> for __Visitor<'de> {"
      "        type Value = Empty;"
      "        fn expecting(&self, __formatter: &mut _brelk::__private229::Formatter)"
      "            -> _brelk::__private229::fmt::Result {"
      "          _brelk::__private229::Formatter::write_str(__formatter, \"unit struct Empty\")"
      "        }"
      "        #[inline]"
      "        fn visit_unit<__E>(self) -> _brelk::__private229::Result<Self::Value, __E>"
      "        where __E: _brelk::de::Error, {"
      "          _brelk::__private229::Ok(Empty)"
      "        }"
      "      }"
      "      _brelk::Deserializer::deserialize_unit_struct(__deserializer, \"nothing\","
      "          __Visitor {"
      "            marker: _brelk::__private229::PhantomData::<Empty>,"
      "            lifetime: _brelk::__private229::PhantomData,"
      "          },)"))
      << e.text;
}

// One row of the table: an input item, the pieces its output must hold, and those it must not. An
// empty `absent` list checks nothing further.
struct Snippet {
  const char* source;
  Vec<const char*> present;
  Vec<const char*> absent;
};

class DeserializeSnippets : public ::testing::TestWithParam<Snippet> {};

// Both lists go through `contains`, and so through `canon`. A mistyped entry in `absent` that
// doesn't lex therefore fails the test instead of passing unnoticed. The source is printed with
// each failure to tell the rows apart.
TEST_P(DeserializeSnippets, Output) {
  const Snippet& c = GetParam();
  Expanded e = expand(c.source);
  for (const char* s : c.present) EXPECT_TRUE(e.contains(s)) << c.source << "\n  missing: " << s << "\n  in: " << e.text;
  for (const char* s : c.absent) EXPECT_FALSE(e.contains(s)) << c.source << "\n  unexpected: " << s;
}

// Length errors count elements read, not field positions. In `Three` the field after the skipped
// one is `__field2`, yet its error says `1usize`, and `2usize` must not appear as an index. The
// dispatch length follows the same count.
INSTANTIATE_TEST_SUITE_P(
    Tuples, DeserializeSnippets,
    ::testing::Values(
        Snippet{"struct Pair(u8, String);",
                {"_brelk::Deserializer::deserialize_tuple_struct(__deserializer, \"Pair\", 2usize,",
                 "write_str(__formatter, \"tuple struct Pair\")",
                 "invalid_length(1usize, &\"tuple struct Pair with 2 elements\")",
                 "_brelk::__private229::Ok(Pair(__field0, __field1))"},
                {"visit_newtype_struct"}},
        // The skipped field is not counted, and built from its default.
        Snippet{"struct Three(u8, #[brelk(skip_deserializing)] u8, u8);",
                {"deserialize_tuple_struct(__deserializer, \"Three\", 2usize,",
                 "let __field1 = _brelk::__private229::Default::default();",
                 "invalid_length(1usize, &\"tuple struct Three with 2 elements\")",
                 "_brelk::__private229::Ok(Three(__field0, __field1, __field2))"},
                {"invalid_length(2usize"}},
        // A skipped newtype field is still read by `visit_newtype_struct`.
        Snippet{"struct Skipped(#[brelk(skip_deserializing)] u8);",
                {"_brelk::Deserializer::deserialize_newtype_struct(__deserializer, \"Skipped\",",
                 "let __field0: u8 = <u8 as _brelk::Deserialize>::deserialize(__e)?;",
                 "fn visit_seq<__A>(self, _: __A)",
                 "let __field0 = _brelk::__private229::Default::default();"},
                {}},
        Snippet{"struct None_();",
                {"deserialize_tuple_struct(__deserializer, \"None_\", 0usize,",
                 "fn visit_seq<__A>(self, _: __A)", "_brelk::__private229::Ok(None_())"},
                {}},
        Snippet{"struct W(#[brelk(deserialize_with = \"parse\")] u8);",
                {"let __field0: u8 = parse(__e)?;"}, {"<u8 as _brelk::Deserialize>"}},
        Snippet{"#[brelk(expecting = \"two numbers\")] struct E(u8, u8);",
                {"write_str(__formatter, \"two numbers\")",
                 "invalid_length(0usize, &\"two numbers\")"},
                {"tuple struct E"}},
        Snippet{"#[brelk(expecting = \"nothing\")] struct U;",
                {"write_str(__formatter, \"nothing\")"}, {"unit struct U"}},
        // `Deserialize` is inferred only for parameters that are read; the
        // skipped field's implied default asks for `Default`.
        Snippet{"struct G<T, U>(T, PhantomData<U>, #[brelk(skip_deserializing)] U);",
                {"impl<'de, T, U> _brelk::Deserialize<'de> for G<T, U> "
                 "where T: _brelk::Deserialize<'de>, U: _brelk::__private229::Default {",
                 "struct __Visitor<'de, T, U> where T: _brelk::Deserialize<'de>, "
                 "U: _brelk::__private229::Default {",
                 "impl<'de, T, U> _brelk::de::Visitor<'de> for __Visitor<'de, T, U> "
                 "where T: _brelk::Deserialize<'de>, U: _brelk::__private229::Default {",
                 "type Value = G<T, U>;",
                 "marker: _brelk::__private229::PhantomData::<G<T, U>>,"},
                {"U: _brelk::Deserialize"}},
        // Borrowed lifetimes bound `'de` in set order; the type generics of
        // the visitor name `'de` bare.
        Snippet{"struct B<'b, 'a>(&'b str, &'a [u8]);",
                {"impl<'de: 'a + 'b, 'b, 'a> _brelk::Deserialize<'de> for B<'b, 'a> {",
                 "for __Visitor<'de, 'b, 'a> {",
                 "next_element::<&'b str>"},
                {}},
        Snippet{"struct S<'de>(&'static str, PhantomData<&'de ()>);",
                {"impl<'de> _brelk::Deserialize<'static> for S<'de> {",
                 "where __D: _brelk::Deserializer<'static>,",
                 "struct __Visitor<'de> {", "for __Visitor<'de> {",
                 "lifetime: _brelk::__private229::PhantomData<&'static ()>,",
                 "where __A: _brelk::de::SeqAccess<'static>,"},
                {"'de:"}},
        // A remote tuple struct with a getter builds the local mirror and
        // converts it, in both visits.
        Snippet{"#[brelk(remote = \"a::R\")] struct L(#[brelk(getter = \"a::R::get\")] u8);",
                {"_brelk::__private229::Ok(_brelk::__private229::Into::<a::R>::into(L(__field0)))",
                 "type Value = a::R;", "write_str(__formatter, \"tuple struct R\")"},
                {"Ok(L(__field0))"}},
        Snippet{"#[brelk(remote = \"a::R\")] struct L<T>(T, u8);",
                {"_brelk::__private229::Ok(a::R(__field0, __field1))",
                 "deserialize_tuple_struct(__deserializer, \"L\", 2usize,",
                 "type Value = a::R<T>;"},
                {"Into"}}));

// Tuple variants, as the enum generators will call them.
TEST(TupleVariants, DispatchAndExpectingText) {
  // Builds the container directly and calls `tuple::deserialize` itself, so the results below are
  // bare variant bodies with no surrounding `impl`. `V` has two fields and uses `T`; `One` has a
  // single field for the newtype check.
  testing::BuiltContainer b = testing::build_container(
      "enum E<T> { V(T, u8), One(u8) }", internals::DeriveKind::Deserialize);
  // Must stop the test on failure, because the lines after it dereference `b.cont`.
  ASSERT_TRUE(b.cont);
  Parameters params = Parameters::make(*b.cont);
  const ast::Variant& v = b.cont->data.variants[0];
  const ast::Variant& one = b.cont->data.variants[1];

  // The variant is built through `E::V`, without generics, while the visitor's marker names the
  // full type `E<T>`. The checks below cover both forms.
  std::string external = spaced(
      tuple::deserialize(params, v.fields, b.cont->attrs, TupleKind::external_variant(v.ident))
          .tokens());
  EXPECT_NE(external.find(canon("write_str(__formatter, \"tuple variant E::V\")")),
            std::string::npos);
  EXPECT_NE(external.find(canon("_brelk::__private229::Ok(E::V(__field0, __field1))")),
            std::string::npos);
  // Index 0 is the first element missing, and the total of 2 comes from the fields of `V`, not
  // from the number of variants, which happens to be 2 as well.
  EXPECT_NE(external.find(canon("invalid_length(0usize, &\"tuple variant E::V with 2 elements\")")),
            std::string::npos);
  // The size test comes first because the subtraction is unsigned and would wrap for a text
  // shorter than the tail. Matching the end, not just anywhere, shows that the dispatch call is
  // the last expression of the block.
  auto ends_with = [](const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
  };
  // The final `)` closes the call that each caller opens in its own prefix. The joined snippet is
  // then balanced and `canon` strips nothing from it, which an end-of-text match relies on.
  const std::string visitor =
      "__Visitor { marker: _brelk::__private229::PhantomData::<E<T>>,"
      "            lifetime: _brelk::__private229::PhantomData, })";
  EXPECT_TRUE(ends_with(external, canon("_brelk::de::VariantAccess::tuple_variant(__variant, 2usize, " +
                                        visitor)))
      << external;

  // The same variant with only the kind changed: the call now starts from `__deserializer`, and
  // `deserialize_tuple` gets a length but no name.
  std::string untagged = spaced(
      tuple::deserialize(params, v.fields, b.cont->attrs, TupleKind::untagged_variant(v.ident))
          .tokens());
  EXPECT_TRUE(ends_with(untagged, canon("_brelk::Deserializer::deserialize_tuple(__deserializer, "
                                        "2usize, " + visitor)))
      << untagged;

  // A variant never reads a newtype directly, even with one field.
  std::string single = spaced(
      tuple::deserialize(params, one.fields, b.cont->attrs, TupleKind::external_variant(one.ident))
          .tokens());
  // The single field goes through the sequence visitor with a length of 1, so the method must be
  // absent altogether and not merely unused by the dispatch.
  EXPECT_EQ(single.find("visit_newtype_struct"), std::string::npos);
  EXPECT_NE(single.find(canon("tuple_variant(__variant, 1usize,")), std::string::npos);
}

// The newtype reader points at the field, except for the field's type.
TEST(DeserializeSpans, NewtypeReaderPointsAtTheField) {
  // The `pub` is there on purpose: it is the field's first token, so a token placed at the field
  // shows `pub` and one placed at the type shows `Vec`. Without it both would read the same.
  Expanded e = expand("struct N(pub Vec<u8>);");
  const auto& t = e.tokens.tokens;
  std::size_t at = 0;
  while (at + 1 < t.size() && !(t[at].is_ident("__field0") && t[at + 1].is_punct(':'))) ++at;
  // If the search ran off the end, `at` is not a match and the fixed offsets below would index
  // past the tokens, so the test stops here.
  ASSERT_LT(at + 1, t.size());
  // `let __field0: Vec<u8> = <Vec<u8> as _brelk::Deserialize>::deserialize(__e)?;`
  std::size_t lt = at + 7;  // after `__field0 : Vec < u8 > =`
  ASSERT_TRUE(t[lt].is_punct('<')) << spaced(e.tokens.slice(at, at + 20));
  EXPECT_EQ(e.covered(t[lt].span), "pub");
  EXPECT_EQ(e.covered(t[lt + 1].span), "Vec");  // the type keeps its own span
  // Five tokens separate the opening `<` from `as`: `<`, `Vec`, `<`, `u8` and `>`.
  std::size_t as = lt + 5;
  ASSERT_TRUE(t[as].is_ident("as"));
  EXPECT_EQ(e.covered(t[as].span), "pub");
  EXPECT_EQ(e.covered(t[as + 1].span), "pub");  // `_brelk`
  // `(__e)?` is at the call site.
  std::size_t call = as + 9;  // after `as _brelk :: Deserialize > :: deserialize`
  // `::` is two punctuation tokens, so the nine tokens skipped are `as`, `_brelk`, two colons,
  // `Deserialize`, `>`, two more colons and `deserialize`. The check guards that count before the
  // span is read.
  ASSERT_TRUE(t[call].is_open(syntax::Delimiter::Parenthesis)) << t[call].text;
  EXPECT_EQ(e.covered(t[call].span), "<call site>");

  // `next_element::<T>` likewise points at the field.
  Expanded s = expand("struct P(u8, pub(crate) String);");
  // Serves as the index of the field being checked and as a count. The first field has no
  // visibility, so its first token is its type `u8`; the second begins with `pub`, and only that
  // token is covered, not `(crate)`.
  std::size_t hits = 0;
  for (std::size_t i = 0; i < s.tokens.size(); ++i) {
    if (!s.tokens[i].is_ident("next_element")) continue;
    EXPECT_EQ(s.covered(s.tokens[i].span), hits == 0 ? "u8" : "pub") << hits;
    ++hits;
  }
  // Without this the loop would pass when it found no `next_element` at all. Two fields read from
  // the sequence give exactly two.
  EXPECT_EQ(hits, 2u);
}

}  // namespace
}  // namespace brelk::de
