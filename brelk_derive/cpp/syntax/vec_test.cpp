// Tests of Vec: element lifetimes, growth, aliasing and the editing members.
#include "syntax/vec.h"

#include <gtest/gtest.h>

#include <string>

namespace brelk {
namespace {

// Counts live instances so that a missed or doubled destructor shows up.
struct Tracked {
  // Shared by the whole binary and never reset, so a test that leaks an instance also breaks the
  // absolute counts in later ones.
  static int live;
  std::string text;
  Tracked(std::string t = "") : text(std::move(t)) { ++live; }  // NOLINT
  Tracked(const Tracked& o) : text(o.text) { ++live; }
  // The source still counts until its own destructor runs. The std::string member also keeps
  // Tracked off the memcpy and realloc paths, so growth moves and destroys elements one by one.
  Tracked(Tracked&& o) noexcept : text(std::move(o.text)) { ++live; }
  // Assignment leaves `live` alone, since both objects exist before and after it.
  Tracked& operator=(const Tracked&) = default;
  Tracked& operator=(Tracked&&) noexcept = default;
  ~Tracked() { --live; }
  bool operator==(const Tracked& o) const { return text == o.text; }
};
int Tracked::live = 0;

std::string join(const Vec<Tracked>& v) {
  std::string out;
  // Shows an empty text as "_", so default-made elements stay visible in the result.
  for (const Tracked& t : v) out += t.text.empty() ? "_" : t.text;
  return out;
}

Vec<Tracked> letters(const char* s) {
  Vec<Tracked> v;
  for (; *s; ++s) v.push_back(Tracked(std::string(1, *s)));
  return v;
}

TEST(Vec, EveryElementIsDestroyedOnceThroughGrowthCopiesAndMoves) {
  {
    Vec<Tracked> v;
    for (int i = 0; i < 100; ++i) v.emplace_back(std::to_string(i));
    EXPECT_EQ(Tracked::live, 100);
    Vec<Tracked> copy = v;
    EXPECT_EQ(Tracked::live, 200);
    Vec<Tracked> moved = std::move(copy);
    EXPECT_EQ(Tracked::live, 200);
    EXPECT_TRUE(copy.empty());  // NOLINT: a moved-from Vec is empty
    copy = v;                   // assigning over an emptied one
    // Live goes from 300 to 202 here: the move assignment destroys the 100 old elements before
    // taking over the two new ones.
    moved = letters("ab");      // assigning over a full one
    EXPECT_EQ(Tracked::live, 202);
    v.clear();
    EXPECT_EQ(Tracked::live, 102);
    EXPECT_EQ(moved[1].text, "b");
    EXPECT_EQ(copy[99].text, "99");
  }
  EXPECT_EQ(Tracked::live, 0);
}

TEST(Vec, PushingAnElementOfItselfAtFullCapacity) {
  Vec<Tracked> v = letters("abcd");
  while (v.size() < v.capacity()) v.push_back(Tracked("x"));
  std::size_t full = v.size();
  v.push_back(v[0]);  // the reference dies when the storage grows
  // The growth just above left room, so this copies the last element, itself a copy of "a",
  // without reallocating.
  v.emplace_back(v.back());
  ASSERT_EQ(v.size(), full + 2);
  EXPECT_EQ(v[full].text, "a");
  EXPECT_EQ(v[full + 1].text, "a");
}

TEST(Vec, InsertAndEraseKeepOrder) {
  struct Case {
    const char* start;
    int op;  // 0 insert one, 1 insert range, 2 erase one, 3 erase range
    std::size_t at;
    const char* want;
  };
  // Inserting appends first and then rotates by three reversals: "abc" with X at 1 goes "abcX",
  // "acbX", "aXbc".
  const Case cases[] = {
      {"abc", 0, 0, "Xabc"}, {"abc", 0, 1, "aXbc"}, {"abc", 0, 3, "abcX"}, {"", 0, 0, "X"},
      {"abc", 1, 0, "XYZabc"}, {"abc", 1, 2, "abXYZc"}, {"abc", 1, 3, "abcXYZ"},
      {"abcd", 2, 0, "bcd"}, {"abcd", 2, 3, "abc"}, {"abcd", 3, 1, "ad"}, {"abcd", 3, 0, "cd"},
  };
  for (const Case& c : cases) {
    Vec<Tracked> v = letters(c.start);
    Vec<Tracked> xyz = letters("XYZ");
    switch (c.op) {
      case 0: EXPECT_EQ(v.insert(v.begin() + c.at, Tracked("X"))->text, "X"); break;
      case 1: EXPECT_EQ(v.insert(v.begin() + c.at, xyz.begin(), xyz.end())->text, "X"); break;
      case 2: v.erase(v.begin() + c.at); break;
      // Op 3 removes two elements: "abcd" at 1 gives "ad".
      default: v.erase(v.begin() + c.at, v.begin() + c.at + 2); break;
    }
    EXPECT_EQ(join(v), c.want) << c.start << " op " << c.op << " at " << c.at;
  }
  EXPECT_EQ(Tracked::live, 0);
}

TEST(Vec, InsertingACopyOfOwnElement) {
  Vec<Tracked> v = letters("abc");
  // The lvalue overload copies the element before anything shifts, so rotating the storage cannot
  // change what is inserted.
  v.insert(v.begin(), v[2]);
  EXPECT_EQ(join(v), "cabc");
}

TEST(Vec, SizingMembers) {
  Vec<Tracked> v(3);
  EXPECT_EQ(join(v), "___");
  v.resize(5);
  v[4].text = "e";
  EXPECT_EQ(join(v), "____e");
  v.resize(1);
  EXPECT_EQ(v.size(), 1u);
  EXPECT_EQ(Tracked::live, 1);
  // Two ints select the count-and-value constructor only because the iterator template is disabled
  // for integral types.
  Vec<int> n(4, 7);
  EXPECT_EQ(n, (Vec<int>{7, 7, 7, 7}));
  // The source survives because clear on plain data only zeroes the count; the three ints then fit
  // in the existing capacity and memmove copes with the overlap.
  n.assign(n.begin() + 1, n.end());
  EXPECT_EQ(n, (Vec<int>{7, 7, 7}));
  n.pop_back();
  EXPECT_NE(n, (Vec<int>{7, 7, 7}));
  v.clear();
}

TEST(Vec, ReservingALittleMoreEachTimeStillGrowsGeometrically) {
  Vec<int> v;
  std::size_t grows = 0;
  std::size_t cap = 0;
  for (int i = 0; i < 1000; ++i) {
    v.reserve(v.size() + 1);
    v.push_back(i);
    if (v.capacity() != cap) {
      ++grows;
      cap = v.capacity();
    }
  }
  // Doubling gives capacities 1, 2, 4 and so on up to 1024, which is eleven changes.
  EXPECT_LE(grows, 11u);
  Vec<int> exact;
  // From zero capacity the doubled value is zero too, so the request is taken exactly.
  exact.reserve(7);
  EXPECT_EQ(exact.capacity(), 7u);
}

TEST(Vec, AtChecksItsIndex) {
  Vec<int> v{1, 2};
  EXPECT_EQ(v.at(1), 2);
  // Index 2 equals the size, the first one out of range.
  EXPECT_THROW(v.at(2), std::out_of_range);
  const Vec<int>& c = v;
  EXPECT_THROW(c.at(5), std::out_of_range);
}

// Plain-data elements take the memcpy/realloc paths: the same edits, with
// empty vectors, empty ranges and ranges inside the vector itself.
TEST(Vec, PlainDataEditsMatchTheGeneralPath) {
  Vec<int> empty;
  // All pointers are null here; the zero-length return comes before memmove and memcpy, and
  // nothing is allocated.
  empty.insert(empty.begin(), empty.begin(), empty.end());
  empty.insert(empty.end(), empty.begin(), empty.end());
  EXPECT_TRUE(empty.empty());
  EXPECT_EQ(empty.data(), nullptr);

  Vec<int> v{3, 4};
  const int front[] = {1, 2};
  v.insert(v.begin(), front, front + 2);
  EXPECT_EQ(v, (Vec<int>{1, 2, 3, 4}));
  v.insert(v.begin() + 2, 9);
  v.insert(v.end(), 5);
  EXPECT_EQ(v, (Vec<int>{1, 2, 9, 3, 4, 5}));
  // A range of its own elements, appended while the storage grows.
  v.insert(v.end(), v.begin(), v.begin() + 3);
  EXPECT_EQ(v, (Vec<int>{1, 2, 9, 3, 4, 5, 1, 2, 9}));
  // The source {2, 9} lies behind the insertion point, so shifting the tail first would overwrite
  // or move it. Own ranges are therefore appended and rotated into place.
  v.insert(v.begin() + 1, v.begin() + 7, v.end());
  EXPECT_EQ(v, (Vec<int>{1, 2, 9, 2, 9, 3, 4, 5, 1, 2, 9}));
  Vec<int> copy = v;
  for (int i = 0; i < 1000; ++i) copy.push_back(i);
  EXPECT_EQ(copy.size(), 1011u);
  EXPECT_EQ(copy[10], 9);
  EXPECT_EQ(copy[1010], 999);
  copy.clear();
  EXPECT_TRUE(copy.empty());
  // Clearing kept the buffer, so this writes into slot 0 without allocating.
  copy.push_back(7);
  EXPECT_EQ(copy, (Vec<int>{7}));
}

}  // namespace
}  // namespace brelk
