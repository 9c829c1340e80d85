// Tests of the item parser and its printer: exact round trips (tokens,
// spans, spacing), the typed structure the front end reads, error messages
// with their positions, and a corpus of real items.
#include "syntax/parse.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <fstream>
#include <sstream>
#include <string>

#include "tools/items.h"
#include "syntax/lexer.h"
#include "syntax/vec.h"
#include "testing/test_support.h"

namespace brelk::syntax {
namespace {

// A lexed source: every token has its own span with a line and column.
using Source = testing::LexedSource;

// Copies the view into a string of its own, since a string_view need not end in a NUL nor own its
// characters. The result carries the token stream and the span table that range() and the corpus
// test index to turn a span id into a line and column.
Source lex(std::string_view text) { return testing::lex_source(std::string(text)); }

// Source text with spaces between trees, for messages.
std::string show(const TokenStream& ts) {
  // A joint punctuation character gets no space after it, so spacing stays visible in the message:
  // with its first colon joint and its second not, `a::b` comes out as `a :: b `.
  std::string out;
  for (const Token& t : ts.tokens) {
    switch (t.kind) {
      case TokenKind::Ident:
      case TokenKind::Literal: out += t.text + " "; break;
      case TokenKind::Punct: out += std::string(1, t.ch) + (t.joint ? "" : " "); break;
      case TokenKind::Open:
        // The last arm stands for the None delimiter. Invisible groups have no source text, so
        // they get markers of their own; otherwise two streams differing just in such a group
        // would look alike in a failure message.
        out += t.delim == Delimiter::Parenthesis ? "( "
               : t.delim == Delimiter::Brace     ? "{ "
               : t.delim == Delimiter::Bracket   ? "[ "
                                                 : "<<none ";
        break;
      case TokenKind::Close:
        out += t.delim == Delimiter::Parenthesis ? ") "
               : t.delim == Delimiter::Brace     ? "} "
               : t.delim == Delimiter::Bracket   ? "] "
                                                 : "none>> ";
        break;
    }
  }
  return out;
}

// Used for the one token at which same_tokens stops. Kind and delimiter are printed as their
// numeric values, and a zero `ch`, as in a token that is not punctuation, is replaced by a blank
// so that no NUL byte ends up in the test output.
std::string describe(const Token& t) {
  std::ostringstream o;
  o << "kind=" << int(t.kind) << " delim=" << int(t.delim) << " ch='" << (t.ch ? t.ch : ' ')
    << "' joint=" << t.joint << " span=" << t.span << " skip=" << t.skip << " text=" << t.text;
  return o.str();
}

// Token-for-token equality, spans and spacing included.
::testing::AssertionResult same_tokens(const TokenStream& want, const TokenStream& got) {
  // The common prefix is compared before the lengths. A dropped or doubled token then shows up as
  // the first token that differs, with its index, which says more than two unequal lengths.
  std::size_t n = std::min(want.size(), got.size());
  for (std::size_t i = 0; i < n; ++i) {
    const Token& a = want[i];
    const Token& b = got[i];
    // `skip` is part of the comparison because an opening token records there how far its group
    // reaches. A printer that emitted the right tokens with wrong group lengths would otherwise
    // pass and mislead code that jumps over groups.
    if (a.kind != b.kind || a.delim != b.delim || a.ch != b.ch || a.joint != b.joint ||
        a.span != b.span || a.skip != b.skip || a.text != b.text) {
      return ::testing::AssertionFailure()
             << "token " << i << " differs\n want: " << describe(a) << "\n  got: " << describe(b)
             << "\n want: " << show(want) << "\n  got: " << show(got);
    }
  }
  // Reached with unequal sizes when one stream is a prefix of the other, such as a lost trailing
  // `;`, which the loop above can't see.
  if (want.size() != got.size()) {
    return ::testing::AssertionFailure() << "lengths " << want.size() << " vs " << got.size()
                                         << "\n want: " << show(want) << "\n  got: " << show(got);
  }
  return ::testing::AssertionSuccess();
}

// Equality of kinds, characters and texts only (for nodes built by code).
::testing::AssertionResult same_shape(const TokenStream& want, const TokenStream& got) {
  // The size test comes first and the loop condition rechecks `same`, so got[i] is never read past
  // its end. Spans, `joint` and `skip` are left out on purpose: nodes made by code carry call site
  // spans that no lexed text could match.
  bool same = want.size() == got.size();
  for (std::size_t i = 0; same && i < want.size(); ++i) {
    const Token& a = want[i];
    const Token& b = got[i];
    same = a.kind == b.kind && a.delim == b.delim && a.ch == b.ch && a.text == b.text;
  }
  if (same) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "\n want: " << show(want) << "\n  got: " << show(got);
}

// Gives the expected side of same_shape from plain text. The spans of this text differ from those
// of the printed nodes, so the result is of no use with same_tokens.
TokenStream shape(std::string_view text) { return testing::lex(text); }

// Reports a parse error as a non-fatal failure and hands back an empty DeriveInput, because the
// ASSERT macros can't be used in a function that returns a value. The caller keeps running after a
// failure, which is why the tests assert the size of a list before they index into it.
DeriveInput parse_item(const Source& s) {
  Error e;
  auto d = parse_derive_input(s.tokens, &e);
  if (!d) {
    ADD_FAILURE() << "parse failed: " << e.first_message() << "\n in: " << show(s.tokens);
    return DeriveInput();
  }
  return *d;
}

// "line:column-line:column" of an error message's range.
std::string range(const SpanTable& spans, const ErrorMessage& m) {
  // A message holds two span ids: the start position is taken from the first and the end position
  // from the second, so a message can cover several tokens. Columns count from 1 and the end lies
  // one past the last character: the `fn` that opens a line is 1:1-1:3.
  const SourceRange& a = spans[m.start];
  const SourceRange& b = spans[m.end];
  return std::to_string(a.line) + ":" + std::to_string(a.column) + "-" +
         std::to_string(b.end_line) + ":" + std::to_string(b.end_column);
}

// ---------------------------------------------------------------------------
// Round trips

class RoundTrip : public ::testing::TestWithParam<const char*> {};

// Compares with same_tokens, so the printer has to reproduce the span and spacing of each written
// token, not just its text. A node that forgets the span of a comma or keyword fails here even
// though the printed item reads the same.
TEST_P(RoundTrip, PrintsBackTheSameTokens) {
  Source s = lex(GetParam());
  DeriveInput d = parse_item(s);
  EXPECT_TRUE(same_tokens(s.tokens, tokens_of(d)));
}

// Adjacent string literals join into one item and a comma ends the case, so dropping a comma
// merges two items into one source that no longer parses as a single item. New syntax is best
// added here first, since a case needs no expected value beyond its own tokens.
INSTANTIATE_TEST_SUITE_P(
    Items, RoundTrip,
    ::testing::Values(
        "struct Unit;",
        "struct Empty {}",
        "pub struct Tuple(pub u8, pub(crate) String, i32,);",
        "pub(crate) struct S { pub(super) a: u8, pub(in crate::x) b: u16, pub(self) c: u32, "
        "crate d: u8, }",
        "crate struct S(crate::X);",
        "pub(in a::b) enum E {}",
        "struct S(pub (u8, u16), pub (crate::X));",
        // attributes of every shape
        "#[derive(Clone)] #[brelk(rename = \"x\", bound = \"T: A\")] #[doc = \"hello\"] #[path] "
        "#[a::b{x}] #[c[y]] #[unsafe(no_mangle)] #[x = 1 + 2] #[::a::b] #[a(b) c] #[a = b = c] "
        "/// doc comment\n struct A { #[brelk(skip)] #[doc = r\"x\"] x: u8 }",
        // generics
        "struct S<'a, 'b: 'a + 'static, T: ?Sized + Clone + 'a, U = Vec<T>, const N: usize = 3, "
        "const M: i32 = -1, const K: usize = { 1 + 2 }, const P: bool = PATH, const Q: bool = "
        "true> { a: &'a T }",
        "struct S<#[a] 'a, #[b] T, #[c] const N: u8>(&'a [T; N]);",
        "struct S<T: for<'a> Fn(&'a T) -> &'a u8, U: (?Sized) + (for<'x> Tr<'x>)>(T, U);",
        "struct S<T: ~const Clone + ~const A<B, C>, U: use<'a, T> + X, V: const D + async Fn()>(T);",
        "struct S<T: Clone +>(T);",
        "struct S<'a: 'b +, 'b>(&'a u8);",
        "struct S<>;",
        "struct S<T,>(T,) where T: A,;",
        "struct S<T = <u8 as Tr>::X>;",
        // where-clauses in every position
        "struct S<T> where T: X { a: T }",
        "struct S<T>(T) where T: X;",
        "struct S<T> where T: X;",
        "enum E<T> where T: X, { A(T) }",
        "union U<T> where T: Copy { a: T }",
        "struct S<T> where {}",
        "struct S<T>(T) where;",
        "enum E where { A }",
        "struct S<'a, T> where 'a: 'static + 'a, for<'b> &'b T: Tr<'b>, T::Item: Clone, <T as Tr>::X: "
        "Y + ?Sized, Vec<T>: for<'c> Fn(&'c u8), T: { a: &'a T }",
        // types
        "struct T { a: a::b::C<'a, T, 3, {N}, -1, N, Item = T, Item<'a> = T, N = 3, M = { 1 }, "
        "Item: Tr + 'a, Item<T>: Tr, true>, b: <T as Trait>::X, c: <T>::X, d: <Vec<T> as "
        "::a::Tr<U>>::X::Y, e: &'a mut T, f: &T, g: *const T, h: *mut T, i: [T], j: [T; N * 2 + "
        "1], k: (), l: (T,), m: (T, U), n: fn(), o: unsafe extern \"C\" fn(x: u8, _: u16, ...) -> "
        "u8, p: for<'a> fn(&'a u8) -> &'a u8, q: extern fn(), r: dyn A + B + 'a, s: Box<dyn Fn(u8) "
        "-> u8 + Send>, t: impl Trait + 'a, u: !, v: _, w: (T), x: m!(a b), y: Box<Tr + Send>, z: "
        "::std::vec::Vec<T> }",
        "struct S { a: Vec<Vec<T>>, b: Vec<Vec<Vec<T> > >, c: Box<Fn(A) -> B>, d: fn(u8,) -> !, "
        "e: &&T, f: & & T, g: Box<dyn (Fn(u8)) + Send>, h: &(dyn A + Send), i: Box<(Tr) + Send> }",
        "struct S { a: Vec::<u8>, b: a::<u8>::B, c: <T as Tr>::X<'a, u8>, d: <<T as A>::B as "
        "C>::D }",
        "struct S { a: m![x], b: m!{y}, c: a::m!(z), d: fn(#[a] x: u8, #[b] ...), e: extern \"C\" "
        "fn(u8, args: ...), f: for<'a> Tr<'a> + Send, g: Fn(), h: fn(&self) }",
        "struct S { a: [u8; Self::LEN], b: [u8; size_of::<T>()], c: [u8; { N + 1 }], d: [u8; 2 * "
        "(N as usize)], e: [u8; if a { 1 } else { 2 }], f: [u8; <T as Tr>::N], g: [u8; m!()], "
        "h: [[u8; 2]; 3], i: [u8; a.0.1 + b.c] }",
        "struct S { a: dyn for<'a> Tr<&'a u8>, b: impl ?Sized + use<'a>, c: *const *mut [u8] }",
        // spacing as written: none, and a lot
        "struct S<'a,T:?Sized+'a>where T:Tr<X=u8>{a:&'a T,b:Vec<T>,c:<T>::X,d:[u8;1<<2]}",
        "struct S < 'a , T : ? Sized > where T : Tr < X = u8 > { a : & 'a T , b : Vec < Vec < T > > }",
        "enum E{A=-1,B=!0,C=1<<=2,D=a==-b,E=x>>y,F=-(1)}",
        // enums and discriminants
        "#[repr(u8)] enum E { A = 1, B = 1 << 2, C = -3, D = (4 + 5) * 6 as u8, E = X::Y, F = "
        "f(1, 2), G = a.b.0, H = arr[1], I = !0 & 0xff | 1 ^ 2, J = { 1 }, K = m!(x), L = if a { "
        "1 } else { 2 }, M = |x| x, N = a.f(), O = 1 .. 2, P = 1 >> 2 >= 3 && 4 <= 5 || 6 != 7, "
        "Q = *p % 3 / 2 - 1, R = a += b, S = x.f::<u8>(), T = S { a: 1 }.a, U = (1, 2).0, }",
        "enum E { A = size_of::<u8>() as isize, B = <u8 as Tr>::N, C = ::a::b, D = 'c' as isize }",
        "enum E { A, B(u8, #[x] u16), C { x: u8, y: u16 }, #[doc = \"d\"] D, E(), F {} }",
        "enum E<'a, T: 'a> { A(&'a T), B { x: Box<E<'a, T>> } }",
        "struct r#type { r#fn: r#match, r#struct: u8 }",
        "union U { a: u8, b: ManuallyDrop<String> }",
        "struct S<const N: usize>([u8; N]);"));

// Invisible groups are what a declarative macro hands over for `$t:ty` and
// `$e:expr`; the lexer never makes them, so the input is assembled here.
TEST(ParseTest, InvisibleGroupsAroundTypesAndExpressions) {
  // These three streams are lexed apart from each other, so their span ids may coincide with one
  // another and with the numbers given below. That does no harm: the test compares ids for
  // equality and never looks them up in a table.
  Source ty = lex("Vec<u8>");
  Source len = lex("3 + 1");
  Source odd = lex("not a type");
  // struct S { a: <none>Vec<u8></none>, b: [u8; <none>3 + 1</none>], c: <none>not a type</none> }
  TokenStream body;
  // The last argument is a hand-picked span id. The ids differ within the hand-built part, so a
  // span stored in the wrong field or printed in the wrong place makes same_tokens fail, and the
  // checks below can name a token by its number.
  body.ident("a", 1);
  body.punct(':', false, 2);
  body.group(Delimiter::None, ty.tokens, 3);
  body.punct(',', false, 4);
  body.ident("b", 5);
  body.punct(':', false, 6);
  // Groups are built from the inside out: group() takes the finished content and wraps it in
  // delimiters, so `arr` must be complete before it is added to `body`, and `body` before it is
  // added to `item`.
  TokenStream arr;
  arr.ident("u8", 7);
  arr.punct(';', false, 8);
  arr.group(Delimiter::None, len.tokens, 9);
  body.group(Delimiter::Bracket, arr, 10);
  body.punct(',', false, 11);
  body.ident("c", 12);
  body.punct(':', false, 13);
  body.group(Delimiter::None, odd.tokens, 14);
  TokenStream item;
  item.ident("struct", 20);
  item.ident("S", 21);
  item.group(Delimiter::Brace, body, 22);

  Error e;
  auto d = parse_derive_input(item, &e);
  ASSERT_TRUE(d.has_value()) << e.first_message();
  EXPECT_TRUE(same_tokens(item, tokens_of(*d)));
  const auto& f = d->fields.fields.items;
  ASSERT_EQ(f.size(), 3u);
  ASSERT_EQ(f[0].ty.kind, TypeKind::Group);
  // 3 is the span given to the group around `Vec<u8>` above, so the Group node remembers the
  // delimiter and not the first token inside it.
  EXPECT_EQ(f[0].ty.token, 3u);
  EXPECT_EQ(f[0].ty.elem->kind, TypeKind::Path);
  ASSERT_EQ(f[1].ty.kind, TypeKind::Array);
  // An invisible group in expression position keeps its content in `lhs`, as a parenthesized
  // expression does, while the same group in type position uses `elem`.
  ASSERT_EQ(f[1].ty.len->kind, ExprKind::Group);
  EXPECT_EQ(f[1].ty.len->lhs->kind, ExprKind::Binary);
  // `not` alone would be a valid path type, but `a type` is left over. A group whose content is
  // not one whole type is kept as tokens instead of failing the item.
  EXPECT_EQ(f[2].ty.kind, TypeKind::Verbatim);
  // The verbatim type is only its tokens: nothing of the failed attempt.
  EXPECT_EQ(f[2].ty.token, kCallSite);
  EXPECT_FALSE(f[2].ty.elem);
  // The three identifiers plus the opening and closing None delimiters, 5 tokens in all: the
  // delimiters belong to the verbatim type, so printing it needs nothing else.
  EXPECT_EQ(f[2].ty.tokens.size(), odd.tokens.size() + 2);
}

// Nodes are parsed in place; where a form falls back to another (verbatim
// tokens, a parenthesized type, a trait object), none of the parts read by
// the first attempt may stay behind.
TEST(ParseTest, FallbacksKeepNoPartOfTheFirstAttempt) {
  // The three attributes fail at different points: a comma after a complete value, no value after
  // `=`, and a token after a complete list. By then the parser has already read a path, an `=` or
  // an argument list that has to be dropped again.
  Source s = lex(
      "#[f = 1, 2] #[g = ] #[h::i(x) y] "
      "struct S<T: (?Sized + Send) + Copy> { a: (u8), b: (Tr) + Send, c: (u8, u16,) }");
  DeriveInput d = parse_item(s);
  ASSERT_EQ(d.attrs.size(), 3u);
  // An unused value reads as a Verbatim expression without tokens, so its kind and its token list
  // are checked together. A leftover path or `=` would be misread by code that looks at those
  // fields without testing `meta` first.
  for (const Attribute& a : d.attrs) {
    EXPECT_EQ(a.meta, MetaKind::Verbatim);
    EXPECT_TRUE(a.path.segments.empty());
    EXPECT_FALSE(a.path.leading_colon);
    EXPECT_EQ(a.value.kind, ExprKind::Verbatim);
    EXPECT_TRUE(a.value.tokens.empty());
    EXPECT_EQ(a.eq, kCallSite);
    EXPECT_TRUE(a.args.empty());
    EXPECT_EQ(a.joint & kJoint2, 0u);
  }
  // Parentheses around a bound hold exactly one trait bound, so the `+` inside makes this one
  // verbatim. By then `?` and `Sized` have been read, hence the checks that modifier, path and
  // parentheses are back to their empty state.
  const TypeParamBound& paren = d.generics.params.items[0].type.bounds.items[0];
  EXPECT_EQ(paren.kind, BoundKind::Verbatim);
  EXPECT_EQ(paren.trait.modifier, TraitBoundModifier::None);
  EXPECT_TRUE(paren.trait.path.segments.empty());
  EXPECT_FALSE(paren.trait.paren);
  EXPECT_EQ(paren.tokens.size(), 6u);  // ( ? Sized + Send )
  // `(u8)` and `(u8,)` differ just in the comma, so the parser can't tell a parenthesized type
  // from a tuple until it is past the first element. Without a comma the element belongs in
  // `elem`, and the tuple list `elems` must be empty.
  const Type& a = d.fields.fields.items.at(0).ty;
  EXPECT_EQ(a.kind, TypeKind::Paren);
  EXPECT_TRUE(a.elems.empty());
  ASSERT_TRUE(a.elem);
  EXPECT_TRUE(a.elem->qpath.path.is_ident("u8"));
  // `(Tr)` first looks like a parenthesized type and turns into the first bound of a trait object
  // when `+` follows. The parentheses move into that bound, so the type's own `token` must fall
  // back to the call site.
  const Type& b = d.fields.fields.items.at(1).ty;
  EXPECT_EQ(b.kind, TypeKind::TraitObject);
  EXPECT_EQ(b.token, kCallSite);
  EXPECT_TRUE(b.elems.empty());
  ASSERT_EQ(b.bounds.size(), 2u);
  EXPECT_TRUE(b.bounds.items[0].trait.paren);
  EXPECT_TRUE(b.bounds.items[0].trait.path.is_ident("Tr"));
  const Type& c = d.fields.fields.items.at(2).ty;
  EXPECT_EQ(c.kind, TypeKind::Tuple);
  EXPECT_EQ(c.elems.size(), 2u);
  // The comma after `u16` adds no third element but has to be remembered, or the item would print
  // back one token short.
  EXPECT_TRUE(c.elems.trailing());
  EXPECT_TRUE(same_tokens(s.tokens, tokens_of(d)));
}

// ---------------------------------------------------------------------------
// Typed structure

const Type& field_type(const DeriveInput& d, std::size_t i) {
  // Returns a reference into `d`, so the item must stay alive while the result is in use; passing
  // a temporary such as parse_item(s) and keeping the reference would leave it dangling.
  return d.fields.fields.items.at(i).ty;
}

TEST(ParseTest, ItemShapeAndWherePlacement) {
  struct Case {
    const char* src;
    DataKind kind;
    // The fields of the item itself. An enum keeps its fields in its variants, so the enum case
    // below expects Unit here.
    FieldsKind fields;
    bool has_where;
    // True when the clause follows the field list, as in `struct S<T>(T) where T: X;`. The printer
    // needs it to put the clause back, since the clause is stored with the generics in either
    // case. A unit struct has no field list to follow, so its value is false.
    bool where_after;
    bool semi;
  };
  const Case cases[] = {
      {"struct S;", DataKind::Struct, FieldsKind::Unit, false, false, true},
      {"struct S<T> where T: X;", DataKind::Struct, FieldsKind::Unit, true, false, true},
      {"struct S<T>(T) where T: X;", DataKind::Struct, FieldsKind::Unnamed, true, true, true},
      {"struct S<T>(T);", DataKind::Struct, FieldsKind::Unnamed, false, false, true},
      {"struct S<T> where T: X { a: T }", DataKind::Struct, FieldsKind::Named, true, false, false},
      {"union U<T> where T: X { a: T }", DataKind::Union, FieldsKind::Named, true, false, false},
      {"enum E<T> where T: X { A }", DataKind::Enum, FieldsKind::Unit, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.src);
    Source s = lex(c.src);
    DeriveInput d = parse_item(s);
    EXPECT_EQ(d.kind, c.kind);
    EXPECT_EQ(d.fields.kind, c.fields);
    EXPECT_EQ(d.generics.where_clause.has_value(), c.has_where);
    EXPECT_EQ(d.where_after_fields, c.where_after);
    EXPECT_EQ(d.semi.has_value(), c.semi);
    if (c.has_where) {
      EXPECT_EQ(d.generics.where_clause->predicates.size(), 1u);
    }
  }
}

TEST(ParseTest, TypeKindsOfFields) {
  Source s = lex(
      "struct S { a: a::B<u8>, b: &'a mut T, c: *const T, d: [T], e: [T; 4], f: (A, B), g: (), "
      "h: fn(u8) -> u8, i: dyn A + 'b, j: impl B, k: !, l: _, m: (T), n: m!(x), o: <T as "
      "Tr>::X, p: Tr + Send, q: for<'a> fn(&'a u8), r: (T,) }");
  DeriveInput d = parse_item(s);
  // Listed in the order of the field letters: `a` is 0, `i` is 8, `r` is 17. `(A, B)`, `()` and
  // `(T,)` are tuples while `(T)` is Paren, and `Tr + Send` is a trait object even without `dyn`.
  const TypeKind want[] = {
      TypeKind::Path,  TypeKind::Reference, TypeKind::Ptr,         TypeKind::Slice,
      TypeKind::Array, TypeKind::Tuple,     TypeKind::Tuple,       TypeKind::BareFn,
      TypeKind::TraitObject, TypeKind::ImplTrait, TypeKind::Never, TypeKind::Infer,
      TypeKind::Paren, TypeKind::Macro,     TypeKind::Path,        TypeKind::TraitObject,
      TypeKind::BareFn, TypeKind::Tuple};
  // Has to be fatal: the loop and the checks after it index up to 17, which is valid just when all
  // 18 fields were parsed.
  ASSERT_EQ(d.fields.fields.size(), std::size(want));
  for (std::size_t i = 0; i < std::size(want); ++i) {
    EXPECT_EQ(field_type(d, i).kind, want[i]) << "field " << i;
  }
  Type b = field_type(d, 1);
  ASSERT_TRUE(b.lifetime.has_value());
  EXPECT_EQ(b.lifetime->name(), "'a");
  EXPECT_TRUE(b.mut_token.has_value());
  EXPECT_TRUE(field_type(d, 2).const_token.has_value());
  EXPECT_TRUE(field_type(d, 8).has_dyn);
  // Field `p` has the same kind as field `i`, so `has_dyn` is the one thing that tells a bare `Tr
  // + Send` from `dyn A + 'b` when the type is printed.
  EXPECT_FALSE(field_type(d, 15).has_dyn);
  EXPECT_EQ(field_type(d, 8).bounds.size(), 2u);
  EXPECT_EQ(field_type(d, 8).bounds.items[1].kind, BoundKind::Lifetime);
  EXPECT_EQ(field_type(d, 17).elems.size(), 1u);
  EXPECT_TRUE(field_type(d, 16).bare_fn->lifetimes.has_value());
  EXPECT_TRUE(field_type(d, 7).bare_fn->output);
}

TEST(ParseTest, PathSegmentsAndGenericArguments) {
  Source s = lex(
      "struct S { a: ::a::b::C<'x, T, 3, {N}, -1, N, Item = T, Item<'y> = u8, K = 3, Item: Tr + "
      "'x, true>, b: Fn(A, B) -> C, c: Vec::<u8> }");
  DeriveInput d = parse_item(s);
  const Path& p = field_type(d, 0).qpath.path;
  EXPECT_TRUE(p.leading_colon.has_value());
  ASSERT_EQ(p.segments.size(), 3u);
  // `::a::b::C` contains three `::`, but the first is kept as `leading_colon`. `seps` holds just
  // the ones between segments, two for three segments.
  EXPECT_EQ(p.seps.size(), 2u);
  EXPECT_EQ(p.segments[0].ident.text, "a");
  EXPECT_EQ(p.segments[0].args_kind, PathArgsKind::None);
  const PathSegment& c = p.segments[2];
  ASSERT_EQ(c.args_kind, PathArgsKind::AngleBracketed);
  // `colon2` is the optional `::` before `<`. It is absent in `C<...>` and present in `Vec::<u8>`,
  // checked at the end of this test; both mean the same type but must print back as written.
  EXPECT_FALSE(c.angle.colon2.has_value());
  using K = GenericArgumentKind;
  // Follows the written order of the eleven arguments. The lone `N` counts as a Type, because
  // syntax alone can't tell a const from a type, while `{N}`, `-1`, `3` and `true` can be nothing
  // but constants. `Item = T` and `K = 3` differ by what stands after the `=`.
  const K want[] = {K::Lifetime,  K::Type,      K::Const,      K::Const,
                    K::Const,     K::Type,      K::AssocType,  K::AssocType,
                    K::AssocConst, K::Constraint, K::Const};
  const auto& args = c.angle.args.items;
  ASSERT_EQ(args.size(), std::size(want));
  for (std::size_t i = 0; i < std::size(want); ++i) EXPECT_EQ(args[i].kind, want[i]) << i;
  EXPECT_EQ(args[0].lifetime.name(), "'x");
  EXPECT_EQ(args[3].expr->kind, ExprKind::Block);
  EXPECT_EQ(args[4].expr->kind, ExprKind::Unary);
  EXPECT_EQ(args[6].ident.text, "Item");
  EXPECT_FALSE(args[6].gat.has_value());
  // `gat` holds the arguments of the associated item's own name, as in `Item<'y> = u8`. The plain
  // `Item = T` must leave it unset so that no empty `<>` is printed.
  EXPECT_TRUE(args[7].gat.has_value());
  EXPECT_EQ(args[7].ty.qpath.path.segments[0].ident.text, "u8");
  EXPECT_EQ(args[9].bounds.size(), 2u);

  // `Fn(A, B) -> C` is still an ordinary path type; the parentheses and the result type are stored
  // as the arguments of its last segment. The check on `output` is fatal because the next line
  // dereferences it.
  const PathSegment& fn = field_type(d, 1).qpath.path.segments[0];
  ASSERT_EQ(fn.args_kind, PathArgsKind::Parenthesized);
  EXPECT_EQ(fn.paren.inputs.size(), 2u);
  ASSERT_TRUE(fn.paren.output);
  EXPECT_TRUE(fn.paren.output->qpath.path.is_ident("C"));

  const PathSegment& vec = field_type(d, 2).qpath.path.segments[0];
  EXPECT_TRUE(vec.angle.colon2.has_value());
}

TEST(ParseTest, QualifiedSelfPosition) {
  struct Case {
    const char* ty;
    // How many leading segments belong to the trait named after `as`, which is where the printer
    // must put the closing `>`. In `<T as a::Tr>::X` the segments are a, Tr, X and the position is
    // 2; without `as` it is 0.
    std::size_t position;
    bool as;
    // With position 0 there is no trait segment before the `>`, so the `::` after it is stored as
    // the path's leading colon. That is why `<T>::X` expects true although no `::` opens the type.
    bool leading;
    // Segment names without their generic arguments: `Tr<U>` is listed as Tr.
    Vec<std::string> segments;
  };
  const Case cases[] = {
      {"<T as a::Tr>::X", 2, true, false, {"a", "Tr", "X"}},
      {"<T as ::a::Tr<U>>::X::Y", 2, true, true, {"a", "Tr", "X", "Y"}},
      {"<T>::X", 0, false, true, {"X"}},
      {"<Vec<T>>::X<'a>", 0, false, true, {"X"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ty);
    Source s = lex(c.ty);
    Error e;
    auto t = parse_type_all(s.tokens, kCallSite, &e);
    ASSERT_TRUE(t.has_value()) << e.first_message();
    ASSERT_EQ(t->kind, TypeKind::Path);
    ASSERT_TRUE(t->qpath.qself.has_value());
    EXPECT_EQ(t->qpath.qself->position, c.position);
    EXPECT_EQ(t->qpath.qself->as_token.has_value(), c.as);
    EXPECT_EQ(t->qpath.path.leading_colon.has_value(), c.leading);
    Vec<std::string> segs;
    for (const auto& seg : t->qpath.path.segments) segs.push_back(seg.ident.text);
    EXPECT_EQ(segs, c.segments);
    // Holds in both forms. For `<T as a::Tr>::X` the `::` after the `>` is an ordinary separator,
    // giving 2 for three segments; for `<T>::X` it is the leading colon, giving 0 for one segment.
    EXPECT_EQ(t->qpath.path.seps.size(), c.segments.size() - 1);
    EXPECT_TRUE(same_tokens(s.tokens, tokens_of(*t)));
  }
}

TEST(ParseTest, BoundsOfTypeParams) {
  Source s = lex(
      "struct S<T: ?Sized + Clone + 'a + (?Sized) + ~const D + for<'b> Fn(&'b u8) + "
      "use<'a>, U, V: = u8>;");
  DeriveInput d = parse_item(s);
  ASSERT_EQ(d.generics.params.size(), 3u);
  const TypeParam& t = d.generics.params.items[0].type;
  // Seven bounds: `~const D` and `use<'a>` count like the others although the parser keeps them as
  // tokens, so code that walks the bounds must be ready for the Verbatim kind.
  ASSERT_EQ(t.bounds.size(), 7u);
  const auto& b = t.bounds.items;
  EXPECT_EQ(b[0].kind, BoundKind::Trait);
  EXPECT_EQ(b[0].trait.modifier, TraitBoundModifier::Maybe);
  EXPECT_TRUE(b[0].trait.path.is_ident("Sized"));
  EXPECT_EQ(b[1].trait.modifier, TraitBoundModifier::None);
  EXPECT_EQ(b[2].kind, BoundKind::Lifetime);
  // A modifier written inside the parentheses, as in `(?Sized)`, lands in the same field as one
  // written without them; `paren` alone records the difference.
  EXPECT_TRUE(b[3].trait.paren.has_value());
  EXPECT_EQ(b[3].trait.modifier, TraitBoundModifier::Maybe);
  EXPECT_EQ(b[4].kind, BoundKind::Verbatim);
  EXPECT_TRUE(b[5].trait.lifetimes.has_value());
  EXPECT_EQ(b[5].trait.lifetimes->lifetimes.items[0].lifetime.name(), "'b");
  EXPECT_EQ(b[6].kind, BoundKind::Verbatim);
  const TypeParam& u = d.generics.params.items[1].type;
  EXPECT_FALSE(u.colon.has_value());
  const TypeParam& v = d.generics.params.items[2].type;
  // `V: = u8` has a colon and no bounds. The two facts are stored apart, because a colon derived
  // from a non-empty bound list would be lost in printing.
  EXPECT_TRUE(v.colon.has_value());
  EXPECT_TRUE(v.bounds.empty());
  ASSERT_TRUE(v.default_type.has_value());
}

TEST(ParseTest, GenericParamKindsAndConstDefaults) {
  Source s = lex(
      "struct S<'a: 'b + 'c, T = u8, const A: usize = 3, const B: i8 = -1, const C: usize = "
      "{ 1 }, const D: usize = N>;");
  DeriveInput d = parse_item(s);
  const auto& p = d.generics.params.items;
  ASSERT_EQ(p.size(), 6u);
  EXPECT_EQ(p[0].kind, GenericParamKind::Lifetime);
  EXPECT_EQ(p[0].lifetime.bounds.size(), 2u);
  EXPECT_EQ(p[1].kind, GenericParamKind::Type);
  // The defaults of A, B, C and D, which are parameters 2 to 5, hence the `i + 2` below. `-1` is a
  // Unary node around a literal and not a negative literal, so code that reads a default has to
  // handle both kinds.
  const ExprKind defaults[] = {ExprKind::Lit, ExprKind::Unary, ExprKind::Block, ExprKind::Path};
  for (std::size_t i = 0; i < 4; ++i) {
    ASSERT_EQ(p[i + 2].kind, GenericParamKind::Const);
    ASSERT_TRUE(p[i + 2].konst.default_value.has_value());
    EXPECT_EQ(p[i + 2].konst.default_value->kind, defaults[i]) << i;
  }
  EXPECT_EQ(p[2].konst.ident.text, "A");
  EXPECT_TRUE(p[2].konst.ty.qpath.path.is_ident("usize"));
}

TEST(ParseTest, WherePredicates) {
  Source s = lex(
      "struct S<'a, T> where 'a: 'static + 'a, for<'b> &'b T: Tr<'b>, T::Item: Clone + Send { a: "
      "T }");
  DeriveInput d = parse_item(s);
  const auto& preds = d.generics.where_clause->predicates.items;
  ASSERT_EQ(preds.size(), 3u);
  // A lifetime predicate keeps its bounds in `lifetime_bounds` and a type predicate in `bounds`,
  // so `kind` must be read before either list is used.
  EXPECT_EQ(preds[0].kind, WherePredicateKind::Lifetime);
  EXPECT_EQ(preds[0].lifetime.name(), "'a");
  EXPECT_EQ(preds[0].lifetime_bounds.size(), 2u);
  EXPECT_EQ(preds[1].kind, WherePredicateKind::Type);
  // `for<'b>` is stored on the predicate, ahead of the bounded type, and not on the reference type
  // `&'b T` that follows it.
  ASSERT_TRUE(preds[1].lifetimes.has_value());
  EXPECT_EQ(preds[1].bounded_ty.kind, TypeKind::Reference);
  EXPECT_EQ(preds[2].bounded_ty.qpath.path.segments.size(), 2u);
  EXPECT_EQ(preds[2].bounds.size(), 2u);
}

TEST(ParseTest, ExpressionPrecedence) {
  // Each expression printed with explicit grouping, to check the tree.
  struct Case {
    const char* src;
    // Parentheses mark nodes of the tree and square brackets mark parentheses written in the
    // source, so `(1 + 2) * 3` becomes `([(1 + 2)] * 3)`. Casts, calls and indexing show just
    // their operand: the target type, arguments and index are left out.
    const char* tree;
  };
  // The pairs cover both directions of grouping: `1 - 2 - 3` groups to the left, `a = b += c` to
  // the right. `1 << 2 + 3` shows that addition binds tighter than a shift, and `-1 as i8` that a
  // sign binds tighter than a cast.
  const Case cases[] = {
      {"1 + 2 * 3", "(1 + (2 * 3))"},
      {"1 - 2 - 3", "((1 - 2) - 3)"},
      {"a as u8 * 2", "((a as) * 2)"},
      {"-1 as i8", "((- 1) as)"},
      {"!0 & 0xff | 1 ^ 2", "(((! 0) & 0xff) | (1 ^ 2))"},
      {"1 << 2 + 3", "(1 << (2 + 3))"},
      {"a == b && c != d || e", "(((a == b) && (c != d)) || e)"},
      {"a = b += c", "(a = (b += c))"},
      {"f(1, 2)[0].x.0", "((((f call) index) . x) . 0)"},
      {"-*p", "(- (* p))"},
      {"(1 + 2) * 3", "([(1 + 2)] * 3)"},
  };
  // A std::function and not a plain `auto` lambda, because the body calls itself by name. It
  // captures `tree` by reference, so it works just as long as this variable lives.
  std::function<std::string(const Expr&)> tree = [&](const Expr& e) -> std::string {
    switch (e.kind) {
      case ExprKind::Lit: return e.lit.text;
      case ExprKind::Path: return e.qpath.path.segments.back().ident.text;
      case ExprKind::Binary: return "(" + tree(*e.lhs) + " " + e.op + " " + tree(*e.rhs) + ")";
      // Unary, cast, call, index, field and parenthesized expressions keep their single operand in
      // `lhs`; of the kinds handled here, just Binary also fills `rhs`.
      case ExprKind::Unary: return "(" + e.op + " " + tree(*e.lhs) + ")";
      case ExprKind::Cast: return "(" + tree(*e.lhs) + " as)";
      case ExprKind::Call: return "(" + tree(*e.lhs) + " call)";
      case ExprKind::Index: return "(" + tree(*e.lhs) + " index)";
      case ExprKind::Field: return "(" + tree(*e.lhs) + " . " + e.member.text + ")";
      case ExprKind::Paren: return "[" + tree(*e.lhs) + "]";
      // A kind not handled above, Verbatim included, becomes `?`, so an expression that fell back
      // to tokens fails the comparison instead of passing by its round trip.
      default: return "?";
    }
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.src);
    Source s = lex(c.src);
    Error e;
    auto x = parse_expr_all(s.tokens, kCallSite, &e);
    ASSERT_TRUE(x.has_value()) << e.first_message();
    EXPECT_EQ(tree(*x), c.tree);
    // Checked along with the tree: verbatim tokens would print back correctly too, and a correct
    // tree could still lose a span, so neither check covers the other.
    EXPECT_TRUE(same_tokens(s.tokens, tokens_of(*x)));
  }
}

TEST(ParseTest, DiscriminantsTypedOrVerbatim) {
  Source s = lex(
      "enum E { A = 1, B = 1 << 2, C = -3, D = if a { 1 } else { 2 }, F = a.f(), G = m!(x), "
      "H = X::Y, I = { 5 }, J }");
  DeriveInput d = parse_item(s);
  const auto& v = d.variants.items;
  ASSERT_EQ(v.size(), 9u);
  // One entry for each of the first eight variants; there is no variant E, so index 4 is F. The
  // `if` and the method call `a.f()` are valid but have no typed form here, and they are kept as
  // tokens.
  const ExprKind want[] = {ExprKind::Lit,      ExprKind::Binary,   ExprKind::Unary,
                           ExprKind::Verbatim, ExprKind::Verbatim, ExprKind::Macro,
                           ExprKind::Path,     ExprKind::Block};
  for (std::size_t i = 0; i < std::size(want); ++i) {
    ASSERT_TRUE(v[i].discriminant.has_value()) << i;
    EXPECT_EQ(v[i].discriminant->kind, want[i]) << i;
  }
  EXPECT_EQ(v[1].discriminant->op, "<<");
  // `<<` arrives as two punctuation tokens, and each keeps its own span so that the printer can
  // restore both.
  EXPECT_EQ(v[1].discriminant->op_spans.size(), 2u);
  // The verbatim expression stops at the variant's comma.
  EXPECT_EQ(v[3].discriminant->tokens.size(), 9u);
  // J has no `=`, so it is left out of the loop and checked by itself: a missing discriminant is
  // an empty optional and not an empty Verbatim expression.
  EXPECT_FALSE(v[8].discriminant.has_value());
}

TEST(ParseTest, AttributeMetaForms) {
  Source s = lex(
      "#[a] #[b::c(x, y)] #[d = \"v\"] #[e{z}] #[unsafe(no_mangle)] #[f = 1, 2] #[g(x) y] #[] "
      "struct S;");
  DeriveInput d = parse_item(s);
  ASSERT_EQ(d.attrs.size(), 8u);
  // Verbatim covers whatever is not exactly a path, a path with one group, or a path with `=` and
  // one expression: an `unsafe(...)` wrapper, a second value after a comma, a token after the
  // list, and the empty `#[]`. None of these is an error for the item.
  const MetaKind want[] = {MetaKind::Path,     MetaKind::List,     MetaKind::NameValue,
                           MetaKind::List,     MetaKind::Verbatim, MetaKind::Verbatim,
                           MetaKind::Verbatim, MetaKind::Verbatim};
  for (std::size_t i = 0; i < std::size(want); ++i) EXPECT_EQ(d.attrs[i].meta, want[i]) << i;
  EXPECT_TRUE(d.attrs[0].path.is_ident("a"));
  EXPECT_EQ(d.attrs[1].path.segments.size(), 2u);
  // The content of the group without its delimiters: `x`, the comma and `y`. The delimiter itself
  // is kept in `list_delim`.
  EXPECT_EQ(d.attrs[1].args.size(), 3u);
  EXPECT_EQ(d.attrs[1].list_delim, Delimiter::Parenthesis);
  EXPECT_EQ(d.attrs[2].value.kind, ExprKind::Lit);
  EXPECT_EQ(d.attrs[2].value.lit.text, "\"v\"");
  EXPECT_EQ(d.attrs[3].list_delim, Delimiter::Brace);
  // `unsafe`, `(`, `no_mangle` and `)`: unlike `args`, the verbatim tokens include the
  // parentheses, but not the `#[` and `]` around the attribute.
  EXPECT_EQ(d.attrs[4].tokens.size(), 4u);
}

TEST(ParseTest, VisibilityForms) {
  struct Case {
    const char* src;
    VisibilityKind kind;
    // The tokens that make up the visibility, with delimiters and single colons counted: `pub(in
    // a::b)` is pub, `(`, in, a, `:`, `:`, b, `)`, so 8.
    std::size_t tokens;
    TypeKind field;
  };
  // After `pub`, a parenthesis starts a restriction just for the forms in the first rows. In `pub
  // (u8, u16)` and `pub (crate::X)` it starts the field's type, so the visibility is one token.
  // Likewise `crate` is a visibility in `crate u8` but the start of a path in `crate::X`.
  const Case cases[] = {
      {"struct S(u8);", VisibilityKind::Inherited, 0, TypeKind::Path},
      {"struct S(pub u8);", VisibilityKind::Public, 1, TypeKind::Path},
      {"struct S(pub(crate) u8);", VisibilityKind::Restricted, 4, TypeKind::Path},
      {"struct S(pub(super) u8);", VisibilityKind::Restricted, 4, TypeKind::Path},
      {"struct S(pub(self) u8);", VisibilityKind::Restricted, 4, TypeKind::Path},
      {"struct S(pub(in a::b) u8);", VisibilityKind::Restricted, 8, TypeKind::Path},
      {"struct S(crate u8);", VisibilityKind::Restricted, 1, TypeKind::Path},
      {"struct S(crate::X);", VisibilityKind::Inherited, 0, TypeKind::Path},
      {"struct S(pub (u8, u16));", VisibilityKind::Public, 1, TypeKind::Tuple},
      {"struct S(pub (crate::X));", VisibilityKind::Public, 1, TypeKind::Paren},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.src);
    Source s = lex(c.src);
    DeriveInput d = parse_item(s);
    ASSERT_EQ(d.fields.fields.size(), 1u);
    const Field& f = d.fields.fields.items[0];
    EXPECT_EQ(f.vis.kind, c.kind);
    EXPECT_EQ(f.vis.tokens.size(), c.tokens);
    // Shows where the parenthesis went: if it were wrongly taken as a restriction, the type would
    // no longer be the Tuple or Paren expected here.
    EXPECT_EQ(f.ty.kind, c.field);
    EXPECT_TRUE(same_tokens(s.tokens, tokens_of(d)));
  }
}

TEST(ParseTest, FieldsAndVariants) {
  Source s = lex("enum E { A, B(u8, #[x] u16), C { x: u8, pub y: u16 }, D = 3 }");
  DeriveInput d = parse_item(s);
  const auto& v = d.variants.items;
  ASSERT_EQ(v.size(), 4u);
  EXPECT_EQ(v[0].fields.kind, FieldsKind::Unit);
  EXPECT_EQ(v[1].fields.kind, FieldsKind::Unnamed);
  EXPECT_EQ(v[1].fields.fields.size(), 2u);
  // Fields of a tuple variant have no name. Code that handles both field kinds must test `ident`
  // before it dereferences it, as the named variant C below allows.
  EXPECT_FALSE(v[1].fields.fields.items[0].ident.has_value());
  EXPECT_EQ(v[1].fields.fields.items[1].attrs.size(), 1u);
  EXPECT_EQ(v[2].fields.kind, FieldsKind::Named);
  EXPECT_EQ(v[2].fields.fields.items[1].ident->text, "y");
  EXPECT_EQ(v[2].fields.fields.items[1].vis.kind, VisibilityKind::Public);
  EXPECT_EQ(v[3].ident.text, "D");
  EXPECT_TRUE(v[3].eq.has_value());
}

// The parser keeps each identifier's interned text, and printing uses it
// only while it still spells the identifier: code that renames or unraws an
// identifier after parsing changes `text` alone.
TEST(ParseTest, IdentifiersKeepTheirInternedTextUntilChanged) {
  Source s = lex("struct r#type<'a, T: Copy> { r#match: T, x: &'a u8 }");
  DeriveInput d = parse_item(s);
  const auto& fields = d.fields.fields.items;
  ASSERT_EQ(fields.size(), 2u);
  ASSERT_EQ(d.generics.params.size(), 2u);
  // Takes identifiers from different places: the item name, field names, a lifetime parameter, a
  // type parameter and a type path. A parser branch that built its identifier from the text alone
  // would leave `interned` empty and be caught here.
  const Ident parsed[] = {d.ident, *fields[0].ident, *fields[1].ident,
                          d.generics.params.items[0].lifetime.lifetime.ident,
                          d.generics.params.items[1].type.ident,
                          fields[0].ty.qpath.path.segments[0].ident};
  for (const Ident& i : parsed) {
    EXPECT_FALSE(i.interned.empty()) << i.text;
    EXPECT_EQ(i.interned, i.text);
    EXPECT_EQ(i.token_text(), i.interned);
  }

  // Shorter (unraw), same length, one byte off, longer; `r#match` stays.
  for (const std::string text : {"match", "r#matcH", "y", "a_longer_name", "r#match"}) {
    // A fresh copy for each name, still carrying the interned `r#match` of the parsed field. The
    // equally long `r#matcH` is the telling case: a check of the lengths alone would print the old
    // name.
    Ident changed = *fields[0].ident;
    changed.text = text;
    TokenStream out;
    to_tokens(changed, out);
    ASSERT_EQ(out.size(), 1u) << text;
    EXPECT_EQ(out[0].text, text);
    // Renaming leaves the span alone, so a compiler message about the new name still points at the
    // identifier in the source.
    EXPECT_EQ(out[0].span, fields[0].ident->span);
    EXPECT_EQ(changed.token_text(), Text(text));
  }
  // An identifier built from a string has none and is interned when printed.
  Ident built{"built", 3};
  EXPECT_TRUE(built.interned.empty());
  EXPECT_EQ(built.token_text(), Text("built"));
}

// ---------------------------------------------------------------------------
// Errors

TEST(ParseTest, ErrorsOfMalformedItems) {
  struct Case {
    const char* src;
    const char* message;
    const char* range;  // start line:column - end line:column; 0:0-0:0 is the call site
  };
  // When the input ends inside a group, the error covers the whole group: in `struct S { a: }` the
  // braces stand at columns 10 and 15, giving 1:10-1:16. At the end of the item no group encloses
  // the position, so the call site is used. An unexpected group is likewise marked as a whole, as
  // `(u8)` in `union U(u8);`.
  const Case cases[] = {
      {"fn f() {}", "expected one of: `struct`, `enum`, `union`", "1:1-1:3"},
      {"", "unexpected end of input, expected one of: `struct`, `enum`, `union`", "0:0-0:0"},
      {"struct fn {}", "expected identifier, found keyword `fn`", "1:8-1:10"},
      {"struct S { match: u8 }", "expected identifier, found keyword `match`", "1:12-1:17"},
      {"struct S<type>;", "expected identifier, found keyword `type`", "1:10-1:14"},
      {"enum E { Self }", "expected identifier, found keyword `Self`", "1:10-1:14"},
      {"struct 3;", "expected identifier", "1:8-1:9"},
      {"struct S { a u8 }", "expected `:`", "1:14-1:16"},
      {"struct S { a: u8 b: u8 }", "expected `,`", "1:18-1:19"},
      {"struct S { a: }", "unexpected end of input, expected type", "1:10-1:16"},
      {"struct S { a: struct }", "expected type", "1:15-1:21"},
      {"struct S { a: 5 }", "expected type", "1:15-1:16"},
      {"struct S", "unexpected end of input, expected one of: `where`, `{`, `(`, `;`",
       "0:0-0:0"},
      {"struct S = 1;", "expected one of: `where`, `{`, `(`, `;`", "1:10-1:11"},
      {"struct S(u8)", "unexpected end of input, expected `;`", "0:0-0:0"},
      {"struct S<T> where T: X [T];", "expected `{` or `;`", "1:24-1:27"},
      {"struct S<T U>;", "expected `,`", "1:12-1:13"},
      {"enum E { A B }", "expected `,`", "1:12-1:13"},
      {"enum E;", "expected `{`", "1:7-1:8"},
      {"union U(u8);", "expected `{`", "1:8-1:12"},
      {"struct S { a: *u8 }", "expected `mut` or `const` keyword in raw pointer type",
       "1:16-1:18"},
      {"struct S { a: Vec<u8 }", "unexpected end of input, expected `,`", "1:10-1:23"},
      {"struct S { a: [u8; ] }", "unexpected end of input, expected expression", "1:15-1:21"},
      {"struct S { a: [u8 4] }", "expected `;`", "1:19-1:20"},
      {"struct S { a: (u8 u16) }", "expected `,`", "1:19-1:22"},
      {"struct S<'a: 3>;", "expected `,`", "1:14-1:15"},
      {"struct S; struct T;", "unexpected token", "1:11-1:17"},
      {"struct S<const N>;", "expected `:`", "1:17-1:18"},
      {"enum E { A = , B }", "expected expression", "1:14-1:15"},
      {"struct S { a: <T as Tr>X }", "expected `::`", "1:24-1:25"},
      {"struct S { a: dyn }", "unexpected end of input, expected bound", "1:10-1:20"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.src);
    Source s = lex(c.src);
    Error e;
    auto d = parse_derive_input(s.tokens, &e);
    ASSERT_FALSE(d.has_value());
    // The parser stops at its first error. A second message would mean that a failed attempt, such
    // as an abandoned fallback, had left its error behind.
    ASSERT_EQ(e.messages.size(), 1u);
    EXPECT_EQ(e.first_message(), c.message);
    EXPECT_EQ(range(s.spans, e.messages[0]), c.range);
  }
}

// The whole-input parsers report leftovers at the first extra token and the
// end of input at the span they were given.
TEST(ParseTest, WholeInputParsers) {
  // Stands for the place the text came from and is passed as the span for the end of input. `at`
  // uses the same value as a marker, so a case whose offending token had index 77 would be taken
  // for an end of input; the sources must stay shorter than that.
  constexpr SpanId kLiteral = 77;
  struct Case {
    // Reduces the result of each parser to success or failure, so that one table can drive all
    // five although they yield different nodes.
    std::function<bool(const TokenStream&, Error*)> parse;
    const char* src;
    const char* message;  // empty: must succeed
    std::size_t at;       // index of the offending token, or kLiteral for the end
  };
  auto ty = [&](const TokenStream& t, Error* e) { return parse_type_all(t, kLiteral, e).has_value(); };
  auto path = [&](const TokenStream& t, Error* e) { return parse_path_all(t, kLiteral, e).has_value(); };
  auto expr_path = [&](const TokenStream& t, Error* e) {
    return parse_expr_path_all(t, kLiteral, e).has_value();
  };
  auto expr = [&](const TokenStream& t, Error* e) { return parse_expr_all(t, kLiteral, e).has_value(); };
  auto preds = [&](const TokenStream& t, Error* e) {
    return parse_where_predicates_all(t, kLiteral, e).has_value();
  };
  // In `a::` the path ends after `a`, because no segment follows, so the first colon at index 1 is
  // the leftover. `a<T>` is complete as a type path, but in an expression path generic arguments
  // need `::<`, so the `<` at index 1 is left over. An empty predicate list is valid, while an
  // empty type, path or expression is not.
  const Case cases[] = {
      {ty, "Vec<u8>", "", 0},
      {ty, "Vec<u8> x", "unexpected token", 4},
      {ty, "", "unexpected end of input, expected type", kLiteral},
      {ty, "Vec<", "unexpected end of input, expected generic argument", kLiteral},
      {path, "a::b::C<T>", "", 0},
      {path, "a::", "unexpected token", 1},
      {path, "", "unexpected end of input, expected identifier", kLiteral},
      {expr_path, "a::b::<T>::c", "", 0},
      {expr_path, "<T as Tr>::f", "", 0},
      {expr_path, "a<T>", "unexpected token", 1},
      {expr, "1 + 2", "", 0},
      {expr, "a, b", "unexpected token", 1},
      {expr, "", "unexpected end of input, expected expression", kLiteral},
      {preds, "", "", 0},
      {preds, "T: A + 'a, U: B,", "", 0},
      {preds, "T A", "expected `:`", 1},
      {preds, "T: A U: B", "expected `,`", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.src);
    Source s = lex(c.src);
    Error e;
    bool ok = c.parse(s.tokens, &e);
    // An empty expected message marks a case that must succeed. The error is then read just if it
    // holds something, since first_message() is evaluated for the failure text.
    if (*c.message == '\0') {
      EXPECT_TRUE(ok) << (e.empty() ? "" : e.first_message());
      continue;
    }
    ASSERT_FALSE(ok);
    EXPECT_EQ(e.first_message(), c.message);
    ASSERT_TRUE(c.at == kLiteral || c.at < s.tokens.size());
    EXPECT_EQ(e.messages[0].start, c.at == kLiteral ? kLiteral : s.tokens[c.at].span);
    EXPECT_EQ(e.messages[0].end, e.messages[0].start);
  }
}

TEST(ParseTest, WherePredicatesAllKeepsTheirTokens) {
  Source s = lex("T: A + 'a, for<'b> &'b U: Fn(&'b u8),");
  Error e;
  auto preds = parse_where_predicates_all(s.tokens, kCallSite, &e);
  ASSERT_TRUE(preds.has_value()) << e.first_message();
  ASSERT_EQ(preds->size(), 2u);
  // More than a check of the flag: the loop below reads `seps[i]` for the last predicate too, and
  // that entry exists just because the text ends in a comma.
  EXPECT_TRUE(preds->trailing());
  TokenStream out;
  for (std::size_t i = 0; i < preds->size(); ++i) {
    to_tokens(preds->items[i], out);
    // The parser returns a bare list, so the test puts the commas back itself, with their recorded
    // spans. They are printed as not joint, because a space or the end of the text follows each
    // comma that separates predicates here.
    out.punct(',', false, preds->seps[i]);
  }
  EXPECT_TRUE(same_tokens(s.tokens, out));
}

// Hostile nesting ends in an error, not in a stack overflow.
TEST(ParseTest, DeepNestingIsRefused) {
  // Far beyond the nesting a person writes, and enough that one group of stack frames per level
  // could exhaust the stack.
  const std::size_t n = 5000;
  std::string boxes = "struct S { a: ";
  for (std::size_t i = 0; i < n; ++i) boxes += "Box<";
  boxes += "u8";
  for (std::size_t i = 0; i < n; ++i) boxes += ">";
  boxes += " }";
  std::string parens = "struct S { a: " + std::string(n, '(') + "u8" + std::string(n, ')') + " }";
  std::string refs = "struct S { a: " + std::string(n, '&') + "u8 }";
  // The three sources nest by different routes: generic arguments, parentheses and references.
  // Each route has to count its own depth, and a new recursive form of type deserves a source of
  // its own here.
  for (const std::string& src : {boxes, parens, refs}) {
    Source s = lex(src);
    Error e;
    auto d = parse_derive_input(s.tokens, &e);
    ASSERT_FALSE(d.has_value());
    EXPECT_EQ(e.first_message(), "nesting too deep");
  }
  // Expressions too deep to type are kept as tokens.
  std::string expr = "enum E { A = " + std::string(n, '-') + std::string(n, '(') + "1" +
                     std::string(n, ')') + " }";
  Source s = lex(expr);
  DeriveInput d = parse_item(s);
  ASSERT_EQ(d.variants.size(), 1u);
  // Unlike a type, an expression that is too deep does not fail the item. A discriminant can be
  // passed through as tokens, so the parser falls back to Verbatim and the round trip still holds.
  EXPECT_EQ(d.variants.items[0].discriminant->kind, ExprKind::Verbatim);
  EXPECT_TRUE(same_tokens(s.tokens, tokens_of(d)));
  // Long operator and field chains make deep trees without deep recursion.
  std::string sum = "enum E { A = 1";
  std::string fields = "enum E { A = a";
  // Each turn adds one level to the tree, though not to the parser's recursion: `1 + 1 + 1` is ((1
  // + 1) + 1), with the earlier sum as the left operand. Recursive code that later walks or
  // destroys such a tree would still go 100000 levels deep, so the chain is expected as tokens.
  for (std::size_t i = 0; i < 100000; ++i) {
    sum += " + 1";
    fields += ".b";
  }
  for (const std::string& src : {sum + " }", fields + " }"}) {
    Source chain = lex(src);
    DeriveInput c = parse_item(chain);
    ASSERT_EQ(c.variants.size(), 1u);
    EXPECT_EQ(c.variants.items[0].discriminant->kind, ExprKind::Verbatim);
    EXPECT_TRUE(same_tokens(chain.tokens, tokens_of(c)));
  }
  // A chain within the limit is typed.
  Source short_sum = lex("enum E { A = 1 + 2 + 3 + 4 }");
  EXPECT_EQ(parse_item(short_sum).variants.items[0].discriminant->kind, ExprKind::Binary);
  // Just inside the limit still parses.
  std::string ok = "struct S { a: " + std::string(60, '(') + "u8" + std::string(60, ')') + " }";
  Source s2 = lex(ok);
  // Sixty levels must pass where 5000 are refused, so lowering the limit below what this item
  // needs fails here.
  EXPECT_TRUE(same_tokens(s2.tokens, tokens_of(parse_item(s2))));
}

// Every item with one token removed either parses and prints back exactly or
// fails with an error pointing at a span of the input.
TEST(ParseTest, DamagedItemsNeverCrash) {
  const char* items[] = {
      "#[a(b)] pub struct S<'a, T: ?Sized + for<'b> Fn(&'b T) -> u8, const N: usize = 3> where "
      "T: 'a, <T as Tr>::X: Y { pub a: &'a mut [T; N], b: <T>::X, c: dyn A + 'a, d: fn(u8, ...) "
      "-> ! }",
      "enum E<T> where T: A { V(#[x] T, (u8,)), W { a: Vec<Vec<T>> } = 1 << 2, X = -(3 + 4) as "
      "u8, Y = a::<u8>::b(1)[0].c }",
      "struct S<T>(pub(in a::b) T, crate::X) where T: Tr<Item = u8, N = 3, A: B>;"};
  std::size_t parsed = 0, refused = 0;
  for (const char* src : items) {
    Source s = lex(src);
    // The undamaged item has to parse, or the refusals counted below would say nothing about the
    // removed token. This call also covers a null error pointer, which callers may pass when they
    // don't want the message.
    ASSERT_TRUE(parse_derive_input(s.tokens, nullptr).has_value()) << src;
    for (std::size_t i = 0; i < s.tokens.size(); ++i) {
      // Removing one delimiter would leave its partner without a match, and the recorded group
      // lengths would make no sense. The parser expects balanced streams, so just the other tokens
      // are removed.
      if (s.tokens[i].is_open() || s.tokens[i].is_close()) continue;
      TokenStream damaged = s.tokens;
      damaged.tokens.erase(damaged.tokens.begin() + static_cast<std::ptrdiff_t>(i));
      // Groups that were open around the removed token are now one shorter. With i = 3, an opening
      // token at j = 1 with skip 3 reaches past i (4 > 3) and drops to 2, while one at j = 0 with
      // skip 2 ended earlier and stays. Without this the parser would look for group ends in the
      // wrong place.
      for (std::size_t j = 0; j < i; ++j) {
        if (damaged[j].is_open() && j + damaged[j].skip > i) --damaged[j].skip;
      }
      Error e;
      auto d = parse_derive_input(damaged, &e);
      if (d) {
        ++parsed;
        // The damaged stream is the reference, not the original: a token that was optional, such
        // as a trailing part of a bound, must not reappear in the output.
        EXPECT_TRUE(same_tokens(damaged, tokens_of(*d))) << "without token " << i;
        continue;
      }
      ++refused;
      ASSERT_FALSE(e.messages.empty());
      for (const ErrorMessage& m : e.messages) {
        // Both ids must be usable as an index into the span table, as range() does. An error at
        // the end of input passes as well, since the call site has an entry in the table, the one
        // shown as 0:0.
        EXPECT_LT(m.start, s.spans.size());
        EXPECT_LT(m.end, s.spans.size());
        EXPECT_FALSE(m.message.empty());
      }
    }
  }
  // Both outcomes occur, so the property is checked on each side.
  EXPECT_GT(parsed, 10u);
  EXPECT_GT(refused, 10u);
}

// ---------------------------------------------------------------------------
// Nodes changed or built by code

TEST(ParseTest, ImplTypeAndWhereForms) {
  Source s = lex(
      "struct S<'a: 'b, #[x] T: Clone = u8, U, const N: usize = 3> where T: Copy { a: &'a T }");
  DeriveInput d = parse_item(s);
  TokenStream impl, type, where;
  impl_generics_to_tokens(d.generics, impl);
  type_generics_to_tokens(d.generics, type);
  where_clause_to_tokens(d.generics, where);
  // The form after `impl` keeps the bounds, but drops the defaults `= u8` and `= 3` and the
  // attribute `#[x]`, which belong to the declaration. The form after the type name keeps just the
  // names, so `const N: usize` becomes `N`.
  EXPECT_TRUE(same_shape(shape("<'a: 'b, T: Clone, U, const N: usize>"), impl));
  EXPECT_TRUE(same_shape(shape("<'a, T, U, N>"), type));
  EXPECT_TRUE(same_shape(shape("where T: Copy"), where));
  // Spans stay those of the item.
  EXPECT_EQ(impl[0].span, *d.generics.lt);
  // Token 0 is the `<` and a lifetime is printed as two tokens, so index 1 is the apostrophe of
  // `'a`.
  EXPECT_EQ(type[1].span, d.generics.params.items[0].lifetime.lifetime.apostrophe);

  Source plain = lex("struct P { a: u8 }");
  DeriveInput p = parse_item(plain);
  TokenStream none;
  // The three printers append to one stream, so a stray `<`, `>` or `where` from one of them makes
  // the check below fail.
  impl_generics_to_tokens(p.generics, none);
  type_generics_to_tokens(p.generics, none);
  where_clause_to_tokens(p.generics, none);
  EXPECT_TRUE(none.empty());
  // An empty where-clause prints nothing until it gets a predicate.
  WhereClause& w = p.generics.make_where_clause();
  EXPECT_EQ(w.where_token, kCallSite);
  where_clause_to_tokens(p.generics, none);
  EXPECT_TRUE(none.empty());
  Source pred = lex("P: Clone");
  Error e;
  auto preds = parse_where_predicates_all(pred.tokens, kCallSite, &e);
  ASSERT_TRUE(preds.has_value());
  // The first push into an empty list adds no separator and the second puts a comma before its
  // item, so the caller never handles commas itself.
  w.predicates.push(preds->items[0]);
  w.predicates.push(preds->items[0]);
  // A second call must return the clause that is already there. If it made a new one, the two
  // predicates would be lost and `w` would refer to something else.
  EXPECT_EQ(&p.generics.make_where_clause(), &w);
  where_clause_to_tokens(p.generics, none);
  EXPECT_TRUE(same_shape(shape("where P: Clone, P: Clone"), none));
}

TEST(ParseTest, AppendingKeepsSeparatorsAndSpacing) {
  // `T: A,` (trailing comma, joint to nothing) then two more predicates.
  Source s = lex("struct S<T> where T: A, { a: T }");
  DeriveInput d = parse_item(s);
  Source extra = lex("U: B");
  Error e;
  auto preds = parse_where_predicates_all(extra.tokens, kCallSite, &e);
  ASSERT_TRUE(preds.has_value());
  auto& list = d.generics.where_clause->predicates;
  list.push(preds->items[0]);
  list.push(preds->items[0]);
  // Three items and two separators: the written trailing comma now stands between the first and
  // second predicate, and just the second push had to add one. Adding a comma each time would
  // print `T: A,, U: B`.
  EXPECT_EQ(list.seps.size(), 2u);
  EXPECT_EQ(list.joint.size(), 2u);
  TokenStream out;
  where_clause_to_tokens(d.generics, out);
  EXPECT_TRUE(same_shape(shape("where T: A, U: B, U: B"), out));
  // Printed, the clause is `where T : A ,`, so the first comma is token 4; in the item the same
  // comma is token 9. Token 8 is the comma added by push, which has no source position and gets
  // the call site.
  EXPECT_EQ(out[4].span, s.tokens[9].span);  // the written comma keeps its span
  EXPECT_EQ(out[8].span, kCallSite);

  // Code that edits `seps` directly gets separators printed alone.
  Source t = lex("struct S<'a,'b,T>;");
  DeriveInput g = parse_item(t);
  EXPECT_TRUE(same_tokens(t.tokens, tokens_of(g)));
  // Leaves two items and one separator, while the list's `joint` entries still number two. The
  // spacing can no longer be matched to the separators, so the printer must not rely on it.
  g.generics.params.seps.pop_back();
  g.generics.params.items.pop_back();
  TokenStream types;
  type_generics_to_tokens(g.generics, types);
  EXPECT_TRUE(same_shape(shape("<'a, 'b>"), types));
  for (const Token& tok : types.tokens) {
    if (tok.is_punct(',')) {
      // In the source the first comma stands directly before the apostrophe of `'b`, so this shows
      // that the recorded spacing was dropped, not merely that it happened to be false.
      EXPECT_FALSE(tok.joint);
    }
  }
}

TEST(ParseTest, BuiltNodesPrintSensibly) {
  Path p;
  PathSegment a, b;
  a.ident = Ident{"a", 5};
  b.ident = Ident{"b", 6};
  p.push(a);
  p.push(b);
  EXPECT_FALSE(p.is_ident("a"));
  TokenStream out = tokens_of(p);
  // `a`, two colons and `b`. The first colon is joint and the second is not, which is how a `::`
  // is told from two separate colons; push() supplied both with the call site as span.
  ASSERT_EQ(out.size(), 4u);
  EXPECT_TRUE(out[1].is_punct(':') && out[1].joint);
  EXPECT_TRUE(out[2].is_punct(':') && !out[2].joint);
  EXPECT_EQ(out[1].span, kCallSite);
  EXPECT_EQ(out[3].span, 6u);

  Path one;
  one.push(a);
  EXPECT_TRUE(one.is_ident("a"));
  EXPECT_FALSE(one.is_ident("b"));
  one.leading_colon = Spans2{kCallSite, kCallSite};
  // is_ident() asks for a single segment with no leading `::`, since `::a` names something else
  // than `a`. The two-segment path above fails it for the other reason.
  EXPECT_FALSE(one.is_ident("a"));

  // A one-element tuple needs its comma; a lifetime's apostrophe is joint.
  Type elem;
  elem.kind = TypeKind::Path;
  elem.qpath.path.push(a);
  Type tuple;
  tuple.kind = TypeKind::Tuple;
  tuple.elems.push(elem);
  // No comma was ever pushed for the single element, so the printer has to add it; without it
  // `(a)` would read back as a parenthesized type and not as a tuple.
  EXPECT_TRUE(same_shape(shape("(a,)"), tokens_of(tuple)));
  Type ref;
  ref.kind = TypeKind::Reference;
  ref.lifetime = Lifetime{kCallSite, Ident{"x", kCallSite}};
  ref.elem = tuple;
  TokenStream r = tokens_of(ref);
  EXPECT_TRUE(same_shape(shape("&'x (a,)"), r));
  // The apostrophe must be joint to its identifier, or the two tokens would not be read as one
  // lifetime. The `&` before it is a separate operator and stays alone.
  EXPECT_TRUE(r[1].joint);
  EXPECT_FALSE(r[0].joint);

  // A qualified path built the way `Self::Assoc` is rewritten: `<S<T>>::Assoc`.
  Source st = lex("S<T>");
  Error e;
  auto self_ty = parse_type_all(st.tokens, kCallSite, &e);
  ASSERT_TRUE(self_ty.has_value());
  Type q;
  q.kind = TypeKind::Path;
  // A default QSelf has position 0 and no `as`, the same shape the parser gives `<T>::X`. It must
  // be set before its `ty` is assigned on the next line.
  q.qpath.qself = QSelf();
  q.qpath.qself->ty = *self_ty;
  PathSegment assoc;
  assoc.ident = Ident{"Assoc", kCallSite};
  // With position 0 the `::` after the closing `>` is printed from the leading colon, as
  // QualifiedSelfPosition shows for parsed types. Leaving it unset would join `>` and `Assoc` with
  // nothing between them.
  q.qpath.path.leading_colon = Spans2{kCallSite, kCallSite};
  q.qpath.path.push(assoc);
  EXPECT_TRUE(same_shape(shape("<S<T>>::Assoc"), tokens_of(q)));
}

// ---------------------------------------------------------------------------
// Corpus: every struct, enum and union of real crates parses and prints back.

TEST(ParseTest, CorpusItemsParseAndRoundTrip) {
  const std::string dir = brelk::testing::corpus_dir();
  DIR* d = opendir(dir.c_str());
  // A missing directory skips the test instead of failing it, so a run without the corpus says
  // nothing about these items. An existing directory without source files does fail, at the check
  // after the loop.
  if (d == nullptr) GTEST_SKIP() << "no corpus at " << dir;
  Vec<std::string> files;
  while (dirent* ent = readdir(d)) {
    std::string name = ent->d_name;
    // Asking for more than three characters leaves out a file named just `.rs` and keeps substr
    // from starting before the name, as it would for the entries `.` and `..`.
    if (name.size() > 3 && name.substr(name.size() - 3) == ".rs") files.push_back(name);
  }
  // Closed before the first assertion, because a failing ASSERT returns from the function and
  // would leave the directory open.
  closedir(d);
  ASSERT_FALSE(files.empty());
  std::size_t total = 0, failures = 0;
  for (const std::string& name : files) {
    std::ifstream f(dir + "/" + name);
    std::stringstream buf;
    buf << f.rdbuf();
    std::string text = buf.str();
    Source s;
    Error e;
    // Fills `s.spans` while the tokens are returned separately, so `s.tokens` stays empty here.
    // The table must belong to the same file as the tokens, which is why `s` is created anew for
    // each file.
    auto tokens = lex_file(text, s.spans, &e);
    ASSERT_TRUE(tokens.has_value()) << name << ": " << e.first_message();
    Vec<ItemRange> ranges = find_items(*tokens);
    // The corpus files hold nothing but items.
    EXPECT_FALSE(ranges.empty()) << name;
    for (const ItemRange& r : ranges) {
      // A range is a pair of token indices. The slice keeps the spans of the file, so an error in
      // an item can be looked up in `s.spans` and reported with its line in that file.
      TokenStream item = tokens->slice(r.begin, r.end);
      ++total;
      Error pe;
      auto parsed = parse_derive_input(item, &pe);
      if (!parsed) {
        const SourceRange& at = s.spans[pe.messages[0].start];
        ADD_FAILURE() << name << ":" << at.line << ":" << at.column << ": "
                      << pe.first_message() << "\n  " << show(item).substr(0, 300);
        // Both kinds of failure share this counter, and the run ends at the 21st, so one broken
        // rule doesn't flood the output with thousands of messages. The final count is then not
        // checked.
        if (++failures > 20) return;
        continue;
      }
      ::testing::AssertionResult same = same_tokens(item, tokens_of(*parsed));
      if (!same) {
        ADD_FAILURE() << name << ": round trip differs: " << same.message();
        if (++failures > 20) return;
      }
    }
  }
  // Guards the test itself: if find_items() stopped recognizing most items, the loop would pass
  // with little work done. The bound has to be adjusted if the corpus is cut down.
  EXPECT_GT(total, 2500u);
  std::cout << "[ corpus   ] " << total << " items in " << files.size() << " files\n";
}

}  // namespace
}  // namespace brelk::syntax
