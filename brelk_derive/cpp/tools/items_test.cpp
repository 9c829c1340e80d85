/*
 * Runs `find_items` over lexed Rust text and checks the ranges it returns. Small snippets are
 * flattened to one string by `describe`, so a single comparison covers the number of items, their
 * order, names, derives and extent. Further tests check the raw token indices, input nested very
 * deeply, and real source files, where only properties that hold for any item can be asserted.
 * Indices are meaningful only against the stream that was searched, so each test keeps that stream
 * beside its items.
 */
#include "tools/items.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "syntax/lexer.h"
#include "syntax/print.h"
#include "testing/test_support.h"

namespace brelk::syntax {
namespace {

using testing::corpus_files;
using testing::lex;

// Each item as `name[derive,...]`, and its text.
std::string describe(const TokenStream& ts, const Vec<ItemRange>& items) {
  std::string out;
  for (const ItemRange& item : items) {
    // An item adds at least its brackets, so `out` is empty only before the first one; no items
    // give an empty string.
    if (!out.empty()) out += " | ";
    out += item.name + "[";
    for (std::size_t k = 0; k < item.derives.size(); ++k) out += (k ? "," : "") + item.derives[k].path;
    out += "] " + to_string(ts.slice(item.begin, item.end));
  }
  return out;
}

TEST(FindItems, TrickySnippets) {
  struct Case {
    const char* src;
    const char* expected;
  };
  // The snippets pair real items with lookalikes: `union` as a plain identifier, `r#struct`, macro
  // bodies, and a derive inside `cfg_attr`, which stays in the item's text but adds nothing to the
  // list in brackets. An empty expectation means that nothing may be found.
  const Case cases[] = {
      {"#[derive(Serialize)] pub struct A { x: u8 } fn f() {}",
       "A[Serialize] # [ derive ( Serialize ) ] pub struct A { x : u8 }"},
      {"mod m { #[derive(a::B, C,)] pub(crate) enum E { X } }",
       "E[a::B,C] # [ derive ( a :: B , C , ) ] pub ( crate ) enum E { X }"},
      {"fn f() { let x = 1; struct L; }", "L[] struct L ;"},
      {"impl Trait for S { fn g() { union U { a: u8 } } }", "U[] union U { a : u8 }"},
      {"let union = 1; union(x); union::f(); union.0; union U<T> where T: Copy { a: T }",
       "U[] union U < T > where T : Copy { a : T }"},
      {"m! { struct X; } macro_rules! mm { () => { struct Y; } } a::vec![struct Z;]", ""},
      {"if !x { struct Z; } while !(y) {}", "Z[] struct Z ;"},
      {"struct T<F: Fn() -> u8>(F) where F: Copy; struct N;",
       "T[] struct T < F : Fn () -> u8 > ( F ) where F : Copy ; | N[] struct N ;"},
      {"struct G<const N: usize = { 3 }> { a: [u8; N] }",
       "G[] struct G < const N : usize = { 3 } > { a : [ u8 ; N ] }"},
      {"enum E { A = { struct In; 1 } }",
       "E[] enum E { A = { struct In ; 1 } } | In[] struct In ;"},
      {"/// doc\n#[derive(X)]\n#[derive(Y)] struct D;",
       "D[X,Y] # [ doc = \" doc\" ] # [ derive ( X ) ] # [ derive ( Y ) ] struct D ;"},
      {"let r#struct = 1; #[cfg_attr(x, derive(A))] struct C;",
       "C[] # [ cfg_attr ( x , derive ( A ) ) ] struct C ;"},
      {"#![allow(x)] struct S;", "S[] struct S ;"},
      {"#[a] fn f() {} struct After;", "After[] struct After ;"},
      {"struct r#Raw;", "r#Raw[] struct r#Raw ;"},
      // A group in a derive path adds its contents, not its delimiters.
      {"#[derive(a(b, c), D)] struct P;", "P[ab,c,D] # [ derive ( a ( b , c ) , D ) ] struct P ;"},
      // Not complete: no item.
      {"struct Open<T>", ""},
  };
  for (const auto& c : cases) {
    TokenStream ts = lex(c.src);
    // EXPECT lets the remaining cases run after a mismatch, and the source names the one that
    // failed.
    EXPECT_EQ(describe(ts, find_items(ts)), c.expected) << c.src;
  }
}

TEST(FindItems, RangesAndDerivePositions) {
  TokenStream ts = lex("#[derive(Clone, a::Serialize)] #[x] struct S; enum E {}");
  Vec<ItemRange> items = find_items(ts);
  // ASSERT ends the test here on a wrong count, before the indexing below could run past the end.
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].begin, 0u);
  EXPECT_TRUE(ts[items[0].keyword].is_ident("struct"));
  EXPECT_TRUE(ts[items[0].end - 1].is_punct(';'));
  // `#[x]` belongs to the item but is not a derive, so one range is expected for two attributes.
  ASSERT_EQ(items[0].derive_attributes.size(), 1u);
  EXPECT_EQ(to_string(ts.slice(items[0].derive_attributes[0].first, items[0].derive_attributes[0].second)),
            "# [ derive ( Clone , a :: Serialize ) ]");
  ASSERT_EQ(items[0].derives.size(), 2u);
  // The range covers four tokens, as `::` is two puncts; printing them puts blanks around it,
  // unlike the stored `path`.
  EXPECT_EQ(to_string(ts.slice(items[0].derives[1].begin, items[0].derives[1].end)), "a :: Serialize");
  // The enum's `}` is the last token, so its exclusive end equals the stream size.
  EXPECT_EQ(items[1].end, ts.size());
}

TEST(FindItems, DeepNestingDoesNotExhaustTheStack) {
  // A search that recursed once per group would need 200000 nested calls here.
  const std::size_t depth = 200000;
  std::string src(depth, '(');
  src += "struct Deep;";
  src += std::string(depth, ')');
  TokenStream ts = lex(src);
  Vec<ItemRange> items = find_items(ts);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].name, "Deep");
  // Each `(` is one token at indices 0 to 199999, which puts `struct` at index 200000.
  EXPECT_EQ(items[0].keyword, depth);
}

TEST(FindItems, Corpus) {
  Vec<std::string> files = corpus_files();
  if (files.empty()) GTEST_SKIP() << "no corpus found";
  std::size_t total = 0, derived = 0;
  for (const auto& path : files) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buf;
    buf << in.rdbuf();
    SpanTable spans;
    Opt<TokenStream> ts = lex_file(buf.str(), spans, nullptr);
    ASSERT_TRUE(ts.has_value()) << path;
    for (const ItemRange& item : find_items(*ts)) {
      ++total;
      // The bool adds 1 for an item with at least one derive, however many it lists.
      derived += !item.derives.empty();
      // Every range is a whole item: it ends at `;` or at the body's `}`.
      const Token& last = (*ts)[item.end - 1];
      EXPECT_TRUE(last.is_punct(';') || last.is_close()) << path << " " << item.name;
      EXPECT_LE(item.begin, item.keyword);
      EXPECT_LT(item.keyword, item.end);
    }
  }
  std::cout << "corpus: " << files.size() << " files, " << total << " items, " << derived
            << " with derives\n";
  // Without items the checks in the loop would never run and the test would pass emptily; this
  // demands more than one item per file on average.
  EXPECT_GT(total, files.size());
}

}  // namespace
}  // namespace brelk::syntax
