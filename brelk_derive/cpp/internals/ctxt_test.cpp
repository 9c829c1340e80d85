/*
 * Follows the error collector from recording through the single `check` to destruction. Most tests
 * record errors with known span numbers, take the combined error out with `check`, and compare
 * texts and spans. A collector has to be checked exactly once before its scope ends; the tests
 * that break this rule on purpose expect an `InternalPanic`.
 */
#include "internals/ctxt.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "syntax/lexer.h"
#include "testing/test_support.h"

namespace brelk::internals {
namespace {

// Spans 1, 2, ... in token order, so tests can tell tokens apart.
using testing::numbered;

TEST(Ctxt, NothingRecordedChecksClean) {
  Ctxt cx;
  EXPECT_FALSE(cx.check().has_value());
  // The emptied collector is dropped silently at the end of the scope.
}

TEST(Ctxt, KeepsRecordingOrderAndSpans) {
  Ctxt cx;
  cx.error_spanned_by(numbered("a b c"), "first");  // spans 1..3
  syntax::Error parsed;
  parsed.push(10, 11, "second");
  // Two messages in one parser error show that combining appends each of them with its own span,
  // between the errors recorded before and after.
  parsed.push(12, 12, "third");
  cx.parser_error(parsed);
  cx.error_at(20, 21, "fourth");
  // An empty stream has no first or last token, so the expected span is the call site.
  cx.error_spanned_by(syntax::TokenStream(), "at the call site");
  Opt<syntax::Error> error = cx.check();
  ASSERT_TRUE(error);
  struct Expect {
    syntax::SpanId start, end;
    const char* message;
  };
  const Expect expected[] = {
      {1, 3, "first"}, {10, 11, "second"}, {12, 12, "third"}, {20, 21, "fourth"},
      {syntax::kCallSite, syntax::kCallSite, "at the call site"},
  };
  // Fatal, so that the loop never indexes past a shorter list.
  ASSERT_EQ(error->messages.size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(error->messages[i].start, expected[i].start) << i;
    EXPECT_EQ(error->messages[i].end, expected[i].end) << i;
    EXPECT_EQ(error->messages[i].message, expected[i].message) << i;
  }
}

TEST(Ctxt, WholeFieldSpansFromFirstAttributeToEndOfType) {
  syntax::TokenStream tokens = numbered("struct S { #[brelk(skip)] pub x: Vec<u8>, y: u8 }");
  syntax::Error error;
  auto item = syntax::parse_derive_input(tokens, &error);
  ASSERT_TRUE(item);
  Ctxt cx;
  cx.error_spanned_by_node(item->fields.fields.items.at(0), "bad field");
  auto result = cx.check();
  ASSERT_TRUE(result);
  ASSERT_EQ(result->messages.size(), 1u);
  // `#` is token 4 (struct S { #); the closing `>` of `Vec<u8>` is span 15.
  EXPECT_EQ(result->messages[0].start, 4u);
  // A bracketed group takes one number: `[...]` is 5, `(...)` 7, `skip` 8, `pub` 9, `x` 10, the
  // colon 11, `Vec` 12, `<` 13, `u8` 14 and `>` 15.
  EXPECT_EQ(result->messages[0].end, 15u);
}

TEST(Ctxt, ForgettingToCheckPanics) {
  auto forget = [](bool record) {
    Ctxt cx;
    if (record) cx.error_at(1, 1, "lost");
  };
  // The panic depends on the missing `check` call alone, so it is expected even when nothing was
  // recorded.
  for (bool record : {false, true}) {
    try {
      forget(record);
      ADD_FAILURE() << "no panic, record=" << record;
    } catch (const syntax::InternalPanic& p) {
      EXPECT_STREQ(p.what(), "forgot to check for errors");
    }
  }
}

TEST(Ctxt, SilentWhileAnotherErrorUnwinds) {
  // Throwing from the destructor here would terminate the process.
  try {
    Ctxt cx;
    cx.error_at(1, 1, "pending");
    throw std::runtime_error("first");
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "first");
  }
}

TEST(Ctxt, RecordingAfterCheckIsAnInternalError) {
  Ctxt cx;
  // Even a successful check uses the collector up, which is why each later call panics.
  ASSERT_FALSE(cx.check());
  EXPECT_THROW(cx.error_at(1, 1, "late"), syntax::InternalPanic);
  EXPECT_THROW(cx.parser_error(syntax::Error(1, 1, "late")), syntax::InternalPanic);
  EXPECT_THROW(cx.check(), syntax::InternalPanic);
}

}  // namespace
}  // namespace brelk::internals
