// Keyword comparison with identifiers and paths.
#include "internals/symbol.h"

#include <gtest/gtest.h>

#include <sstream>

namespace brelk::internals {
namespace {

// Checks that a keyword matches only a path made of that one plain identifier, and that it prints
// as its own text. `path_of` builds paths without arguments or a leading `::`, and the tests add
// these afterwards.
syntax::Path path_of(std::initializer_list<const char*> segments) {
  syntax::Path p;
  for (const char* s : segments) {
    syntax::PathSegment seg;
    seg.ident = syntax::Ident{s, 0};
    p.push(std::move(seg));
  }
  return p;
}

TEST(Symbol, EqualsOnlyASingleBareIdentifier) {
  EXPECT_TRUE(path_of({"rename"}) == kRename);
  // A shared prefix is not enough: `rename` and `rename_all` differ in length.
  EXPECT_FALSE(path_of({"rename"}) == kRenameAll);
  EXPECT_FALSE(path_of({"brelk", "rename"}) == kRename);
  EXPECT_FALSE(path_of({"rename", "x"}) == kRename);

  syntax::Path leading = path_of({"rename"});
  leading.leading_colon = syntax::Spans2{0, 0};
  EXPECT_FALSE(leading == kRename);

  syntax::Path with_args = path_of({"rename"});
  // Setting the kind alone is enough to reject the path, even though its argument list is still
  // empty.
  with_args.segments[0].args_kind = syntax::PathArgsKind::AngleBracketed;
  EXPECT_FALSE(with_args == kRename);
  EXPECT_TRUE(with_args != kRename);

  EXPECT_TRUE((syntax::Ident{"crate", 0}) == kCrate);
  EXPECT_FALSE((syntax::Ident{"r#crate", 0}) == kCrate);
}

TEST(Symbol, DisplaysAsItsText) {
  std::ostringstream os;
  os << kSkipSerializingIf;
  EXPECT_EQ(os.str(), "skip_serializing_if");
  EXPECT_EQ(kTryFrom.str(), "try_from");
}

}  // namespace
}  // namespace brelk::internals
