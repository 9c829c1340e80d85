// Untagged enums and the variant readers the tagged representations borrow,
// checked on their exact output tokens and on the spans those tokens carry.
#include <gtest/gtest.h>

#include <string>

#include "de/enum_untagged.h"
#include "de/internal.h"
#include "syntax/vec.h"
#include "testing/test_support.h"

namespace brelk::de {
namespace {

using syntax::SpanId;
using syntax::TokenStream;
using testing::canon;
using testing::count_tokens;
using testing::spaced;

// An enum snippet modelled for Deserialize, with its parameters and spans.
struct Model {
  // Has to stay above `params`: members are initialized in declaration order, and make_params()
  // reads this one while `params` is being built.
  testing::BuiltContainer built;
  Parameters params;

  explicit Model(std::string text)
      : built(testing::build_container(std::move(text), internals::DeriveKind::Deserialize)),
        params(make_params()) {}

  // Runs inside the constructor's initializer list, once `built` is complete. The checks are
  // EXPECT because gtest's ASSERT macros need a function returning void, so a failed check doesn't
  // stop here; a test's snippet must therefore model without messages.
  Parameters make_params() {
    EXPECT_TRUE(built.messages.empty()) << built.source->text << ": "
                                        << (built.messages.empty()
                                                ? ""
                                                : built.messages[0].second);
    EXPECT_TRUE(built.cont.has_value());
    return Parameters::make(*built.cont);
  }
  const ast::Container& cont() const { return *built.cont; }
  // `i` is the position in the enum's declaration, so in `enum Shape { Empty, Side(u8), Pair(u8,
  // u16), Rect { w: u32 } }` index 2 is `Pair`.
  const ast::Variant& variant(std::size_t i) const { return built.cont->data.variants[i]; }

  // Passes the container's complete variant list, even when `first` is given; leaving out skipped
  // variants is up to the generator's loop. The default empty `first` makes the generator put no
  // tokens in the `#first_attempt` slot.
  Fragment whole(const Opt<TokenStream>& first = Opt<TokenStream>()) const {
    return enum_untagged::deserialize(params, cont().data.variants, cont().attrs, first);
  }
  // Returns the fragment as the variant reader made it, before the Expr wrapping that whole() gets
  // from the generator, so a test can still look at its form.
  Fragment variant_body(std::size_t i) const {
    return enum_untagged::deserialize_variant(params, variant(i), cont().attrs);
  }
  // Turns a span back into the source text it covers. Columns count from 1 and the end is
  // exclusive: column 5 with end_column 8 gives substr(4, 3), the fifth to seventh characters.
  // Lines are ignored, so a snippet must sit on one line. The call site is handled first, before
  // the id is used as an index into the source's spans.
  std::string covered(SpanId span) const {
    if (span == syntax::kCallSite) return "<call site>";
    const auto& r = built.source->spans[span];
    return built.source->text.substr(r.column - 1, r.end_column - r.column);
  }
};

// The second `let` shadows `__deserializer` with one that borrows `__content`, which is why
// variant bodies can all name `__deserializer` and still read the same buffered input. The `?`
// leaves early when buffering itself fails, so that error is returned instead of the final "did
// not match" one.
const char* const kPrelude =
    "let __content = _brelk::de::DeserializeSeed::deserialize("
    "    _brelk::__private229::de::ContentVisitor::new(), __deserializer)?;"
    "let __deserializer ="
    "    _brelk::__private229::de::ContentRefDeserializer::<__D::Error>::new(&__content);";

// Success returns from the surrounding function. There is no `else`, so an attempt's error is
// dropped and control falls to the next attempt.
std::string attempt(const std::string& expr) {
  return "if let _brelk::__private229::Ok(__ok) = " + expr +
         " { return _brelk::__private229::Ok(__ok); }";
}

// Pastes the message between quotes without escaping, so callers must pass text free of quotes and
// backslashes. It has no trailing semicolon because it is the block's value once each attempt has
// failed.
std::string failure(const std::string& message) {
  return "_brelk::__private229::Err(_brelk::de::Error::custom(\"" + message + "\"))";
}

TEST(DeserializeUntagged, WholeBlockTriesEveryVariantInOrder) {
  Model m("#[brelk(untagged)] enum Shape { Empty, Side(u8), Pair(u8, u16), Rect { w: u32 } }");
  Fragment f = m.whole();
  ASSERT_EQ(f.form(), Fragment::Form::Block);
  const std::string unit =
      "match _brelk::Deserializer::deserialize_any(__deserializer,"
      "    _brelk::__private229::de::UntaggedUnitVisitor::new(\"Shape\", \"Empty\")) {"
      "  _brelk::__private229::Ok(()) => _brelk::__private229::Ok(Shape::Empty),"
      "  _brelk::__private229::Err(__err) => _brelk::__private229::Err(__err),"
      "}";
  const std::string newtype =
      "_brelk::__private229::Result::map("
      "    <u8 as _brelk::Deserialize>::deserialize(__deserializer), Shape::Side)";
  // The tuple and struct bodies are long, so they are taken from the variant reader itself; this
  // test pins their place and wrapping, and the tests further down look at their content. Expr
  // makes a body fit after `=` in the `if let`, where bare statements could not stand.
  const std::string tuple = spaced(Expr(m.variant_body(2)));
  const std::string strukt = spaced(Expr(m.variant_body(3)));
  // `tuple` and `strukt` are already in spaced form, so the remaining pieces are normalized one by
  // one and joined with single spaces.
  EXPECT_EQ(spaced(f.tokens()),
            canon(std::string(kPrelude) + attempt(unit) + attempt(newtype)) + " " +
                canon(std::string("if let _brelk::__private229::Ok(__ok) =")) + " " + tuple +
                " " + canon("{ return _brelk::__private229::Ok(__ok); }") + " " +
                canon("if let _brelk::__private229::Ok(__ok) =") + " " + strukt + " " +
                canon("{ return _brelk::__private229::Ok(__ok); }") + " " +
                canon(failure("data did not match any variant of untagged enum Shape")));
}

TEST(DeserializeUntagged, SkippedVariantsAreNeverTried) {
  Model m(
      "#[brelk(untagged)] enum E { A(u8), #[brelk(skip_deserializing)] B(u16), "
      "#[brelk(skip)] C, D(u32) }");
  Fragment f = m.whole();
  // Four variants minus `B` and `C` leaves two attempts, for `A` and `D`.
  EXPECT_EQ(count_tokens(f.tokens(), "if let _brelk::__private229::Ok(__ok) ="), 2u);
  EXPECT_EQ(count_tokens(f.tokens(), "E::A"), 1u);
  EXPECT_EQ(count_tokens(f.tokens(), "E::B"), 0u);
  EXPECT_EQ(count_tokens(f.tokens(), "E::C"), 0u);
  EXPECT_EQ(count_tokens(f.tokens(), "E::D"), 1u);
  // `u16` occurs only as the field type of `B`, so a zero count shows that the block asks nothing
  // of a skipped variant's types.
  EXPECT_EQ(count_tokens(f.tokens(), "u16"), 0u);
}

TEST(DeserializeUntagged, NoDeserializedVariantBuffersThenFails) {
  // Two ways to an empty attempt list: no variants at all, or each one dropped by the generator's
  // skip check. The repetition then expands to nothing, but the input is still buffered first, so
  // the output is the prelude followed directly by the failure.
  for (const char* source :
       {"#[brelk(untagged)] enum Never {}",
        "#[brelk(untagged)] enum Never { #[brelk(skip_deserializing)] A }"}) {
    Model m(source);
    EXPECT_EQ(spaced(m.whole().tokens()),
              canon(std::string(kPrelude) +
                    failure("data did not match any variant of untagged enum Never")))
        << source;
  }
}

TEST(DeserializeUntagged, CustomExpectingReplacesTheWholeMessage) {
  Model m("#[brelk(untagged, expecting = \"a number or a word\")] enum E { A(u8) }");
  TokenStream out = m.whole().tokens();
  EXPECT_EQ(count_tokens(out, failure("a number or a word")), 1u);
  // The quotes are part of the pattern, so it matches the default message as a whole string
  // literal.
  EXPECT_EQ(count_tokens(out, "\"data did not match any variant of untagged enum E\""), 0u);
}

TEST(DeserializeUntagged, FirstAttemptSitsBetweenRebindingAndVariants) {
  // whole() passes both variants, so `A` gets an attempt here too; the order check below relies on
  // `<u8 as`, which comes from `B`.
  Model m("enum E { A, #[brelk(untagged)] B(u8) }");
  Opt<TokenStream> first = testing::lex("if let Ok(__ok) = tagged() { return Ok(__ok); }");
  TokenStream out = m.whole(first).tokens();
  const std::string text = spaced(out);
  // The first attempt must follow the rebinding: the original deserializer has been handed to the
  // buffering step by then, and anything placed earlier would not read from the buffer.
  const std::size_t rebind = text.find(canon("::new(&__content);"));
  const std::size_t tagged = text.find(canon("tagged()"));
  const std::size_t variant = text.find(canon("<u8 as _brelk::Deserialize>"));
  // find() gives npos, the largest size_t, when nothing matches, so a missing `variant` would
  // still pass the EXPECT_LT checks below. These asserts rule that out.
  ASSERT_NE(rebind, std::string::npos);
  ASSERT_NE(tagged, std::string::npos);
  ASSERT_NE(variant, std::string::npos);
  EXPECT_LT(rebind, tagged);
  EXPECT_LT(tagged, variant);
  // The first attempt is inserted once, as given.
  EXPECT_EQ(count_tokens(out, "if let Ok(__ok) = tagged() { return Ok(__ok); }"), 1u);
}

TEST(DeserializeUntagged, MessageNamesTheRemoteTypeAndBuildsItsVariants) {
  Model m("#[brelk(remote = \"other::Thing\", untagged)] enum Mirror { A, B(u8) }");
  TokenStream out = m.whole().tokens();
  // With `remote`, messages use the last path segment, `Thing`, while the values are built through
  // the full path `other::Thing`. The local name `Mirror` must not appear in the output at all.
  EXPECT_EQ(count_tokens(out, failure("data did not match any variant of untagged enum Thing")),
            1u);
  EXPECT_EQ(count_tokens(out, "UntaggedUnitVisitor::new(\"Thing\", \"A\")"), 1u);
  EXPECT_EQ(count_tokens(out, "_brelk::__private229::Ok(other::Thing::A)"), 1u);
  EXPECT_EQ(count_tokens(out, "_brelk::__private229::Result::map("
                             "<u8 as _brelk::Deserialize>::deserialize(__deserializer), "
                             "other::Thing::B)"),
            1u);
  EXPECT_EQ(count_tokens(out, "Mirror"), 0u);
}

// ---------------------------------------------------------------------------
// One variant

struct VariantCase {
  const char* source;  // an enum whose variant 0 is read
  // Compared separately because the tokens alone don't settle it: a variant with
  // `deserialize_with` yields a single `Result::map(...)` expression, yet its fragment is a Block.
  Fragment::Form form;
  // Spacing is free, since canon() brings it to the same form as spaced() gives the output.
  const char* expected;
};

// The cases run under the suite name `Cases/DeserializeUntaggedVariant`, so the plain TESTs below
// that reuse the bare name form a separate suite, which matters when filtering.
class DeserializeUntaggedVariant : public ::testing::TestWithParam<VariantCase> {};

TEST_P(DeserializeUntaggedVariant, ExactOutput) {
  const VariantCase& c = GetParam();
  Model m(c.source);
  Fragment f = m.variant_body(0);
  EXPECT_EQ(f.form(), c.form) << c.source;
  EXPECT_EQ(spaced(f.tokens()), canon(c.expected)) << c.source;
}

// The last three cases show how the closure's parameter follows the field count. Two fields give a
// tuple read as `__wrap.0` and `__wrap.1`; one field gives `(u8)`, which in Rust is plain `u8`, so
// `__wrap` is used directly; no field gives `()`.
INSTANTIATE_TEST_SUITE_P(
    Cases, DeserializeUntaggedVariant,
    ::testing::Values(
        // The unit visitor gets the variant's source name, not its
        // serialized name.
        VariantCase{"#[brelk(untagged, rename_all = \"snake_case\")] enum Mode { "
                    "#[brelk(rename = \"off\", alias = \"no\")] TurnedOff }",
                    Fragment::Form::Expression,
                    "match _brelk::Deserializer::deserialize_any(__deserializer,"
                    "    _brelk::__private229::de::UntaggedUnitVisitor::new(\"Mode\", "
                    "\"TurnedOff\")) {"
                    "  _brelk::__private229::Ok(()) => _brelk::__private229::Ok(Mode::TurnedOff),"
                    "  _brelk::__private229::Err(__err) => _brelk::__private229::Err(__err),"
                    "}"},
        // A newtype variant whose field is skipped reads a unit and builds
        // the variant from the field's missing value.
        VariantCase{"#[brelk(untagged)] enum E { A(#[brelk(skip_deserializing)] Vec<u8>) }",
                    Fragment::Form::Expression,
                    "match _brelk::Deserializer::deserialize_any(__deserializer,"
                    "    _brelk::__private229::de::UntaggedUnitVisitor::new(\"E\", \"A\")) {"
                    "  _brelk::__private229::Ok(()) => _brelk::__private229::Ok("
                    "      E::A(_brelk::__private229::Default::default())),"
                    "  _brelk::__private229::Err(__err) => _brelk::__private229::Err(__err),"
                    "}"},
        VariantCase{"#[brelk(untagged)] enum E { A(#[brelk(skip_deserializing, default = "
                    "\"make\")] u8) }",
                    Fragment::Form::Expression,
                    "match _brelk::Deserializer::deserialize_any(__deserializer,"
                    "    _brelk::__private229::de::UntaggedUnitVisitor::new(\"E\", \"A\")) {"
                    "  _brelk::__private229::Ok(()) => _brelk::__private229::Ok(E::A(make())),"
                    "  _brelk::__private229::Err(__err) => _brelk::__private229::Err(__err),"
                    "}"},
        VariantCase{"#[brelk(untagged)] enum E { A(String) }", Fragment::Form::Expression,
                    "_brelk::__private229::Result::map("
                    "    <String as _brelk::Deserialize>::deserialize(__deserializer), E::A)"},
        // `deserialize_with` on the newtype's field.
        VariantCase{"#[brelk(untagged)] enum E { A(#[brelk(deserialize_with = \"m::read\")] "
                    "Inner) }",
                    Fragment::Form::Block,
                    "let __value: _brelk::__private229::Result<Inner, _> = "
                    "    m::read(__deserializer);"
                    "_brelk::__private229::Result::map(__value, E::A)"},
        // `deserialize_with` on the variant wins over its shape; the closure
        // takes the tuple of the field values.
        VariantCase{"#[brelk(untagged)] enum E { #[brelk(deserialize_with = \"both\")] "
                    "A(u8, String) }",
                    Fragment::Form::Block,
                    "_brelk::__private229::Result::map(both(__deserializer),"
                    "    |__wrap: (u8, String)| E::A(__wrap.0, __wrap.1))"},
        VariantCase{"#[brelk(untagged)] enum E { #[brelk(deserialize_with = \"f\")] "
                    "A { x: u8 } }",
                    Fragment::Form::Block,
                    "_brelk::__private229::Result::map(f(__deserializer),"
                    "    |__wrap: (u8)| E::A { x: __wrap })"},
        VariantCase{"#[brelk(untagged)] enum E { #[brelk(deserialize_with = \"f\")] A }",
                    Fragment::Form::Block,
                    "_brelk::__private229::Result::map(f(__deserializer), |__wrap: ()| E::A)"}));

TEST(DeserializeUntaggedVariant, TupleVariantReadsASequenceOnly) {
  Model m("#[brelk(untagged)] enum E { Pair(u8, String) }");
  Fragment f = m.variant_body(0);
  ASSERT_EQ(f.form(), Fragment::Form::Block);
  TokenStream out = f.tokens();
  EXPECT_EQ(count_tokens(out, "\"tuple variant E::Pair\""), 1u);
  EXPECT_EQ(count_tokens(out, "fn visit_seq"), 1u);
  // Without this method the visitor accepts a sequence but not a newtype wrapper around one.
  EXPECT_EQ(count_tokens(out, "fn visit_newtype_struct"), 0u);
  EXPECT_EQ(count_tokens(out, "_brelk::__private229::Ok(E::Pair(__field0, __field1))"), 1u);
  const std::string text = spaced(out);
  const std::string dispatch =
      canon("_brelk::Deserializer::deserialize_tuple(__deserializer, 2usize, __Visitor {"
            "  marker: _brelk::__private229::PhantomData::<E>,"
            "  lifetime: _brelk::__private229::PhantomData, })");
  // Guards the subtraction below: with a shorter text it would wrap around and substr() would
  // throw instead of reporting a failed check.
  ASSERT_GE(text.size(), dispatch.size());
  // Comparing the end of the text shows that the dispatch call comes last, which makes it the
  // value of the block.
  EXPECT_EQ(text.substr(text.size() - dispatch.size()), dispatch);
}

TEST(DeserializeUntaggedVariant, StructVariantHasNoSequenceReader) {
  Model m("#[brelk(untagged)] enum E { Rect { w: u32, h: u32 } }");
  Fragment f = m.variant_body(0);
  ASSERT_EQ(f.form(), Fragment::Form::Block);
  TokenStream out = f.tokens();
  EXPECT_EQ(count_tokens(out, "fn visit_map"), 1u);
  // With no `visit_seq`, a buffered sequence cannot be read as `Rect`; the fields have to arrive
  // as a map.
  EXPECT_EQ(count_tokens(out, "fn visit_seq"), 0u);
  EXPECT_EQ(count_tokens(out, "\"struct variant E::Rect\""), 1u);
  const std::string text = spaced(out);
  const std::string dispatch =
      canon("_brelk::Deserializer::deserialize_any(__deserializer, __Visitor {"
            "  marker: _brelk::__private229::PhantomData::<E>,"
            "  lifetime: _brelk::__private229::PhantomData, })");
  ASSERT_GE(text.size(), dispatch.size());
  EXPECT_EQ(text.substr(text.size() - dispatch.size()), dispatch);
}

TEST(DeserializeUntaggedVariant, GenericsAndBorrowedLifetimesReachTheVisitors) {
  Model m(
      "#[brelk(untagged)] enum E<'a, T> { Word(&'a str), Item(T), Both(&'a str, T), "
      "Named { t: T } }");
  // A borrowed `&str` is read by its own `Deserialize<'de>` (with `'de: 'a`).
  EXPECT_EQ(spaced(m.variant_body(0).tokens()),
            canon("_brelk::__private229::Result::map("
                  "    <&'a str as _brelk::Deserialize>::deserialize(__deserializer), E::Word)"));
  EXPECT_EQ(spaced(m.variant_body(1).tokens()),
            canon("_brelk::__private229::Result::map("
                  "    <T as _brelk::Deserialize>::deserialize(__deserializer), E::Item)"));
  // Variants 2 and 3 declare a visitor struct. A Rust item nested in a function cannot use the
  // outer generics, so `'a` and `T` have to be declared again on it. The `PhantomData` patterns
  // differ by the `::`: the first matches the field's type, the second the value built in the
  // dispatch call.
  for (std::size_t i : {2u, 3u}) {
    TokenStream out = m.variant_body(i).tokens();
    EXPECT_EQ(count_tokens(out, "struct __Visitor<'de: 'a, 'a, T>"), 1u) << i;
    EXPECT_EQ(count_tokens(out, "PhantomData<E<'a, T>>"), 1u) << i;
    EXPECT_EQ(count_tokens(out, "PhantomData::<E<'a, T>>"), 1u) << i;
  }
}

TEST(DeserializeNewtypeVariant, CallPointsAtTheFieldAndTypeKeepsItsSpans) {
  Model m("#[brelk(untagged)] enum E { A(pub Vec<u8>) }");
  Fragment f = enum_untagged::deserialize_newtype_variant(m.variant(0).ident, m.params,
                                                          m.variant(0).fields[0]);
  const TokenStream& out = f.tokens();
  ASSERT_EQ(spaced(out), canon("_brelk::__private229::Result::map("
                               "    <Vec<u8> as _brelk::Deserialize>::deserialize(__deserializer),"
                               "    E::A)"));
  // `_brelk::__private229::Result::map(` is at the call site; from `<` to
  // `deserialize` every token points at the field (its visibility), except
  // the field type's own tokens.
  std::size_t lt = 0;
  // Stops at the first `<`, which opens `<Vec<u8> as ...`; the tokens before it come from the
  // outer template.
  while (!(out[lt].kind == syntax::TokenKind::Punct && out[lt].ch == '<')) {
    EXPECT_EQ(m.covered(out[lt].span), "<call site>") << lt;
    ++lt;
  }
  std::size_t i = lt;
  // The comparison is case-sensitive, so the trait name `Deserialize` does not end the loop.
  for (; out[i].text != "deserialize"; ++i) {
    // `Vec<u8>` is four tokens, `Vec`, `<`, `u8` and `>`, right after the opening `<`, hence lt +
    // 1 to lt + 4. Changing the field type in the snippet means changing this range.
    const bool in_type = i >= lt + 1 && i <= lt + 4;
    // A punctuation token is compared through its `ch`, other tokens through their text.
    const std::string own = out[i].kind == syntax::TokenKind::Punct ? std::string(1, out[i].ch)
                                                                    : out[i].text.str();
    EXPECT_EQ(m.covered(out[i].span), in_type ? own : "pub") << i << ": " << own;
  }
  // The loop ends before checking `deserialize` itself, so its span is checked here.
  EXPECT_EQ(m.covered(out[i].span), "pub");
  // The argument list of the call is the template's again.
  EXPECT_EQ(m.covered(out[i + 1].span), "<call site>");
  // The variant identifier keeps the span of the variant's name.
  const syntax::Token& last_ident = out[out.size() - 2];
  // The output ends in `A)`, so the token before the last is the variant name.
  EXPECT_EQ(last_ident.text, "A");
  EXPECT_EQ(m.covered(last_ident.span), "A");
}

}  // namespace
}  // namespace brelk::de
