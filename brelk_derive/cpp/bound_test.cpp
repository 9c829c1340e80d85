// Generic bounds: inferred from field types, taken from attributes, and the
// generics of wrapper types.
#include "bound.h"

#include <gtest/gtest.h>

#include <memory>

#include "lib.h"
#include "syntax/lexer.h"
#include "testing/test_support.h"

namespace brelk::bound {
namespace {

namespace attr = internals::attr;

using testing::canon;
using testing::parse_container;
using testing::ParsedContainer;
using testing::lex;
using testing::spaced;

// Parses small Rust items, runs their generics through the bound operations and compares the
// printed result with expected source text. The printing helpers show the where-clause and the
// impl parameter list separately, and expected text goes through canon so that both sides compare
// as plain strings. Inferred bounds use the path `B` and a filter based on skip_serializing.
// Further tests drive the field scan directly and check the error for const parameters.
syntax::Path bound_path() {
  syntax::Error error;
  return *syntax::parse_path_all(lex("B"), syntax::kCallSite, &error);
}

std::string where_of(const syntax::Generics& g) {
  syntax::TokenStream out;
  syntax::where_clause_to_tokens(g, out);
  return spaced(out);
}

std::string impl_of(const syntax::Generics& g) {
  syntax::TokenStream out;
  syntax::impl_generics_to_tokens(g, out);
  return spaced(out);
}

// `v` is null for a struct's fields, so it is tested first. A skip on either the field or its
// variant excludes the field.
bool not_skipped(const attr::Field& f, const attr::Variant* v) {
  return !f.skip_serializing() && !(v && v->skip_serializing());
}

TEST(WithBound, InfersFromWhereParametersStandAlone) {
  struct Case {
    const char* source;
    const char* where;  // "" for no predicate
  };
  const Case cases[] = {
      {"struct S<T> { a: T, b: PhantomData<T> }", "where T: B"},
      {"struct S<T> { b: PhantomData<T> }", ""},
      {"struct S<T> { b: std::marker::PhantomData<(T, T)> }", ""},
      // An associated path at the top counts as itself, once per field.
      {"struct S<T: Iterator> { a: T::Item }", "where T::Item: B"},
      {"struct S<T: Iterator> { a: T::Item, b: T::Item }", "where T::Item: B, T::Item: B"},
      {"struct S<T: Iterator> { a: Vec<T::Item> }", ""},
      {"struct S<T> { #[brelk(skip_serializing)] a: T }", ""},
      {"struct S<T> { f: fn(T) -> u8 }", "where T: B"},
      {"struct S<T> { f: Box<dyn Fn() -> T> }", "where T: B"},
      {"struct S<T> { f: m!(T) }", ""},
      {"struct S<T: Tr> { a: <T as Tr>::X }", "where T: B"},
      {"struct S<'a, T, U> { a: &'a [T], b: (U, u8) }", "where T: B, U: B"},
      // Declaration order, not field order.
      {"struct S<T, U> { b: U, a: Option<T> }", "where T: B, U: B"},
      {"struct S<T> { a: ::T }", ""},
      {"struct S<T> { a: Iterator<Item = T> }", "where T: B"},
      {"struct S<T> { a: impl Tr<T> + 'static }", "where T: B"},
      // Existing predicates stay first.
      {"struct S<T> where T: Copy { a: T }", "where T: Copy, T: B"},
      // Variant attributes reach the filter.
      {"enum E<T, U> { #[brelk(skip_serializing)] A(T), B(U) }", "where U: B"},
      // Without type parameters nothing is scanned: a type named like one
      // is some other type.
      {"struct S { a: T, b: Vec<T::Item> }", ""},
      {"struct S<'a> { a: &'a T }", ""},
  };
  for (const Case& c : cases) {
    ParsedContainer p = parse_container(c.source);
    ASSERT_TRUE(p.cont);
    syntax::Generics g = with_bound(*p.cont, *p.cont->generics, not_skipped, bound_path());
    EXPECT_EQ(where_of(g), canon(c.where)) << c.source;
    // A where-clause is always there afterwards, empty or not.
    EXPECT_TRUE(g.where_clause.has_value()) << c.source;
    // The in-place form gives the same generics.
    syntax::Generics in_place = *p.cont->generics;
    // Starts from a fresh copy of the parsed generics, so this result owes nothing to the
    // with_bound call above.
    add_bound(*p.cont, in_place, not_skipped, bound_path());
    EXPECT_EQ(where_of(in_place), where_of(g)) << c.source;
    EXPECT_EQ(impl_of(in_place), impl_of(g)) << c.source;
  }
}

// The item combines defaults, a where-clause of its own, a variant bound and a field bound, so a
// step that is lost or out of order changes the printed clause.
TEST(Generics, InPlaceFormsMatchTheCopyingOnes) {
  ParsedContainer p = parse_container(
      "enum E<'a, T = u8, U: Clone = u16> where T: Copy {"
      "  #[brelk(bound(serialize = \"T: X\"))] A { #[brelk(bound = \"U: Y\")] u: &'a U },"
      "  B(T),"
      "}");
  ASSERT_TRUE(p.cont);
  const syntax::Generics& original = *p.cont->generics;
  auto ser_field = [](const attr::Field& f) { return f.ser_bound(); };
  auto ser_variant = [](const attr::Variant& v) { return v.ser_bound(); };
  syntax::Generics copied = without_defaults(original);
  copied = with_where_predicates_from_fields(*p.cont, copied, ser_field);
  copied = with_where_predicates_from_variants(*p.cont, copied, ser_variant);
  copied = with_bound(*p.cont, copied, not_skipped, bound_path());

  // `original` refers to the container's own generics, so the in-place steps must work on a copy.
  syntax::Generics in_place = original;
  remove_defaults(in_place);
  add_where_predicates_from_fields(*p.cont, in_place, ser_field);
  add_where_predicates_from_variants(*p.cont, in_place, ser_variant);
  add_bound(*p.cont, in_place, not_skipped, bound_path());
  EXPECT_EQ(impl_of(in_place), impl_of(copied));
  EXPECT_EQ(where_of(in_place), where_of(copied));
  // In step order: `T: Copy` was in the source, `U: Y` comes from field `u`, `T: X` from variant
  // `A`. Then add_bound finds `U` in `&'a U` and `T` in `B(T)`, and adds both in declaration
  // order.
  EXPECT_EQ(where_of(in_place), canon("where T: Copy, U: Y, T: X, T: B, U: B"));
  // The item's own generics are left alone.
  EXPECT_EQ(impl_of(original), canon("<'a, T, U: Clone>"));
}

TEST(WithBound, FieldScanRecordsUsedAndAssociated) {
  syntax::Error error;
  auto ty = syntax::parse_type_all(lex("T::Assoc"), syntax::kCallSite, &error);
  ASSERT_TRUE(ty);
  FindTyParams visitor({"T", "U"});
  visitor.visit_field(*ty);
  // `T::Assoc` has two segments, so it is kept as an associated path and `T` alone does not count
  // as used.
  EXPECT_TRUE(visitor.used_params.empty());
  ASSERT_EQ(visitor.associated_paths.size(), 1u);
  auto nested = syntax::parse_type_all(lex("HashMap<U, [T; 2]>"), syntax::kCallSite, &error);
  ASSERT_TRUE(nested);
  // The same visitor goes on, as in add_bound, where results build up over all fields. `U` is
  // reached as a generic argument and `T` through the array's element type.
  visitor.visit_field(*nested);
  EXPECT_EQ(visitor.used_params, (internals::FlatSet<std::string>{"T", "U"}));
  // Still the one path from the first field: the second type adds none.
  EXPECT_EQ(visitor.associated_paths.size(), 1u);
}

TEST(Generics, DefaultsGoAndTheWrapperLifetimeBoundsEveryParameter) {
  ParsedContainer p = parse_container("struct S<'a, T = u8, U: Clone = u16, const N: usize = 3> { a: &'a T }");
  ASSERT_TRUE(p.cont);
  syntax::Generics g = without_defaults(*p.cont->generics);
  EXPECT_EQ(impl_of(g), canon("<'a, T, U: Clone, const N: usize>"));
  syntax::Generics w = with_lifetime_bound(g, "'__a");
  // Each kind of parameter shows its own case: `'a` and `T` gain a colon, `U` has the lifetime
  // joined to `Clone` with `+`, and `N` is untouched.
  EXPECT_EQ(impl_of(w), canon("<'__a, 'a: '__a, T: '__a, U: Clone + '__a, const N: usize>"));
  // The input is left alone.
  EXPECT_EQ(impl_of(g), canon("<'a, T, U: Clone, const N: usize>"));

  // With no parameters at all, the angle brackets have to be supplied along with the lifetime.
  ParsedContainer none = parse_container("struct S { a: u8 }");
  syntax::Generics only = with_lifetime_bound(*none.cont->generics, "'__a");
  EXPECT_EQ(impl_of(only), canon("<'__a>"));
}

TEST(Generics, PredicatesFromAttributes) {
  ParsedContainer p = parse_container(
      "enum E<T, U> {"
      "  #[brelk(bound(serialize = \"T: X\"))] A { #[brelk(bound = \"U: Y, U: Z\")] u: U },"
      "  B(#[brelk(bound(deserialize = \"T: D\"))] T),"
      "}");
  ASSERT_TRUE(p.cont);
  syntax::Generics fields = with_where_predicates_from_fields(
      *p.cont, *p.cont->generics, [](const attr::Field& f) { return f.ser_bound(); });
  // Field `u` has a plain `bound`, which ser_bound returns with both predicates in order. The
  // field in `B` has a bound for deserialize only, so it adds nothing.
  EXPECT_EQ(where_of(fields), canon("where U: Y, U: Z"));
  // Builds on `fields`, so the variant's `T: X` must land after the predicates already there.
  syntax::Generics variants = with_where_predicates_from_variants(
      *p.cont, fields, [](const attr::Variant& v) { return v.ser_bound(); });
  EXPECT_EQ(where_of(variants), canon("where U: Y, U: Z, T: X"));

  // A struct has no variants, so its generics must come back with just their own clause.
  ParsedContainer s = parse_container("struct S<T> where T: Copy { t: T }");
  syntax::Generics same = with_where_predicates_from_variants(
      *s.cont, *s.cont->generics, [](const attr::Variant& v) { return v.ser_bound(); });
  EXPECT_EQ(where_of(same), canon("where T: Copy"));
}

TEST(TypeOfItem, NamesEveryParameterAndRefusesConstGenerics) {
  syntax::Error error;
  ParsedContainer p = parse_container("struct S<'a, T: 'a> { a: &'a T }");
  auto ty = type_of_item(*p.cont, &error);
  ASSERT_TRUE(ty);
  // The bound in `T: 'a` belongs to the declaration and must not show up among the arguments.
  EXPECT_EQ(spaced(syntax::tokens_of(*ty)), canon("S<'a, T>"));
  auto self_bound = with_self_bound(*p.cont, *p.cont->generics, bound_path(), &error);
  ASSERT_TRUE(self_bound);
  EXPECT_EQ(where_of(*self_bound), canon("where S<'a, T>: B"));

  ParsedContainer plain = parse_container("struct P;");
  // The argument list is written even when empty, hence `P<>` and not `P`.
  EXPECT_EQ(spaced(syntax::tokens_of(*type_of_item(*plain.cont, &error))),
            canon("P<>"));
  // Checks that the successful calls above reported nothing, and so that the message counted below
  // comes from the const parameter.
  EXPECT_TRUE(error.empty());

  ParsedContainer konst = parse_container("struct C<const N: usize> { a: [u8; N] }");
  EXPECT_FALSE(type_of_item(*konst.cont, &error).has_value());
  ASSERT_EQ(error.messages.size(), 1u);
  EXPECT_EQ(error.messages[0].message, "Brelk does not support const generics yet");
  EXPECT_EQ(error.messages[0].start, syntax::kCallSite);
  EXPECT_EQ(error.messages[0].end, syntax::kCallSite);
  // A fresh error object shows that with_self_bound reports the failure itself, not a message left
  // from the earlier call.
  syntax::Error again;
  EXPECT_FALSE(with_self_bound(*konst.cont, *konst.cont->generics, bound_path(), &again));
  EXPECT_EQ(again.first_message(), "Brelk does not support const generics yet");
}

}  // namespace
}  // namespace brelk::bound
