// Tests of Opt: every transition between empty and full, and its helpers.
#include "syntax/opt.h"

#include <gtest/gtest.h>

#include <string>

namespace brelk {
namespace {

// Counts its own live instances, so a test can see whether Opt builds and destroys the held value
// as often as it should. Every constructor adds one and the destructor takes one; the assignments
// leave the count alone, since they neither begin nor end a lifetime.
struct Tracked {
  static int live;
  std::string text;
  Tracked(std::string t) : text(std::move(t)) { ++live; }  // NOLINT
  Tracked(const Tracked& o) : text(o.text) { ++live; }
  Tracked(Tracked&& o) noexcept : text(std::move(o.text)) { ++live; }
  Tracked& operator=(const Tracked&) = default;
  Tracked& operator=(Tracked&&) noexcept = default;
  ~Tracked() { --live; }
};
int Tracked::live = 0;

TEST(Opt, AssignmentBetweenEmptyAndFull) {
  {
    Opt<Tracked> a;
    Opt<Tracked> b = Tracked("b");
    EXPECT_FALSE(a.has_value());
    EXPECT_EQ(Tracked::live, 1);
    a = b;  // empty <- full
    EXPECT_EQ(a->text, "b");
    EXPECT_EQ(Tracked::live, 2);
    b = Tracked("c");  // full <- value
    // Line order matters: b was refilled just before, so both sides are full and the count stays
    // at 2, with b holding a moved-from value.
    a = std::move(b);  // full <- full
    EXPECT_EQ(a->text, "c");
    EXPECT_EQ(Tracked::live, 2);
    b = nullopt;  // full <- none
    EXPECT_EQ(Tracked::live, 1);
    a = b;  // full <- empty
    EXPECT_FALSE(a);
    EXPECT_EQ(Tracked::live, 0);
    a.emplace("d");
    a.emplace("e");  // replaces
    EXPECT_EQ(a->text, "e");
    EXPECT_EQ(Tracked::live, 1);
    // Builds a value in c but does not empty a, so two instances live until the block ends; the
    // check after it must then see 0.
    Opt<Tracked> c = std::move(a);
    EXPECT_TRUE(a.has_value());  // NOLINT: moved-from keeps its (moved) value
    EXPECT_EQ(c->text, "e");
  }
  EXPECT_EQ(Tracked::live, 0);
}

TEST(Opt, ValueOrAndValue) {
  Opt<std::string> none;
  Opt<std::string> some = std::string("x");
  EXPECT_EQ(none.value_or("fallback"), "fallback");
  EXPECT_EQ(some.value_or("fallback"), "x");
  EXPECT_EQ(some.value(), "x");
  EXPECT_THROW(none.value(), std::logic_error);
  EXPECT_EQ(std::move(some).value_or("y"), "x");
}

TEST(Opt, Comparisons) {
  Opt<int> none;
  Opt<int> one = 1;
  EXPECT_TRUE(none == nullopt);
  EXPECT_TRUE(nullopt == none);
  EXPECT_TRUE(one != nullopt);
  EXPECT_TRUE(one == 1);
  EXPECT_TRUE(1 == one);
  EXPECT_TRUE(one != 2);
  EXPECT_TRUE(none != 1);
  EXPECT_TRUE(none == Opt<int>());
  EXPECT_FALSE(none == one);
  EXPECT_TRUE(one == Opt<int>(1));
}

}  // namespace
}  // namespace brelk
