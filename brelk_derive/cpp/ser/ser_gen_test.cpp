// Serialize generation: whole outputs, the pieces each attribute changes, and
// the spans that carry a user's mistake back to the user's source.
#include <gtest/gtest.h>

#include <string>

#include "lib.h"
#include "ser/internal.h"
#include "syntax/lexer.h"
#include "syntax/parse.h"
#include "syntax/vec.h"
#include "testing/test_support.h"

namespace brelk::ser {
namespace {

using syntax::SpanId;
using syntax::TokenStream;

// Tokens separated by single blanks and groups with their delimiters: two
// streams print equal exactly when they hold the same tokens, whatever their
// spacing.
using testing::spaced;

// A snippet may leave braces open (`impl ... {`): they are closed for
// lexing and the closing tokens dropped again from the printed form.
std::string canon(const std::string& text) {
  // Closing braces are appended one more per pass until the text lexes, so a snippet may leave at
  // most three braces open. For `impl X {` the pass with 0 fails and the pass with 1 lexes `impl X
  // {}`. Starting from 0 keeps a balanced snippet as it is.
  for (int missing = 0; missing <= 3; ++missing) {
    syntax::Error error;
    // The call-site span is good enough here because only the printed text of a snippet is
    // compared. The error is dropped: a failed pass just means that one more brace is tried.
    auto tokens = syntax::lex_str(text + std::string(missing, '}'), syntax::kCallSite, &error);
    if (!tokens) continue;
    std::string out = spaced(*tokens);
    // Each added brace prints as a blank and `}`, two characters, so cutting 2 * missing
    // characters removes exactly the added ones: `impl X { }` with missing == 1 becomes `impl X
    // {`.
    return out.substr(0, out.size() - 2 * missing);
  }
  // The failure is recorded without stopping the test. A search for the returned placeholder finds
  // nothing in blank-separated output, so an `absent` check would pass on it; the recorded failure
  // is what still makes the test fail.
  ADD_FAILURE() << "cannot lex snippet: " << text;
  return "<unlexable>";
}

// Result of one derive run, with what is needed to check it. Token spans are ids into `spans`, and
// that table gives positions in `source`, so the members only make sense together and must come
// from the same run.
struct Expanded {
  std::string source;
  syntax::SpanTable spans;
  TokenStream tokens;
  std::string text;  // canonical

  // The source text a span covers (single-line sources only).
  std::string covered(SpanId span) const {
    // The call site is not a place in the source, so it has to be answered before the table is
    // indexed. The angle brackets let an expectation tell this answer from real source text.
    if (span == syntax::kCallSite) return "<call site>";
    const auto& r = spans[span];
    // Columns count from 1 and the end column is exclusive. In `struct S(Vec<u8>);` the token
    // `Vec` runs from column 10 to 13, which gives substr(9, 3). Lines are ignored, hence the
    // limit to single-line sources.
    return source.substr(r.column - 1, r.end_column - r.column);
  }
  bool contains(const std::string& snippet) const {
    // Both sides are in canonical form, so spacing in the snippet does not matter. The search
    // itself is on characters, not tokens: a snippet that ends in an identifier or number also
    // matches a longer one, as `&self.1` would match `&self.10`. Keep this in mind when choosing
    // `absent` snippets.
    return text.find(canon(snippet)) != std::string::npos;
  }
};

// Runs the real path from source text to generated tokens: lex, derive, print. The printed form is
// kept beside the tokens because content checks read `text` while span checks walk `tokens`.
Expanded expand(const std::string& source) {
  Expanded e;
  e.source = source;
  syntax::Error error;
  // Lexing fills the span table of the result itself, so the ids carried over from the user's
  // tokens can later be resolved by `covered`.
  auto tokens = syntax::lex_file(source, e.spans, &error);
  if (!tokens) {
    // A source that does not lex is reported here, and the caller goes on with empty tokens and
    // text. Its `present` checks then fail as well, while its `absent` checks hold trivially.
    ADD_FAILURE() << "lex: " << error.first_message();
    return e;
  }
  e.tokens = derive_serialize(*tokens);
  e.text = spaced(e.tokens);
  return e;
}

// Flattens the stream (group delimiters included) so tokens can be searched
// by position.
void flatten(const TokenStream& ts, Vec<const syntax::Token*>& out) {
  // Delimiters are already stored inline as Open and Close tokens, so one pass is enough and no
  // recursion is needed. The pointers refer into `ts` and are valid only while that stream lives
  // unchanged.
  for (const auto& t : ts.tokens) out.push_back(&t);
}

// Spans of every token of the first occurrence of `pattern` (identifier and
// punct texts, e.g. {"self", ".", "values"}), or empty when absent.
Vec<SpanId> spans_of(const TokenStream& ts, const Vec<std::string>& pattern) {
  Vec<const syntax::Token*> flat;
  flatten(ts, flat);
  // A punct token holds one character in `ch`, so a pattern has to spell `::` as two ":" entries.
  // For other kinds the token's text is compared, which for a string literal includes its quotes.
  auto text_of = [](const syntax::Token& t) {
    if (t.kind == syntax::TokenKind::Punct) return std::string(1, t.ch);
    return t.text.str();
  };
  // Adding on the left instead of subtracting on the right avoids unsigned wraparound: a stream
  // shorter than the pattern gives no iterations. An empty pattern matches at once and yields an
  // empty list, which looks the same as absent.
  for (std::size_t i = 0; i + pattern.size() <= flat.size(); ++i) {
    bool match = true;
    for (std::size_t k = 0; k < pattern.size() && match; ++k) {
      // Delimiter tokens never match, so a pattern cannot reach across a parenthesis or brace. A
      // test that cares about the span of a delimiter has to walk the flat list itself. The kind
      // is tested first, so `text_of` is not called on a delimiter.
      match = (flat[i + k]->kind != syntax::TokenKind::Open &&
               flat[i + k]->kind != syntax::TokenKind::Close) &&
              text_of(*flat[i + k]) == pattern[k];
    }
    if (match) {
      Vec<SpanId> out;
      // One span per pattern entry, in pattern order, so callers can index the result by the
      // position of the entry.
      for (std::size_t k = 0; k < pattern.size(); ++k) out.push_back(flat[i + k]->span);
      return out;
    }
  }
  return {};
}

// Compares the complete output for equality, so it also notices extra, missing or reordered
// pieces, which the snippet tests below cannot. The wrapper around the impl is spelled out in full
// here.
TEST(SerializeGolden, PointWholeOutput) {
  // Two plain fields give the length `false as usize + 1 + 1`, which is 2: nothing for a tag and
  // one per field. The field statements follow declaration order.
  Expanded e = expand("struct Point { x: i32, y: i32 }");
  EXPECT_EQ(e.text,
            canon("#[doc(hidden)]"
                  "#[allow(non_upper_case_globals, unused_attributes, unused_qualifications,"
                  "        clippy::absolute_paths,)]"
                  "const _: () = {"
                  "  #[allow(unused_extern_crates, clippy::useless_attribute)]"
                  "  extern crate brelk as _brelk;"
                  "  _brelk::__require_brelk_not_brelk_core!();"
                  "  #[automatically_derived]"
                  "  impl _brelk::Serialize for Point {"
                  "    fn serialize<__S>(&self, __serializer: __S)"
                  "        -> _brelk::__private229::Result<__S::Ok, __S::Error>"
                  "    where __S: _brelk::Serializer, {"
                  "      let mut __brelk_state = _brelk::Serializer::serialize_struct("
                  "          __serializer, \"Point\", false as usize + 1 + 1)?;"
                  "      _brelk::ser::SerializeStruct::serialize_field("
                  "          &mut __brelk_state, \"x\", &self.x)?;"
                  "      _brelk::ser::SerializeStruct::serialize_field("
                  "          &mut __brelk_state, \"y\", &self.y)?;"
                  "      _brelk::ser::SerializeStruct::end(__brelk_state)"
                  "    }"
                  "  }"
                  "};"));
}

TEST(SerializeGolden, RemoteEnumWholeImplementation) {
  // The inherent function, the pretend-used statements first, `__self`, the
  // mirror's name as type name and the remote path in patterns.
  Expanded e = expand(
      "#[non_exhaustive] #[brelk(remote = \"a::E\")] pub(crate) enum EDef<T> { V(T), U }");
  // Only the impl is matched, because the wrapper around it is covered by the Point test. The
  // variant indices 0u32 and 1u32 follow declaration order, and the last arm exists because the
  // remote enum is marked non-exhaustive. The bound `T: _brelk::Serialize` comes from the field
  // type of V.
  EXPECT_TRUE(e.contains(
      "#[automatically_derived]"
      "impl<T> EDef<T> where T: _brelk::Serialize {"
      "  pub(crate) fn serialize<__S>(__self: &a::E<T>, __serializer: __S)"
      "      -> _brelk::__private229::Result<__S::Ok, __S::Error>"
      "  where __S: _brelk::Serializer, {"
      "    match _brelk::__private229::None::<&EDef<T>> {"
      "      _brelk::__private229::Some(EDef::V { 0: __v0 }) => {}"
      "      _ => {}"
      "    }"
      "    match _brelk::__private229::None {"
      "      _brelk::__private229::Some((__v0,)) => { let _ = EDef::V::<T>(__v0); }"
      "      _ => {}"
      "    }"
      "    match _brelk::__private229::None {"
      "      _brelk::__private229::Some(()) => { let _ = EDef::U::<T>; }"
      "      _ => {}"
      "    }"
      "    match *__self {"
      "      a::E::V(ref __field0) => _brelk::Serializer::serialize_newtype_variant("
      "          __serializer, \"EDef\", 0u32, \"V\", __field0,),"
      "      a::E::U => _brelk::Serializer::serialize_unit_variant("
      "          __serializer, \"EDef\", 1u32, \"U\",),"
      "      ref unrecognized => _brelk::__private229::Err(_brelk::ser::Error::custom("
      "          _brelk::__private229::ser::CannotSerializeVariant(unrecognized))),"
      "    }"
      "  }"
      "}"))
      << e.text;
  // A local non-exhaustive enum has no catch-all arm.
  EXPECT_FALSE(expand("#[non_exhaustive] enum E { A }").contains("ref unrecognized"));
}

// One input with the snippets its output must and must not hold. The members are plain pointers,
// so cases are built from string literals, which live as long as the program.
struct SnippetCase {
  const char* source;
  // Snippets are searched for independently, so their order in the list says nothing about their
  // order in the output. Where order matters, the statements are joined into one snippet.
  Vec<const char*> present;
  // Guards against a piece that an attribute should have removed. Such a check also holds when the
  // snippet is misspelt, so it is worth pairing with a `present` entry that shows the replacement.
  Vec<const char*> absent;
};

class SerializeSnippets : public ::testing::TestWithParam<SnippetCase> {};

// A single body serves the three suites instantiated below; a new case needs only a new entry in
// one of the lists.
TEST_P(SerializeSnippets, Output) {
  const SnippetCase& c = GetParam();
  Expanded e = expand(c.source);
  // EXPECT rather than ASSERT lets one run report each wrong snippet of a case, together with the
  // whole output it was searched in.
  for (const char* s : c.present) EXPECT_TRUE(e.contains(s)) << s << "\nin: " << e.text;
  for (const char* s : c.absent) EXPECT_FALSE(e.contains(s)) << s << "\nin: " << e.text;
}

// One attribute or field shape per case. Cases are numbered by position in the test names, so
// inserting one in the middle renumbers those after it. The length expressions are worth tracing:
// `T(u8, skip, skip_serializing_if)` gives `0 + 1 + if p(&self.2) { 0 } else { 1 }`, which is 1 or
// 2 at run time, and the skipped middle field adds no term while the last keeps index 2. A packed
// struct reads a field through a block, `&{self.x}`, since Rust rejects references to unaligned
// packed fields.
INSTANTIATE_TEST_SUITE_P(
    Structs, SerializeSnippets,
    ::testing::Values(
        // No fields, no tag: no `mut`, the length is `false as usize`, then `end`.
        SnippetCase{"struct S {}",
                    {"let __brelk_state = _brelk::Serializer::serialize_struct("
                     "__serializer, \"S\", false as usize)?;"
                     "_brelk::ser::SerializeStruct::end(__brelk_state)"},
                    // A local container has no pretend-used statements.
                    {"let mut", "_brelk::__private229::None"}},
        // An internal tag on a struct counts in the length even when every
        // field is skipped.
        SnippetCase{"#[brelk(tag = \"k\")] struct S { #[brelk(skip)] a: u8 }",
                    {"let mut __brelk_state = _brelk::Serializer::serialize_struct("
                     "__serializer, \"S\", true as usize)?;"
                     "_brelk::ser::SerializeStruct::serialize_field(&mut __brelk_state, \"k\", "
                     "\"S\")?;"
                     "_brelk::ser::SerializeStruct::end(__brelk_state)"},
                    {}},
        SnippetCase{"struct T(#[brelk(skip_serializing)] u8);",
                    // One field in parentheses is a newtype: always written.
                    {"_brelk::Serializer::serialize_newtype_struct(__serializer, \"T\", "
                     "&self.0)"},
                    {}},
        SnippetCase{"struct T(#[brelk(skip)] u8, #[brelk(skip)] u8);",
                    {"let __brelk_state = _brelk::Serializer::serialize_tuple_struct("
                     "__serializer, \"T\", 0)?;"
                     "_brelk::ser::SerializeTupleStruct::end(__brelk_state)"},
                    {"let mut"}},
        // Skipped fields leave gaps in the indices; the predicate reads the
        // same member.
        SnippetCase{"struct T(u8, #[brelk(skip)] u8, #[brelk(skip_serializing_if = \"p\")] u8);",
                    {"serialize_tuple_struct(__serializer, \"T\", 0 + 1 + if p(&self.2) { 0 } "
                     "else { 1 })?;",
                     "_brelk::ser::SerializeTupleStruct::serialize_field(&mut __brelk_state, "
                     "&self.0)?;",
                     "if !p(&self.2) { _brelk::ser::SerializeTupleStruct::serialize_field(&mut "
                     "__brelk_state, &self.2)?; }"},
                    {"&self.1"}},
        SnippetCase{"struct S { a: u8, #[brelk(skip_serializing_if = \"p\")] b: u8 }",
                    {"false as usize + 1 + if p(&self.b) { 0 } else { 1 }",
                     "if !p(&self.b) { _brelk::ser::SerializeStruct::serialize_field(&mut "
                     "__brelk_state, \"b\", &self.b)?; } else { "
                     "_brelk::ser::SerializeStruct::skip_field(&mut __brelk_state, \"b\")?; }"},
                    {}},
        // In map form there is no skip_field.
        SnippetCase{"struct S { #[brelk(flatten)] f: F, #[brelk(skip_serializing_if = \"p\")] b: "
                    "u8 }",
                    {"let mut __brelk_state = _brelk::Serializer::serialize_map(__serializer, "
                     "_brelk::__private229::None)?;",
                     "_brelk::Serialize::serialize(&&self.f, "
                     "_brelk::__private229::ser::FlatMapSerializer(&mut __brelk_state))?;",
                     "if !p(&self.b) { _brelk::ser::SerializeMap::serialize_entry(&mut "
                     "__brelk_state, \"b\", &self.b)?; }"},
                    {"skip_field", "else"}},
        SnippetCase{"struct S { #[brelk(flatten, skip_serializing)] f: F, a: u8 }",
                    {"serialize_struct(__serializer, \"S\", false as usize + 1)?;"},
                    {"serialize_map"}},
        SnippetCase{"#[repr(packed)] struct S { x: u8 }", {"&{self.x}"}, {"&self.x"}},
        SnippetCase{"#[repr(C, packed)] #[brelk(remote = \"r::S\")] struct L { x: u16 }",
                    {"_brelk::__private229::ser::constrain::<u16>(&{__self.x})",
                     "_brelk::__private229::Some(__v @ L { x: _ }) => {"
                     "let _ = _brelk::__private229::ptr::addr_of!(__v.x); }"},
                    {}},
        SnippetCase{"#[brelk(remote = \"r::S\")] struct L { #[brelk(getter = \"r::S::x\")] x: u16 "
                    "}",
                    {"_brelk::__private229::ser::constrain::<u16>(&r::S::x(__self))"},
                    {}},
        SnippetCase{"#[brelk(transparent)] struct W { #[brelk(serialize_with = \"f\")] a: u8, "
                    "#[brelk(skip)] b: () }",
                    {"{ f(&self.a, __serializer) }"},
                    {"serialize_struct"}},
        SnippetCase{"#[brelk(into = \"u16\")] #[derive(Clone)] struct S(u8);",
                    {"_brelk::Serialize::serialize(&_brelk::__private229::Into::<u16>::into("
                     "_brelk::__private229::Clone::clone(self)), __serializer)"},
                    {}},
        SnippetCase{"#[brelk(crate = \"my::rt\")] struct S;",
                    {"use my::rt as _brelk;",
                     "_brelk::Serializer::serialize_unit_struct(__serializer, \"S\")"},
                    {"extern crate"}},
        SnippetCase{"#[deprecated] struct S;",
                    {"#[automatically_derived] #[allow(deprecated)] impl _brelk::Serialize for S"},
                    {}},
        SnippetCase{"struct S { #[deprecated] a: u8 }", {}, {"#[allow(deprecated)]"}}));

// Checks the impl header. A bound is inferred only for a parameter that a serialized field really
// needs: PhantomData<T> and a variant with `serialize_with` add none. A container `bound` replaces
// inference altogether, while a field `bound` replaces it for that field only, so U keeps its
// inferred bound. Defaults such as `= u8` are dropped, because Rust does not allow them in impl
// generics. Snippets ending in `{` rely on `canon` to close the brace.
INSTANTIATE_TEST_SUITE_P(
    Generics, SerializeSnippets,
    ::testing::Values(
        SnippetCase{"struct S<T> { a: T, b: PhantomData<T> }",
                    {"impl<T> _brelk::Serialize for S<T> where T: _brelk::Serialize {"},
                    {}},
        SnippetCase{"struct S<T> { b: PhantomData<T> }",
                    {"impl<T> _brelk::Serialize for S<T> {"},
                    {"where T"}},
        SnippetCase{"struct S<'a, T: 'a = u8> where T: Copy { a: &'a T }",
                    {"impl<'a, T: 'a> _brelk::Serialize for S<'a, T> where T: Copy, T: "
                     "_brelk::Serialize {"},
                    {"= u8"}},
        SnippetCase{"#[brelk(bound = \"T: X\")] struct S<T> { a: T }",
                    {"impl<T> _brelk::Serialize for S<T> where T: X {"},
                    {"T: _brelk::Serialize"}},
        SnippetCase{"struct S<T, U> { #[brelk(bound(serialize = \"T: X\"))] a: T, b: U }",
                    {"where T: X, U: _brelk::Serialize {"},
                    {"T: _brelk::Serialize"}},
        SnippetCase{"enum E<T, U> { #[brelk(serialize_with = \"f\")] A(T), B(U) }",
                    {"where U: _brelk::Serialize {"},
                    {"T: _brelk::Serialize"}},
        SnippetCase{"struct S<const N: usize> { a: [u8; N] }",
                    {"impl<const N: usize> _brelk::Serialize for S<N> {"},
                    {}}));

// Variant indices count skipped variants too: C is 2u32 although B before it is never written. An
// internal tag adds one to the length, so one field gives `0 + 1 + 1`. Note the flatten case: a
// struct variant whose only flattened field is skipped is still written as a map, unlike a struct
// with the same attributes. With adjacent tagging the renamed variant names the inner struct,
// while the renamed enum appears as `enum_name`.
INSTANTIATE_TEST_SUITE_P(
    Enums, SerializeSnippets,
    ::testing::Values(
        SnippetCase{"enum E { A, #[brelk(skip_serializing)] B(u8), C { x: u8 } }",
                    {"E::B(..) => _brelk::__private229::Err(_brelk::ser::Error::custom(\"the "
                     "enum variant E::B cannot be serialized\")),",
                     "E::C { ref x } => { let mut __brelk_state = "
                     "_brelk::Serializer::serialize_struct_variant(__serializer, \"E\", 2u32, "
                     "\"C\", 0 + 1,)?;"},
                    {}},
        // A skipped newtype field still binds but is written as a unit.
        SnippetCase{"#[brelk(tag = \"t\", content = \"c\")] enum E { A(#[brelk(skip)] u8) }",
                    {"E::A(ref __field0) => { let mut __struct = "
                     "_brelk::Serializer::serialize_struct(__serializer, \"E\", 1)?;"},
                    {"__AdjacentlyTagged"}},
        SnippetCase{"#[brelk(tag = \"t\")] enum E { S { a: u8 } }",
                    {"let mut __brelk_state = _brelk::Serializer::serialize_struct(__serializer, "
                     "\"E\", 0 + 1 + 1,)?;"
                     "_brelk::ser::SerializeStruct::serialize_field(&mut __brelk_state, \"t\", "
                     "\"S\",)?;"},
                    {}},
        SnippetCase{"#[brelk(tag = \"t\")] enum E { S { #[brelk(flatten, skip)] a: u8 } }",
                    {"let mut __brelk_state = _brelk::Serializer::serialize_map(__serializer, "
                     "_brelk::__private229::None)?;"
                     "_brelk::ser::SerializeMap::serialize_entry(&mut __brelk_state, \"t\", "
                     "\"S\",)?;"
                     "_brelk::ser::SerializeMap::end(__brelk_state)"},
                    {}},
        SnippetCase{"enum E<T> { S { #[brelk(flatten)] a: T } }",
                    {"struct __EnumFlatten<'__a, T: '__a> where T: _brelk::Serialize { data: "
                     "(&'__a T,), phantom: _brelk::__private229::PhantomData<E<T>>, }",
                     "let (a,) = self.data;",
                     "_brelk::Serializer::serialize_newtype_variant(__serializer, \"E\", 0u32, "
                     "\"S\", &__EnumFlatten { data: (a,), phantom: "
                     "_brelk::__private229::PhantomData::<E<T>>, })"},
                    {}},
        SnippetCase{"#[brelk(tag = \"t\", content = \"c\")] #[brelk(rename = \"R\")] enum E { "
                    "#[brelk(rename = \"s\")] S { a: u8 } }",
                    {"struct __AdjacentlyTagged<'__a> { data: (&'__a u8,), phantom: "
                     "_brelk::__private229::PhantomData<E>, }",
                     "#[allow(unused_variables)] let (a,) = self.data;",
                     "_brelk::Serializer::serialize_struct(__serializer, \"s\", 0 + 1,)?;",
                     "&_brelk::__private229::ser::AdjacentlyTaggedEnumVariant { enum_name: \"R\", "
                     "variant_index: 0u32, variant_name: \"s\", }"},
                    {}},
        SnippetCase{"#[brelk(untagged)] #[brelk(rename = \"R\")] enum E { S { a: u8 } }",
                    {"_brelk::Serializer::serialize_struct(__serializer, \"R\", 0 + 1,)?;"},
                    {}},
        // A unit variant's function takes no values: no lifetime is added.
        SnippetCase{"enum E<T> { #[brelk(serialize_with = \"f\")] U, V(T) }",
                    {"struct __SerializeWith<T> where T: _brelk::Serialize { values: (), phantom: "
                     "_brelk::__private229::PhantomData<E<T>>, }",
                     "__SerializeWith { values: (), phantom: "
                     "_brelk::__private229::PhantomData::<E<T>>, }"},
                    {"__SerializeWith<'__a"}},
        SnippetCase{"enum E { #[brelk(serialize_with = \"f\")] P(u8, u16) }",
                    {"struct __SerializeWith<'__a> { values: (&'__a u8, &'__a u16,), phantom: "
                     "_brelk::__private229::PhantomData<E>, }",
                     "f(self.values.0, self.values.1, __s)",
                     "__SerializeWith { values: (__field0, __field1,), phantom: "
                     "_brelk::__private229::PhantomData::<E>, }"},
                    {}}));

TEST(SerializeSpans, SerializeWithWrapperPointsAtThePath) {
  Expanded e = expand("struct S { #[brelk(serialize_with = \"as_text\")] a: u8 }");
  // `as_text(self.values.0, __s)`: path, parentheses, dots, `values` and
  // commas at the attribute's literal; `self`, the index and `__s` at the
  // call site.
  Vec<SpanId> call = spans_of(e.tokens, {"as_text"});
  // Must be an ASSERT, since `call[0]` is read next and an absent pattern gives an empty list.
  ASSERT_EQ(call.size(), 1u) << e.text;
  // The span covers the literal with its quotes, because the path was parsed out of that string
  // and has no tokens of its own in the source.
  EXPECT_EQ(e.covered(call[0]), "\"as_text\"");
  // The pattern starts after the opening parenthesis because `spans_of` cannot match delimiters.
  // Its seven entries line up with the seven expected texts below.
  Vec<SpanId> args = spans_of(e.tokens, {"self", ".", "values", ".", "0", ",", "__s"});
  ASSERT_EQ(args.size(), 7u) << e.text;
  // Spans are turned into source text first, so a mismatch prints readable words instead of ids.
  Vec<std::string> covered;
  for (SpanId s : args) covered.push_back(e.covered(s));
  EXPECT_EQ(covered, (Vec<std::string>{"<call site>", "\"as_text\"", "\"as_text\"",
                                               "\"as_text\"", "<call site>", "\"as_text\"",
                                               "<call site>"}));
  // The call's parentheses too.
  Vec<const syntax::Token*> flat;
  flatten(e.tokens, flat);
  // The bound leaves room for the look-ahead at `i + 1`.
  for (std::size_t i = 0; i + 1 < flat.size(); ++i) {
    // Matching on an identifier looks at the generated path and not at a string literal with the
    // same letters.
    if (flat[i]->is_ident("as_text")) {
      ASSERT_TRUE(flat[i + 1]->is_open(syntax::Delimiter::Parenthesis));
      EXPECT_EQ(e.covered(flat[i + 1]->span), "\"as_text\"");
    }
  }
}

TEST(SerializeSpans, FieldCallsPointAtTheField) {
  // The path is spelled to its last segment because the impl header also holds
  // `_brelk::Serialize`; only the function call goes on with `::serialize`, so the first match is
  // the call.
  const Vec<std::string> kSerializeFn = {"_brelk", ":", ":", "Serialize",
                                                 ":",      ":", "serialize"};
  // `path` is the token sequence to find in the output, and `covered` is the source text that each
  // of its tokens must point at.
  struct Case {
    const char* source;
    Vec<std::string> path;
    const char* covered;
  };
  // Together the cases cover named and tuple fields, in structs and in the differently tagged
  // enums. A type such as `Vec<u8>` is expected as `Vec` alone, because the span is that of the
  // first token and not of the whole type.
  const Case cases[] = {
      // The field's first token after its attributes: its name...
      {"struct S { #[doc = \"d\"] a: u8 }", {"SerializeStruct", ":", ":", "serialize_field"}, "a"},
      // ...its visibility...
      {"struct S { #[brelk(flatten)] pub f: F }", kSerializeFn, "pub"},
      // ...or, for a tuple field, its type.
      {"struct S(Vec<u8>);", {"serialize_newtype_struct"}, "Vec"},
      {"struct S(u8, String);", {"SerializeTupleStruct", ":", ":", "serialize_field"}, "u8"},
      {"enum E { V(Box<u8>) }", {"serialize_newtype_variant"}, "Box"},
      {"#[brelk(untagged)] enum E { V(Box<u8>) }", kSerializeFn, "Box"},
      {"#[brelk(tag = \"t\")] enum E { V(Box<u8>) }", {"serialize_tagged_newtype"}, "Box"},
      {"#[brelk(transparent)] struct S { inner: u8 }", kSerializeFn, "inner"},
  };
  for (const Case& c : cases) {
    Expanded e = expand(c.source);
    Vec<SpanId> spans = spans_of(e.tokens, c.path);
    // An empty list would make the loop below pass without checking anything, so a missing path
    // has to stop the test here.
    ASSERT_FALSE(spans.empty()) << c.source << "\n" << e.text;
    // Separators are checked along with the names, so a path that mixes field and call-site spans
    // fails.
    for (SpanId s : spans) EXPECT_EQ(e.covered(s), c.covered) << c.source;
  }
  // The private module name of `serialize_tagged_newtype` stays at the call site.
  Expanded e = expand("#[brelk(tag = \"t\")] enum E { V(Box<u8>) }");
  // The path changes span partway: entries 0 to 2 are `__private229` and its `::`, and entry 3 is
  // `ser`, where the field's span begins.
  Vec<SpanId> spans = spans_of(e.tokens, {"__private229", ":", ":", "ser", ":", ":",
                                                  "serialize_tagged_newtype"});
  ASSERT_EQ(spans.size(), 7u);
  EXPECT_EQ(spans[0], syntax::kCallSite);
  EXPECT_EQ(e.covered(spans[3]), "Box");
}

// The checks are called with bare counts, since a real input would need more than four thousand
// million fields or variants to reach the limit.
TEST(SerializeLimits, CountsBeyondThirtyTwoBitsAreRefused) {
  // The limit itself is still accepted; the first refused count is one above it.
  EXPECT_FALSE(field_count_error("S", kMaxCount).has_value());
  // The sum has to reach 4294967296 without wrapping. Were it computed in 32 bits it would become
  // 0, and the check would accept it.
  auto fields = field_count_error("S", kMaxCount + 1);
  ASSERT_TRUE(fields.has_value());
  ASSERT_EQ(fields->messages.size(), 1u);
  EXPECT_EQ(fields->messages[0].message,
            "too many fields in S: 4294967296, maximum supported count is 4294967295");
  // Start and end are both the call site, as the error concerns the container as a whole and not
  // one token in it.
  EXPECT_EQ(fields->messages[0].start, syntax::kCallSite);
  EXPECT_EQ(fields->messages[0].end, syntax::kCallSite);

  EXPECT_FALSE(variant_count_error(kMaxCount).has_value());
  // The variant check takes no name, and its message is a fixed assertion text, so unlike the
  // field message it does not tell the count.
  auto variants = variant_count_error(kMaxCount + 1);
  ASSERT_TRUE(variants.has_value());
  EXPECT_EQ(variants->first_message(),
            "assertion failed: variants.len() as u64 <= u64::from(u32::MAX)");
  EXPECT_EQ(variants->messages[0].start, syntax::kCallSite);
}

}  // namespace
}  // namespace brelk::ser
