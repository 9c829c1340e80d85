// The Deserialize driver: preconditions and the error path, the parameters
// (lifetimes, bounds), the two implementation forms and the bodies that do
// not depend on the container's shape.
#include "de/de.h"
#include "de/internal.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

#include "syntax/lexer.h"
#include "syntax/parse.h"
#include "syntax/print.h"
#include "syntax/vec.h"
#include "testing/test_support.h"

namespace brelk::de {
namespace {

using Outcome = testing::DeriveOutcome;
using testing::Messages;
using testing::with_item;

// Takes a token stream the caller has already built, so a test can feed the driver tokens that
// differ from what the lexer made of `text`. The span table must be the one filled while lexing
// that same text, because errors are compared by the source text they point at.
Outcome run_tokens(const std::string& text, const syntax::SpanTable& spans,
                   const syntax::TokenStream& tokens) {
  return testing::run_derive_tokens(text, spans, tokens, expand_derive_deserialize);
}

// Starts from plain source text and goes through the same expand function as `run_tokens`, so
// outcomes of the two helpers can be compared directly.
Outcome run(const std::string& text) { return testing::run_derive(text, expand_derive_deserialize); }

// Held as whole messages because the tests compare for equality; a change of wording in the driver
// has to be repeated here.
const std::string kSized = "cannot deserialize a dynamically sized struct";
const std::string kDeLifetime = "cannot deserialize when there is a lifetime parameter called 'de";

// Each expected message pairs the source text the error points at with the error's wording, in the
// order in which the errors are reported.
struct Case {
  const char* source;
  Messages messages;  // "<item>" stands for the whole source; empty means success
};

class Preconditions : public ::testing::TestWithParam<Case> {};

// Checks messages, status and output together. Success is derived from the expected list: an empty
// list demands `ok`, a non-empty one demands failure, so a case cannot pass by reporting the right
// errors and still claiming success.
TEST_P(Preconditions, Messages) {
  const Case& c = GetParam();
  Outcome r = run(c.source);
  // `<item>` has to be replaced before the comparison, since the outcome carries the real source
  // text of the span.
  Messages expected = with_item(c.messages, c.source);
  EXPECT_EQ(r.messages, expected) << c.source;
  EXPECT_EQ(r.ok, expected.empty()) << c.source;
  if (!r.ok) {
    EXPECT_EQ(r.output, "") << "no output for an item with errors";
  }
}

// The slice cases pin down that a struct's last field decides: `{ a: u8, b: [u8] }` fails, while
// `{ a: [u8], b: u8 }` passes here. An array such as `[u8; 4]` and a slice inside an enum variant
// pass as well. The lifetime cases show that `'de` clashes as long as the impl needs its own
// `'de`, that a `'static` borrow removes that need, and that a longer name such as `'dee` is no
// clash.
INSTANTIATE_TEST_SUITE_P(
    Cases, Preconditions,
    ::testing::Values(
        Case{"struct S { a: u8, b: [u8] }", {{"<item>", kSized}}},
        Case{"struct S(u8, [String]);", {{"<item>", kSized}}},
        Case{"struct S { a: [u8], b: u8 }", {}}, Case{"struct S { b: [u8; 4] }", {}},
        Case{"struct S {}", {}}, Case{"enum E { A([u8]) }", {}},
        Case{"struct S<'de> { a: &'de str }", {{"'de", kDeLifetime}}},
        Case{"struct S<'a, 'de, T> { a: PhantomData<&'de T>, b: &'a str }", {{"'de", kDeLifetime}}},
        // A `'static` borrow makes the deserializer lifetime `'static`.
        Case{"struct S<'de> { a: &'static str, b: PhantomData<&'de ()> }", {}},
        Case{"struct S<'de> { #[brelk(borrow)] a: Cow<'static, str>, b: &'de str }", {}},
        // A skipped field borrows nothing.
        Case{"struct S<'de> { #[brelk(skip_deserializing)] a: &'static str }",
             {{"'de", kDeLifetime}}},
        Case{"struct S<'dee> { a: &'dee str }", {}},
        // Both preconditions run; the front end's errors come first.
        Case{"#[brelk(transparent)] struct S<'de> { a: &'de str, b: [u8] }",
             {{"<item>",
               "#[brelk(transparent)] requires struct to have at most one transparent field"},
              {"<item>", kSized},
              {"'de", kDeLifetime}}},
        Case{"union U<'de> { a: &'de str }",
             {{"<item>", "Brelk does not support derive for unions"}}}));

// `[u8]` behind an invisible group (a type from a declarative macro) is a
// slice all the same.
TEST(Preconditions, SliceInsideInvisibleGroup) {
  // The slice must stay the last field and the text must hold a single brace group, as the
  // searches below depend on both.
  const std::string text = "struct S { a: u8, b: [u8] }";
  syntax::SpanTable spans;
  syntax::Error error;
  auto lexed = syntax::lex_file(text, spans, &error);
  ASSERT_TRUE(lexed.has_value());
  // Wrap the tokens of `[u8]` (the last field's type) in a None-delimited group.
  const syntax::TokenStream& body = *lexed;
  // Neither search has a bound of its own; they end because the text contains a brace group with a
  // bracket group inside it.
  std::size_t brace = 0;
  while (!body[brace].is_open(syntax::Delimiter::Brace)) ++brace;
  // The opening token's `skip` leads to the end of its group. Searching backwards from there meets
  // the last bracket first, which is the type of `b`.
  const std::size_t close = brace + body[brace].skip;
  std::size_t slice = close;
  while (!body[slice].is_open(syntax::Delimiter::Bracket)) --slice;
  // Everything before the brace, here `struct S`, is copied unchanged. The groups that follow are
  // opened anew instead of copied, because their contents grow by one level of nesting.
  syntax::TokenStream tokens = body.slice(0, brace);
  const std::size_t open = tokens.open_group(syntax::Delimiter::Brace, body[brace].span);
  // Copying goes tree by tree, so a nested group would be taken over whole. The loop lands exactly
  // on `slice` because the bracket group stands directly inside the braces and therefore starts a
  // tree.
  for (std::size_t i = brace + 1; i < slice;) {
    const std::size_t next = body.next_tree(i);
    tokens.append(body.slice(i, next));
    i = next;
  }
  // The new group borrows the bracket's span, so it adds no source position of its own.
  const std::size_t group = tokens.open_group(syntax::Delimiter::None, body[slice].span);
  tokens.append(body.slice(slice, body.next_tree(slice)));
  // The inner group is closed before the outer one. Nothing is copied after the slice, since the
  // type of `b` is the last thing inside the braces.
  tokens.close_group(group);
  tokens.close_group(open);

  Outcome r = run_tokens(text, spans, tokens);
  EXPECT_FALSE(r.ok);
  // The error is expected to cover the whole item, just as for the same struct without the extra
  // group.
  EXPECT_EQ(r.messages, (Messages{{text, kSized}}));
}

// Generated code refers to the runtime as `_brelk`. By default that name comes from an `extern
// crate` item; with the `crate` attribute it comes from a `use` of the given path. The searched
// strings have no blanks because the output is compared in that form.
TEST(ExpandDeriveDeserialize, SuccessUsesTheCustomRuntimePath) {
  Outcome plain = run("struct S { a: u8 }");
  EXPECT_TRUE(plain.ok);
  EXPECT_TRUE(plain.messages.empty());
  EXPECT_NE(plain.output.find("externcratebrelkas_brelk"), std::string::npos) << plain.output;

  Outcome custom = run("#[brelk(crate = \"my::rt\")] struct S { a: u8 }");
  EXPECT_TRUE(custom.ok);
  EXPECT_NE(custom.output.find("usemy::rtas_brelk"), std::string::npos) << custom.output;
}


// Without blanks, as the outcome's output is printed.
std::string squeeze(const std::string& text) {
  // Drops spaces and newlines and nothing else. Blanks inside string literals go too, so `"a b"`
  // in a snippet is searched for as `"ab"`.
  std::string out;
  for (char c : text) {
    if (c != ' ' && c != '\n') out += c;
  }
  return out;
}

// Snippets are searched for independently of one another, so their order in the lists says nothing
// about their order in the output. Where order matters, as with the pretend-used statements of the
// remote form, the parts are written as one long snippet.
struct Generated {
  const char* source;
  Vec<const char*> present;
  Vec<const char*> absent;
};

class DriverOutput : public ::testing::TestWithParam<Generated> {};

TEST_P(DriverOutput, Snippets) {
  const Generated& c = GetParam();
  Outcome r = run(c.source);
  // Has to stop the test: an item with errors has empty output, in which every `absent` snippet
  // would be missing for the wrong reason.
  ASSERT_TRUE(r.ok) << c.source;
  for (const char* s : c.present) {
    EXPECT_NE(r.output.find(squeeze(s)), std::string::npos)
        << c.source << "\n  missing: " << s << "\n  in: " << r.output;
  }
  for (const char* s : c.absent) {
    EXPECT_EQ(r.output.find(squeeze(s)), std::string::npos) << c.source << "\n  unexpected: " << s;
  }
}

// In the second case the fields borrow `'b` before `'a`, yet the impl declares `'de: 'a + 'b`, and
// the parameter default `= u8` is dropped because an impl cannot carry one. In the third, the
// `'static` borrow makes the trait's lifetime `'static`, so the `'de` in `impl<'de>` is the
// struct's own parameter and not an added one.
INSTANTIATE_TEST_SUITE_P(
    Cases, DriverOutput,
    ::testing::Values(
        Generated{"struct S(u8);",
                  {"impl<'de> _brelk::Deserialize<'de> for S {"
                   "fn deserialize<__D>(__deserializer: __D)"
                   "  -> _brelk::__private229::Result<Self, __D::Error>"
                   "where __D: _brelk::Deserializer<'de>, {"},
                  {"deserialize_in_place"}},
        Generated{"struct S<'a, 'b, T: Clone = u8>(&'b str, &'a [u8], T);",
                  {"impl<'de: 'a + 'b, 'a, 'b, T: Clone> _brelk::Deserialize<'de> for S<'a, 'b, T> "
                   "where T: _brelk::Deserialize<'de> {"},
                  {"= u8"}},
        Generated{"struct S<'de>(&'static str, PhantomData<&'de ()>);",
                  {"impl<'de> _brelk::Deserialize<'static> for S<'de> {",
                   "where __D: _brelk::Deserializer<'static>,"},
                  {}},
        // An explicit container bound replaces every inferred one, the self
        // bound of a container default included.
        Generated{"#[brelk(default, bound = \"T: Clone\")] struct S<T>(T, #[brelk(default)] T);",
                  {"impl<'de, T> _brelk::Deserialize<'de> for S<T> where T: Clone {"},
                  {"_brelk::Deserialize<'de>,", "S<T>: _brelk::__private229::Default",
                   "T: _brelk::__private229::Default"}},
        Generated{"#[brelk(default)] struct S<'a, T>(&'a T);",
                  {"where S<'a, T>: _brelk::__private229::Default, T: _brelk::Deserialize<'de> {"},
                  {}},
        Generated{"struct S<T, U>(#[brelk(bound = \"U: Copy\")] T, #[brelk(default)] U);",
                  {"where U: Copy, U: _brelk::Deserialize<'de>, U: _brelk::__private229::Default {"},
                  {"T: _brelk::Deserialize"}},
        Generated{"struct S<T>(#[brelk(deserialize_with = \"f\")] T, #[brelk(skip_deserializing)] "
                  "PhantomData<T>);",
                  {"impl<'de, T> _brelk::Deserialize<'de> for S<T> {"},
                  {"T: _brelk::Deserialize"}},
        // The remote form: an inherent function with the item's visibility,
        // the pretend-used statements first.
        Generated{"#[brelk(remote = \"a::R\")] pub(crate) struct L<T>(pub T);",
                  {"impl<'de, T> L<T> where T: _brelk::Deserialize<'de> {"
                   "pub(crate) fn deserialize<__D>(__deserializer: __D)"
                   "  -> _brelk::__private229::Result<a::R<T>, __D::Error>"
                   "where __D: _brelk::Deserializer<'de>, {"
                   "match _brelk::__private229::None::<&L<T>> {"
                   "  _brelk::__private229::Some(L { 0: __v0 }) => {}"
                   "  _ => {}"
                   "}"
                   "#[doc(hidden)] struct __Visitor"},
                  {"_brelk::Deserialize<'de> for"}},
        Generated{"#[brelk(transparent)] struct S<T> { #[brelk(skip, default = \"m::f\")] a: u8, "
                  "b: T, #[brelk(skip)] c: u16 }",
                  {"{ _brelk::__private229::Result::map(_brelk::Deserialize::deserialize(__deserializer),"
                   "  |__transparent| S { a: m::f(), b: __transparent,"
                   "                      c: _brelk::__private229::Default::default() }) }"},
                  {}},
        Generated{"#[brelk(transparent)] struct S(#[brelk(deserialize_with = \"g\")] u8, "
                  "PhantomData<u8>);",
                  {"_brelk::__private229::Result::map(g(__deserializer),"
                   "  |__transparent| S { 0: __transparent, 1: _brelk::__private229::PhantomData })"},
                  {}},
        // `from` and `try_from` ignore the fields and the shape.
        Generated{"#[brelk(from = \"Vec<u8>\")] enum E { A { x: u8 } }",
                  {"impl<'de> _brelk::Deserialize<'de> for E {",
                   "{ _brelk::__private229::Result::map("
                   "  <Vec<u8> as _brelk::Deserialize>::deserialize(__deserializer),"
                   "  _brelk::__private229::From::from) }"},
                  {"__Visitor"}},
        Generated{"#[brelk(try_from = \"u64\")] struct S { x: u8 }",
                  {"{ _brelk::__private229::Result::and_then("
                   "  <u64 as _brelk::Deserialize>::deserialize(__deserializer),"
                   "  |v| _brelk::__private229::TryFrom::try_from(v)"
                   "      .map_err(_brelk::de::Error::custom)) }"},
                  {}},
        Generated{"#[deprecated] struct S;", {"#[automatically_derived] #[allow(deprecated)] impl"},
                  {}}));

// Every enum representation reaches its own generator inside the impl.
TEST(ExpandDeriveDeserialize, EnumsReachTheirRepresentation) {
  // Hides the outer `Case` within this test; the second member is one piece of output that tells
  // the representations apart.
  struct Case {
    const char* source;
    const char* marker;
  };
  // The adjacently tagged marker `"t","c"` matches the generated `FIELDS` list, which holds the
  // tag name followed by the content name.
  for (const Case& c : {
           Case{"enum E { A }", "_brelk::Deserializer::deserialize_enum(__deserializer,\"E\","},
           Case{"#[brelk(tag = \"t\")] enum E { A { a: u8 } }", "TaggedContentVisitor"},
           Case{"#[brelk(tag = \"t\", content = \"c\")] enum E { A(u8) }", "\"t\",\"c\""},
           Case{"#[brelk(untagged)] enum E { A(u8) }",
                "\"datadidnotmatchanyvariantofuntaggedenumE\""},  // blanks removed
       }) {
    Outcome r = run(c.source);
    EXPECT_TRUE(r.ok) << c.source;
    EXPECT_NE(r.output.find("impl<'de>_brelk::Deserialize<'de>forE{"), std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find(c.marker), std::string::npos) << c.source << "\n" << r.output;
  }
}

// A container `default` bounds the type itself, which cannot be named with
// a const parameter.
TEST(ExpandDeriveDeserialize, ContainerDefaultWithConstGenericsFails) {
  // The default would call for a bound on `S<N>` itself, which is what brings the const parameter
  // into play.
  const std::string source = "#[brelk(default)] struct S<const N: usize>([u8; N]);";
  syntax::SpanTable spans;
  syntax::Error error;
  // Lexes, parses and expands by hand instead of through `run`, because the test looks at the raw
  // `Expansion`, including the span ids of its error.
  auto tokens = syntax::lex_file(source, spans, &error);
  ASSERT_TRUE(tokens);
  auto item = syntax::parse_derive_input(*tokens, &error);
  ASSERT_TRUE(item);
  Expansion e = expand_derive_deserialize(*item);
  EXPECT_FALSE(e.ok);
  EXPECT_TRUE(e.tokens.empty());
  // Guards the indexing below.
  ASSERT_EQ(e.error.messages.size(), 1u);
  EXPECT_EQ(e.error.messages[0].message, "Brelk does not support const generics yet");
  // Both ends are the call site, so the error points at the derive as a whole and not at `N`.
  EXPECT_EQ(e.error.messages[0].start, syntax::kCallSite);
  EXPECT_EQ(e.error.messages[0].end, syntax::kCallSite);

  // Without the container default, const parameters are fine.
  EXPECT_TRUE(run("struct S<const N: usize>([u8; N]);").ok);
}

TEST(BorrowedLifetimes, DeLifetimeAndParameter) {
  BorrowedLifetimes borrowed;
  syntax::Lifetime b, a;
  // The text is stored without its apostrophe. `b` goes in before `a` on purpose: the printed
  // `'a+'b` shows that the bounds follow the set's order and not the order of insertion.
  b.ident.text = "b";
  a.ident.text = "a";
  borrowed.set.insert(b);
  borrowed.set.insert(a);
  EXPECT_EQ(borrowed.de_lifetime().name(), "'de");
  Opt<syntax::LifetimeParam> param = borrowed.de_lifetime_param();
  ASSERT_TRUE(param);
  EXPECT_EQ(testing::compact(syntax::tokens_of(*param)), "'de:'a+'b");

  // With nothing borrowed, the parameter is still declared but has no bounds.
  EXPECT_EQ(testing::compact(syntax::tokens_of(*BorrowedLifetimes().de_lifetime_param())), "'de");

  // A `'static` deserializer lifetime needs no declaration, so there is a lifetime to name but no
  // parameter to add to the impl.
  BorrowedLifetimes fixed;
  fixed.kind = BorrowedLifetimes::Kind::Static;
  EXPECT_EQ(fixed.de_lifetime().name(), "'static");
  EXPECT_FALSE(fixed.de_lifetime_param());
}

TEST(Predicates, HasFlattenAndEffectiveStyle) {
  testing::BuiltContainer b = testing::build_container(
      "enum E { A(#[brelk(skip_deserializing)] u8), B(u8), C { #[brelk(flatten)] m: M }, "
      "D { #[brelk(flatten, skip_deserializing)] m: M } }",
      internals::DeriveKind::Deserialize);
  // Must hold before `b.cont` is dereferenced; on failure the first message is printed if there is
  // one.
  ASSERT_TRUE(b.cont) << (b.messages.empty() ? "" : b.messages[0].second);
  const auto& v = b.cont->data.variants;
  // `A` is written as a newtype, but its one field is skipped, so it counts as a unit. The
  // adjacently tagged generator relies on this to accept such a variant without content.
  EXPECT_EQ(effective_style(v[0]), ast::Shape::Unit);
  EXPECT_EQ(effective_style(v[1]), ast::Shape::Newtype);
  EXPECT_EQ(effective_style(v[2]), ast::Shape::Struct);
  EXPECT_FALSE(has_flatten(v[1].fields));
  EXPECT_TRUE(has_flatten(v[2].fields));
  // `D` has a flattened field that is also skipped; as it is never read, it does not count.
  EXPECT_FALSE(has_flatten(v[3].fields));
}

}  // namespace
}  // namespace brelk::de
