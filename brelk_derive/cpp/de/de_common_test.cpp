// The shared Deserialize pieces, checked on their output tokens: missing
// field values, the sequence reader, the `deserialize_with` wrapper and the
// closures that build variants.
#include <gtest/gtest.h>

#include <string>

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
using testing::spaced;

// A snippet modelled for Deserialize, with its spans for reading back what a
// token points at.
struct Model {
  // Owns the container and its source text. The references from cont() and field() point into it,
  // so the Model must outlive them.
  testing::BuiltContainer built;

  // A constructor cannot use the ASSERT macros, because they return from the function. A snippet
  // that fails to build is therefore recorded as a failure and the test goes on.
  explicit Model(std::string text)
      : built(testing::build_container(std::move(text), internals::DeriveKind::Deserialize)) {
    EXPECT_TRUE(built.messages.empty()) << built.source->text;
    EXPECT_TRUE(built.cont.has_value());
  }
  const ast::Container& cont() const { return *built.cont; }
  // Reads the fields of a struct. The enum tests go through `data.variants` instead.
  const ast::Field& field(std::size_t i) const { return built.cont->data.fields[i]; }
  // Columns count from 1 and the end column is exclusive. In `struct S(u8);` the type spans
  // columns 10 to 12, which gives `substr(9, 2)`, or `u8`. The line of the span is not used, so
  // snippets have to stay on one line. The call site has no text and gets a marker of its own.
  std::string covered(SpanId span) const {
    if (span == syntax::kCallSite) return "<call site>";
    const auto& r = built.source->spans[span];
    return built.source->text.substr(r.column - 1, r.end_column - r.column);
  }
};

// Includes indexes with two digits, so that a name built from a single digit would not pass.
TEST(FieldI, NamesAreIndexedAtTheCallSite) {
  for (std::size_t i : {0u, 1u, 10u, 12u}) {
    syntax::Ident ident = field_i(i);
    EXPECT_EQ(ident.text, "__field" + std::to_string(i));
    EXPECT_EQ(ident.span, syntax::kCallSite);
  }
}

struct MissingCase {
  const char* source;
  const char* expected;
  const char* first_token_covers;  // what the first token's span covers
};

class ExprIsMissing : public ::testing::TestWithParam<MissingCase> {};

// Both sides are brought to a common spacing before they are compared, so the blanks in the
// expected strings carry no meaning. The span check looks at the first token, which shows where a
// Rust error about the expression would point.
TEST_P(ExprIsMissing, FirstMatchingRule) {
  const MissingCase& c = GetParam();
  Model m(c.source);
  Fragment f = expr_is_missing(m.field(0), m.cont().attrs);
  EXPECT_EQ(f.form(), Fragment::Form::Expression);
  EXPECT_EQ(spaced(f.tokens()), canon(c.expected)) << c.source;
  EXPECT_EQ(m.covered(f.tokens().first_span()), c.first_token_covers) << c.source;
}

// The rows follow the order of the rules: own default, container default, error. An own default
// points at the field or at the path in the attribute. `__default.a` and the `return` form come
// from templates without a span and so stay at the call site.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExprIsMissing,
    ::testing::Values(
        MissingCase{"struct S { #[brelk(default)] a: u8 }",
                    "_brelk::__private229::Default::default()", "a"},
        MissingCase{"struct S { #[brelk(default = \"m::f\")] pub a: u8 }", "m::f()",
                    "\"m::f\""},
        // The field's own default wins over the container's.
        MissingCase{"#[brelk(default)] struct S { #[brelk(default = \"f\")] a: u8 }", "f()",
                    "\"f\""},
        MissingCase{"#[brelk(default)] struct S { a: u8 }", "__default.a", "<call site>"},
        MissingCase{"#[brelk(default = \"g\")] struct S(u8);", "__default.0", "<call site>"},
        MissingCase{"struct S { #[brelk(rename = \"b\")] a: u8 }",
                    "_brelk::__private229::de::missing_field(\"b\")?", "a"},
        // A `deserialize_with` field need not implement `Deserialize`, so the
        // runtime helper that reads an `Option` is not used.
        MissingCase{"struct S { #[brelk(deserialize_with = \"f\")] a: u8 }",
                    "return _brelk::__private229::Err("
                    "  <__A::Error as _brelk::de::Error>::missing_field(\"a\"))",
                    "<call site>"}));

TEST(ExprIsMissingSeq, DefaultsThenTheLengthError) {
  struct Case {
    const char* source;
    std::size_t index;
    const char* expected;
  };
  // The last row asks for index 3 on a struct with one field, which shows that the number comes
  // from the argument and not from the field's place.
  const Case cases[] = {
      {"struct S(#[brelk(default)] u8);", 0, "_brelk::__private229::Default::default()"},
      {"struct S(#[brelk(default = \"f\")] u8);", 0, "f()"},
      {"#[brelk(default)] struct S(u8);", 0, "__default.0"},
      {"struct S(u8);", 3,
       "return _brelk::__private229::Err("
       "  _brelk::de::Error::invalid_length(3usize, &\"text\"))"},
  };
  for (const Case& c : cases) {
    Model m(c.source);
    TokenStream out = expr_is_missing_seq(c.index, m.field(0), m.cont().attrs, "text");
    EXPECT_EQ(spaced(out), canon(c.expected)) << c.source;
  }
  // Every token of the trait default points at the field, parentheses
  // included.
  Model m("struct S(#[brelk(default)] Vec<u8>);");
  // The field has neither visibility nor name, so its span falls back to the first token of the
  // type: `Vec`, not `Vec<u8>`.
  TokenStream out = expr_is_missing_seq(0, m.field(0), m.cont().attrs, "text");
  for (const auto& t : out.tokens) EXPECT_EQ(m.covered(t.span), "Vec");
}

// Three numberings meet here. The variables run from 0 to 2 over all fields, the error indexes are
// 0 and 1 over the two fields that are read, and the message counts 2 elements. A field with only
// `skip_deserializing` is also seen to get the trait default without asking for it.
TEST(DeserializeSeq, SkippedMiddleFieldKeepsTheSequenceIndex) {
  Model m("struct S(u8, #[brelk(skip_deserializing)] u16, String);");
  Parameters params = Parameters::make(m.cont());
  TokenStream path;
  path.ident("S");
  Fragment f =
      deserialize_seq(path, params, m.cont().data.fields, false, m.cont().attrs, "tuple struct S");
  EXPECT_EQ(f.form(), Fragment::Form::Block);
  EXPECT_EQ(
      spaced(f.tokens()),
      canon("let __field0 = match _brelk::de::SeqAccess::next_element::<u8>(&mut __seq)? {"
            "  _brelk::__private229::Some(__value) => __value,"
            "  _brelk::__private229::None => return _brelk::__private229::Err("
            "      _brelk::de::Error::invalid_length(0usize, &\"tuple struct S with 2 elements\")),"
            "};"
            "let __field1 = _brelk::__private229::Default::default();"
            "let __field2 = match _brelk::de::SeqAccess::next_element::<String>(&mut __seq)? {"
            "  _brelk::__private229::Some(__value) => __value,"
            "  _brelk::__private229::None => return _brelk::__private229::Err("
            "      _brelk::de::Error::invalid_length(1usize, &\"tuple struct S with 2 elements\")),"
            "};"
            "_brelk::__private229::Ok(S(__field0, __field1, __field2))"));
}

// `uses` is the number of fields that can end in a length error. It also shows that a skipped
// field produces no such error.
TEST(DeserializeSeq, LengthTexts) {
  struct Case {
    const char* source;
    const char* text;
    std::size_t uses;  // one per element read
  };
  const Case cases[] = {
      {"struct S(u8);", "x with 1 element", 1},
      // Singular also when other fields are skipped.
      {"struct S(#[brelk(skip_deserializing)] u8, u8);", "x with 1 element", 1},
      {"struct S(u8, u8, u8);", "x with 3 elements", 3},
      {"#[brelk(expecting = \"my own words\")] struct S(u8, u8);", "my own words", 2},
  };
  for (const Case& c : cases) {
    Model m(c.source);
    Parameters params = Parameters::make(m.cont());
    Fragment f = deserialize_seq(testing::lex("S"), params, m.cont().data.fields, false,
                                 m.cont().attrs, "x");
    const std::string literal = "\"" + std::string(c.text) + "\"";
    // The `&` before the literal restricts the count to arguments of `invalid_length`, which takes
    // the text by reference.
    EXPECT_EQ(testing::count_tokens(f.tokens(), "& " + literal), c.uses) << c.source;
  }
}

// Field `a` has no default of its own and falls back to `__default.a`, while the own default of
// `b` wins over the container's. Neither can fail on a short sequence.
TEST(DeserializeSeq, ContainerDefaultComesFirstAndFillsShortSequences) {
  Model m("#[brelk(default = \"make\")] struct S { a: u8, #[brelk(default)] b: u8 }");
  Parameters params = Parameters::make(m.cont());
  Fragment f =
      deserialize_seq(testing::lex("S"), params, m.cont().data.fields, true, m.cont().attrs, "s");
  const std::string text = spaced(f.tokens());
  // Position 0 matters, not mere presence: the arms further down read `__default`, so it has to be
  // declared before them.
  EXPECT_EQ(text.find(canon("let __default: Self::Value = make();")), 0u) << text;
  EXPECT_NE(text.find(canon("_brelk::__private229::None => __default.a,")), std::string::npos);
  EXPECT_NE(text.find(canon("_brelk::__private229::None => _brelk::__private229::Default::default(),")),
            std::string::npos);
  EXPECT_NE(text.find(canon("_brelk::__private229::Ok(S { a: __field0, b: __field1 })")),
            std::string::npos);
  // The statement points at the path, except for the path's own tokens.
  for (std::size_t i = 0; i < 8; ++i) {
    // The eight tokens are `let`, `__default`, `:`, `Self`, two colons, `Value` and `=`. The ninth
    // is `make`, the path itself.
    EXPECT_EQ(m.covered(f.tokens()[i].span), "\"make\"") << i;
  }
}

TEST(DeserializeSeq, GetterConvertsThroughInto) {
  Model m("#[brelk(remote = \"a::R\")] struct L<T>(#[brelk(getter = \"a::R::get\")] T);");
  Parameters params = Parameters::make(m.cont());
  // Without a getter no conversion is written, so the check below would have nothing to find.
  ASSERT_TRUE(params.has_getter);
  Fragment f =
      deserialize_seq(testing::lex("L"), params, m.cont().data.fields, false, m.cont().attrs, "s");
  // The target of the conversion is the remote path with the container's generics, `a::R<T>`,
  // while the value inside is built with the local constructor `L`.
  EXPECT_EQ(testing::count_tokens(
                f.tokens(), "_brelk::__private229::Ok(_brelk::__private229::Into::<a::R<T>>::into(L(__field0)))"),
            1u)
      << spaced(f.tokens());
}

// `S` has no generics, yet the wrapper type still takes `'de`, because the wrapper is always
// generic over the deserializer's lifetime.
TEST(DeserializeSeq, DeserializeWithReadsThroughTheWrapper) {
  Model m("struct S(#[brelk(deserialize_with = \"parse\")] u8);");
  Parameters params = Parameters::make(m.cont());
  Fragment f =
      deserialize_seq(testing::lex("S"), params, m.cont().data.fields, false, m.cont().attrs, "s");
  const std::string text = spaced(f.tokens());
  EXPECT_NE(text.find(canon("_brelk::__private229::Option::map("
                            "  _brelk::de::SeqAccess::next_element::<__DeserializeWith<'de>>(&mut __seq)?,"
                            "  |__wrap| __wrap.value)")),
            std::string::npos)
      << text;
  EXPECT_EQ(testing::count_tokens(f.tokens(), "struct __DeserializeWith"), 1u);
}

// The first field borrows for `'a`, so the declarations carry the bound `'de: 'a`. The place of
// use lists the same parameters without the bound, since Rust does not allow bounds there.
TEST(WrapDeserializeWith, GenericOverTheContainerAndTheDeserializerLifetime) {
  Model m("struct S<'a, T>(&'a str, #[brelk(deserialize_with = \"m::parse\")] T);");
  Parameters params = Parameters::make(m.cont());
  DeserializeWithWrapper w = wrap_deserialize_field_with(
      params, *m.field(1).ty, *m.field(1).attrs.deserialize_with());
  EXPECT_EQ(spaced(w.wrapper),
            canon("#[doc(hidden)]"
                  "struct __DeserializeWith<'de: 'a, 'a, T> {"
                  "  value: T,"
                  "  phantom: _brelk::__private229::PhantomData<S<'a, T>>,"
                  "  lifetime: _brelk::__private229::PhantomData<&'de ()>,"
                  "}"
                  "#[automatically_derived]"
                  "impl<'de: 'a, 'a, T> _brelk::Deserialize<'de> for __DeserializeWith<'de, 'a, T> {"
                  "  fn deserialize<__D>(__deserializer: __D)"
                  "      -> _brelk::__private229::Result<Self, __D::Error>"
                  "  where __D: _brelk::Deserializer<'de>, {"
                  "    _brelk::__private229::Ok(__DeserializeWith {"
                  "      value: m::parse(__deserializer)?,"
                  "      phantom: _brelk::__private229::PhantomData,"
                  "      lifetime: _brelk::__private229::PhantomData,"
                  "    })"
                  "  }"
                  "}"));
  EXPECT_EQ(spaced(w.wrapper_ty), canon("__DeserializeWith<'de, 'a, T>"));

  // The call's parentheses and `?` point at the user's path.
  const auto& tokens = w.wrapper.tokens;
  // Finds the second `__deserializer`. The first is the parameter in the signature of
  // `deserialize`, the second the argument of the user's function. Delimiters are ordinary entries
  // in the token list, so `(` is one before it, `)` one after and `?` two after.
  std::size_t at = 0;
  while (at < tokens.size() && !tokens[at].is_ident("__deserializer")) ++at;
  for (++at; at < tokens.size() && !tokens[at].is_ident("__deserializer"); ++at) {
  }
  // Stops the test if the second name was not found, because the lines below index around it.
  ASSERT_LT(at, tokens.size());
  EXPECT_EQ(m.covered(tokens[at - 1].span), "\"m::parse\"");  // `(`
  EXPECT_EQ(m.covered(tokens[at + 2].span), "\"m::parse\"");  // `?`
}

// The single-field cases matter most: `(u8)` is no tuple, so `N` and `One` take the value whole,
// while `T` and `Two` take it by position.
TEST(UnwrapToVariantClosure, EveryStyle) {
  Model m(
      "enum E { N(u8), T(u8, String), U, One { a: u8 }, Two { a: u8, b: u16 } }");
  Parameters params = Parameters::make(m.cont());
  const auto& v = m.cont().data.variants;
  struct Case {
    std::size_t variant;
    bool wrapped;
    const char* expected;
  };
  // The first number is the variant's place in the enum above: 0 is `N`, 1 `T`, 2 `U`, 3 `One` and
  // 4 `Two`. The flag chooses between an untyped parameter read through `.value` and a typed one
  // used directly.
  const Case cases[] = {
      {0, true, "|__wrap| E::N(__wrap.value)"},
      {0, false, "|__wrap: (u8)| E::N(__wrap)"},
      {1, true, "|__wrap| E::T(__wrap.value.0, __wrap.value.1)"},
      {1, false, "|__wrap: (u8, String)| E::T(__wrap.0, __wrap.1)"},
      {2, false, "|__wrap: ()| E::U"},
      {3, true, "|__wrap| E::One { a: __wrap.value }"},
      {4, false, "|__wrap: (u8, u16)| E::Two { a: __wrap.0, b: __wrap.1 }"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(spaced(unwrap_to_variant_closure(params, v[c.variant], c.wrapped)),
              canon(c.expected))
        << c.expected;
  }
}

// The closure names the remote enum and not the local `L`. The path carries no generics, which
// leaves Rust to infer `T` from the value.
TEST(UnwrapToVariantClosure, RemoteEnumsBuildTheRemotePath) {
  Model m("#[brelk(remote = \"a::E\")] enum L<T> { V(T) }");
  Parameters params = Parameters::make(m.cont());
  EXPECT_EQ(spaced(unwrap_to_variant_closure(params, m.cont().data.variants[0], true)),
            canon("|__wrap| a::E::V(__wrap.value)"));
}

}  // namespace
}  // namespace brelk::de
