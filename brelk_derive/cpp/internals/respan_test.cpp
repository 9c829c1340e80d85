// respan, respan_token and ungroup.
#include "internals/respan.h"

#include <gtest/gtest.h>

#include "syntax/lexer.h"
#include "syntax/parse.h"
#include "testing/test_support.h"

namespace brelk::internals {
namespace {

using syntax::Delimiter;
using syntax::TokenStream;

using testing::lex_spans;

// Checks that respanning changes the span of every token and nothing else, for a whole stream and
// for a single token tree, and that `ungroup` returns the inner type by reference. The stream
// tests lex a short source with nested groups and compare the copy with the input. The `ungroup`
// tests build their types by hand, because they need invisible groups.
TEST(Respan, EveryTokenAndBothDelimitersGetTheSpan) {
  syntax::SpanTable spans;
  const TokenStream in = lex_spans("a::<'b>(c, [d {e}]) 1u8 \"s\" z;", spans);
  const TokenStream out = respan(in, 99);
  // The sizes must match before the loop reads `out[i]` at the input's indices.
  ASSERT_EQ(out.size(), in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    EXPECT_EQ(out[i].span, 99u) << i;
    // Everything but the span is kept: kind, text, spacing, group structure.
    EXPECT_EQ(out[i].kind, in[i].kind);
    EXPECT_EQ(out[i].text, in[i].text);
    EXPECT_EQ(out[i].ch, in[i].ch);
    EXPECT_EQ(out[i].joint, in[i].joint);
    EXPECT_EQ(out[i].delim, in[i].delim);
    EXPECT_EQ(out[i].skip, in[i].skip);
  }
  EXPECT_TRUE(respan(TokenStream{}, 5).empty());
}

TEST(RespanToken, CopiesOneTreeAndReturnsTheIndexAfterIt) {
  syntax::SpanTable spans;
  const TokenStream in = lex_spans("(x y) z;", spans);
  TokenStream out;
  // Index 0 is an opening parenthesis, so the whole group is taken as one tree and the next tree
  // starts at index 4, at `z`.
  const std::size_t next = respan_token(in, 0, 7, out);
  ASSERT_EQ(next, 4u);  // `(`, `x`, `y`, `)`
  ASSERT_EQ(out.size(), 4u);
  EXPECT_TRUE(out[0].is_open(Delimiter::Parenthesis));
  EXPECT_TRUE(out[3].is_close());
  for (const auto& t : out.tokens) EXPECT_EQ(t.span, 7u);
  // The token after the group is untouched by the first call.
  EXPECT_EQ(respan_token(in, next, 8, out), next + 1);
  EXPECT_EQ(out.tokens.back().text, "z");
  EXPECT_EQ(out.size(), 5u);  // `;` is not copied
  EXPECT_EQ(out.tokens.back().span, 8u);

  // This overload takes the token by value and returns the changed copy.
  syntax::Token single = respan_token(syntax::Token::ident("q", 3), 11);
  EXPECT_EQ(single.span, 11u);
  EXPECT_EQ(single.text, "q");
}

syntax::Type slice_of_u8() {
  syntax::Type u8;
  u8.kind = syntax::TypeKind::Path;
  syntax::PathSegment seg;
  seg.ident = {"u8", 1};
  u8.qpath.path.push(seg);
  syntax::Type slice;
  slice.kind = syntax::TypeKind::Slice;
  slice.elem = u8;
  return slice;
}

syntax::Type group_around(syntax::Type inner) {
  syntax::Type g;
  g.kind = syntax::TypeKind::Group;
  g.elem = std::move(inner);
  return g;
}

TEST(Ungroup, LooksThroughNestedInvisibleGroupsOnly) {
  const syntax::Type plain = slice_of_u8();
  // Addresses are compared to show that the very same object comes back, not an equal copy.
  EXPECT_EQ(&ungroup(plain), &plain);

  const syntax::Type nested = group_around(group_around(slice_of_u8()));
  const syntax::Type& inner = ungroup(nested);
  EXPECT_EQ(inner.kind, syntax::TypeKind::Slice);
  // Two groups are peeled off, so the result is the object two `elem` steps below `nested`, which
  // must outlive the reference.
  EXPECT_EQ(&inner, nested.elem->elem.get());

  // A parenthesised type is not an invisible group.
  syntax::Type paren;
  paren.kind = syntax::TypeKind::Paren;
  paren.elem = slice_of_u8();
  EXPECT_EQ(&ungroup(paren), &paren);
}

}  // namespace
}  // namespace brelk::internals
