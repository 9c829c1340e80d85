// `Self` replacement: every rewrite, checked on printed tokens and on spans.
#include "internals/receiver.h"

#include <gtest/gtest.h>

#include <string>

#include "syntax/lexer.h"
#include "syntax/parse.h"
#include "syntax/print.h"
#include "testing/test_support.h"

namespace brelk::internals {
namespace {

using syntax::SpanId;
using syntax::TokenStream;
using testing::compact;
using testing::parse_item;
// Lexed with one span per token, so spans can be told apart.
using Source = testing::ParsedSource;

// Parses small items from source, runs `replace_receiver` on them and checks the result in two
// ways. The table of cases compares printed text, either of the first field's type or of the
// where-clause. The later tests look at the parts the table does not reach, such as parameter
// defaults, further variants, attributes and unions, and at the span of each replacement token.
// Those span checks rely on the parser giving every source token its own span, and on reading the
// original spans before the item is rewritten in place. Expected strings are compact, with the
// spaces between tokens left out.
std::string where_text(const syntax::DeriveInput& item) {
  TokenStream out;
  syntax::where_clause_to_tokens(item.generics, out);
  return compact(out);
}

// For an enum this is the first field of the first variant, which therefore needs at least one
// field; there is no check for an empty list.
std::string first_field_type(const syntax::DeriveInput& item) {
  const auto& fields =
      item.kind == syntax::DataKind::Enum ? item.variants.items[0].fields : item.fields;
  return compact(syntax::tokens_of(fields.fields.items[0].ty));
}

// The span of the first token `text` in the source (the one `Self` of a case).
SpanId span_of(const TokenStream& tokens, std::string_view text) {
  for (const auto& t : tokens.tokens) {
    if (t.is_ident(text)) return t.span;
  }
  // The failure is recorded without stopping the test, so a span still has to be returned.
  ADD_FAILURE() << "no token " << text;
  return syntax::kCallSite;
}

struct Case {
  const char* source;
  const char* expected;  // the first field's type, or the where-clause
  // Rows that check a field type leave this out; those that compare the where-clause set it to
  // true.
  bool where = false;
};

// GoogleTest finds this overload by argument-dependent lookup and shows the item source for a
// failing case instead of the raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.source; }

class ReplaceReceiverTypes : public ::testing::TestWithParam<Case> {};

TEST_P(ReplaceReceiverTypes, Rewrites) {
  Source s = parse_item(GetParam().source);
  replace_receiver(s.item);
  // Only one place in the item is compared per row, so a row such as the one for `enum E<T>` says
  // nothing about its second variant.
  const std::string got = GetParam().where ? where_text(s.item) : first_field_type(s.item);
  EXPECT_EQ(got, GetParam().expected) << GetParam().source;
}

// Each row pairs a source item with the compact text expected after the rewrite. The longest array
// length, `f(Self::A, -Self::B)[Self::C] + (Self::D).0`, passes through the binary, index, call,
// unary, field and paren branches of `visit_expr_mut` before reaching its four `Self` paths. The
// last two rows compare where-clauses.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReplaceReceiverTypes,
    ::testing::Values(
        Case{"struct S<T> { next: Option<Box<Self>> }", "Option<Box<S<T>>>"},
        Case{"struct S<'a, T: 'a, const N: usize = 3> { a: &'a Self }", "&'aS<'a,T,N>"},
        Case{"struct S { a: Self }", "S"}, Case{"struct S { a: [u8; Self::LEN] }", "[u8;<S>::LEN]"},
        Case{"struct S<T> { a: [u8; Self::N as usize] }", "[u8;<S<T>>::Nasusize]"},
        // A lone `Self` in an expression is a value path: turbofish form.
        Case{"struct S<T> { a: [u8; Self as usize] }", "[u8;S::<T>asusize]"},
        Case{"struct S<T> { a: [u8; f(Self::A, -Self::B)[Self::C] + (Self::D).0] }",
             "[u8;f(<S<T>>::A,-<S<T>>::B)[<S<T>>::C]+(<S<T>>::D).0]"},
        Case{"struct S<T> { a: Self::Assoc }", "<S<T>>::Assoc"},
        Case{"struct S<T> { a: <Self as Tr>::Assoc }", "<S<T>asTr>::Assoc"},
        Case{"struct S<T> { a: <T as Tr<Self>>::Assoc }", "<TasTr<S<T>>>::Assoc"},
        Case{"struct S { a: fn(Self, x: &Self) -> Self }", "fn(S,x:&S)->S"},
        Case{"struct S { a: (*const Self, *mut [Self], ((Self))) }", "(*constS,*mut[S],((S)))"},
        Case{"struct S { a: Box<dyn Fn(Self) -> Option<Self> + Send> }",
             "Box<dynFn(S)->Option<S>+Send>"},
        Case{"struct S { a: Vec<dyn Iterator<Item = Self>> }", "Vec<dynIterator<Item=S>>"},
        Case{"struct S { a: Box<impl Tr<Self>> }", "Box<implTr<S>>"},
        // Paths not starting with `Self` keep it only where it is a segment name.
        Case{"struct S { a: ::Self::X }", "::Self::X"}, Case{"struct S { a: m::Self }", "m::Self"},
        // Not entered: macro arguments, const arguments, associated constants.
        Case{"struct S { m: my_macro!(Self) }", "my_macro!(Self)"},
        Case{"struct S { a: Foo<{ Self::N }> }", "Foo<{Self::N}>"},
        Case{"struct S { a: Foo<Self, N = { Self::N }> }", "Foo<S,N={Self::N}>"},
        Case{"enum E<T> { A(Box<Self>), B { x: Vec<Self> } }", "Box<E<T>>"},
        Case{"struct S<T> where Self: Clone, Vec<Self>: Tr<Self>, 'static: 'static { a: T }",
             "whereS<T>:Clone,Vec<S<T>>:Tr<S<T>>,'static:'static", true},
        Case{"struct S<T> where for<'x> &'x Self: Tr { a: T }", "wherefor<'x>&'xS<T>:Tr", true}));

TEST(ReplaceReceiver, TypeParamBoundsAreVisitedButNotDefaults) {
  Source s = parse_item("struct S<T: Tr<Assoc = Self> + ?Sized, U = Self> { a: T, b: U }");
  replace_receiver(s.item);
  // The replacement lists both parameters by name, `S<T,U>`, without the bound of `T` or the
  // default of `U`.
  EXPECT_EQ(compact(syntax::tokens_of(s.item.generics.params.items[0])),
            "T:Tr<Assoc=S<T,U>>+?Sized");
  EXPECT_EQ(compact(syntax::tokens_of(s.item.generics.params.items[1])), "U=Self");
}

// Covers tuple and named fields beyond the first one, which `first_field_type` cannot see; the
// unit variant `C` has no fields to visit.
TEST(ReplaceReceiver, EveryVariantFieldIsVisited) {
  Source s = parse_item("enum E { A(Self, Box<Self>), B { x: Vec<Self> }, C }");
  replace_receiver(s.item);
  EXPECT_EQ(compact(syntax::tokens_of(s.item.variants.items[0].fields)), "(E,Box<E>)");
  EXPECT_EQ(compact(syntax::tokens_of(s.item.variants.items[1].fields)), "{x:Vec<E>}");
}

TEST(ReplaceReceiver, AttributesDiscriminantsAndUnionsAreLeftAlone) {
  {
    Source s = parse_item(
        "#[brelk(bound = \"Self: X\")] enum E { #[doc = \"Self\"] A = Self::X as isize }");
    // The whole item is printed before and after, so a change in the attributes, the discriminant
    // or elsewhere in its text would show up.
    const std::string before = compact(syntax::tokens_of(s.item));
    replace_receiver(s.item);
    EXPECT_EQ(compact(syntax::tokens_of(s.item)), before);
  }
  {
    // The generics are visited for every kind of item, so the where-clause changes even though the
    // union's body is not entered.
    Source s = parse_item("union U<T> where Self: Copy { a: Self, b: T }");
    replace_receiver(s.item);
    EXPECT_EQ(first_field_type(s.item), "Self");
    EXPECT_EQ(where_text(s.item), "whereU<T>:Copy");
  }
}

// Every token of the replacement carries the span of the replaced `Self`.
TEST(ReplaceReceiver, ReplacementTokensCarrySelfSpan) {
  Source s = parse_item("struct S<'a, T> { next: Option<Box<Self>> }");
  // The span must be looked up before the rewrite, since no `Self` token is left afterwards.
  const SpanId self_span = span_of(syntax::tokens_of(s.item), "Self");
  replace_receiver(s.item);
  // Steps from `Option<...>` to its argument `Box<...>`, then to the argument of that, which is
  // the replaced type.
  const auto& box = s.item.fields.fields.items[0].ty.qpath.path.segments[0].angle.args.items[0].ty;
  const auto& inner = box.qpath.path.segments[0].angle.args.items[0].ty;
  const TokenStream tokens = syntax::tokens_of(inner);
  EXPECT_EQ(compact(tokens), "S<'a,T>");
  for (const auto& t : tokens.tokens) EXPECT_EQ(t.span, self_span) << t.text << t.ch;
  // The surrounding tokens keep their own spans.
  EXPECT_NE(box.qpath.path.segments[0].ident.span, self_span);
}

TEST(ReplaceReceiver, AssociatedPathBecomesQualifiedAtSelfSpan) {
  Source s = parse_item("struct S<T> { a: Self::Assoc<T> }");
  // This is a reference into the item, and the rewrite erases the path's first segment. The spans
  // are therefore copied out now; after the rewrite, index 0 would mean `Assoc`.
  const auto& orig_path = s.item.fields.fields.items[0].ty.qpath.path;
  const SpanId self_span = orig_path.segments[0].ident.span;
  const syntax::Spans2 colons = orig_path.seps[0];
  const SpanId assoc_span = orig_path.segments[1].ident.span;
  replace_receiver(s.item);

  const syntax::QPath& q = s.item.fields.fields.items[0].ty.qpath;
  ASSERT_TRUE(q.qself.has_value());
  EXPECT_EQ(q.qself->lt, self_span);
  EXPECT_EQ(q.qself->gt, self_span);
  EXPECT_EQ(q.qself->position, 0u);
  // Together with position 0 this makes the form `<S<T>>`, with no trait named inside the
  // brackets.
  EXPECT_FALSE(q.qself->as_token.has_value());
  for (const auto& t : syntax::tokens_of(*q.qself->ty).tokens) EXPECT_EQ(t.span, self_span);
  // The `::` after `Self` now leads the remaining path.
  ASSERT_TRUE(q.path.leading_colon.has_value());
  EXPECT_EQ(*q.path.leading_colon, colons);
  ASSERT_EQ(q.path.segments.size(), 1u);
  // `Assoc` moved from index 1 to index 0 but keeps the span it had in the source.
  EXPECT_EQ(q.path.segments[0].ident.span, assoc_span);
  EXPECT_EQ(compact(syntax::tokens_of(q)), "<S<T>>::Assoc<T>");
}

TEST(ReplaceReceiver, ExpressionSelfBecomesTurbofishAtSelfSpan) {
  Source s = parse_item("struct S<T, const N: usize> { a: [u8; Self as usize] }");
  replace_receiver(s.item);
  const syntax::Expr& len = *s.item.fields.fields.items[0].ty.len;
  ASSERT_EQ(len.kind, syntax::ExprKind::Cast);
  const TokenStream path = syntax::tokens_of(*len.lhs);
  // The const parameter appears by name only, without `const` or its type.
  EXPECT_EQ(compact(path), "S::<T,N>");
  const SpanId self_span = path.first_span();
  // Comparing the tokens with the first one alone would also pass if all of them had the default
  // span, so that is ruled out first.
  EXPECT_NE(self_span, syntax::kCallSite);
  for (const auto& t : path.tokens) EXPECT_EQ(t.span, self_span);
}

TEST(ReplaceReceiver, SelfTypeWithoutGenericsIsBareName) {
  // The visitor is built directly from a single token, which tests the path helpers without
  // parsing an item.
  ReplaceReceiver visitor([] {
    TokenStream t;
    t.ident("Name", 7);
    return t;
  }());
  syntax::Path p = visitor.self_ty(42);
  ASSERT_EQ(p.segments.size(), 1u);
  EXPECT_EQ(p.segments[0].ident.text, "Name");
  // The token was stored with span 7; the span passed to `self_ty` replaces it.
  EXPECT_EQ(p.segments[0].ident.span, 42u);
  EXPECT_EQ(p.segments[0].args_kind, syntax::PathArgsKind::None);

  // No turbofish is added where there are no arguments.
  syntax::Path self_path;
  syntax::PathSegment seg;
  seg.ident = {"Self", 9};
  self_path.push(seg);
  visitor.self_to_expr_path(self_path);
  EXPECT_EQ(compact(syntax::tokens_of(self_path)), "Name");
  // Here the span comes from the `Self` segment itself, 9, and not from the stored token.
  EXPECT_EQ(self_path.segments[0].ident.span, 9u);
}

}  // namespace
}  // namespace brelk::internals
