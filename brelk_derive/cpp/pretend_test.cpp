// Pretend-used statements of remote containers.
#include "pretend.h"

#include <gtest/gtest.h>

#include <memory>

#include "lib.h"
#include "syntax/lexer.h"
#include "syntax/print.h"
#include "testing/test_support.h"

namespace brelk {
namespace {

using testing::canon;
using testing::parse_container;
using testing::ParsedContainer;
using testing::spaced;

// Compares the complete output for each container, so an extra, missing or reordered statement
// fails the case.
TEST(PretendUsed, StatementsPerContainerKind) {
  struct Case {
    const char* source;
    // An empty string means that no statement at all is expected.
    const char* expected;
  };
  // The enum `G` covers the four variant shapes at once. Its bound `Clone` must vanish from
  // `&G<T>`. `U` has no arm in the first match but still gets its own statement, with `::<T>`
  // after the variant name. `N` shows the one-element tuple pattern `(__v0,)`, and `P` shows that
  // numbering starts again at `__v0`.
  const Case cases[] = {
      {"#[brelk(remote = \"r::U\")] struct U;", ""},
      {"#[brelk(remote = \"r::S\")] struct S { a: u8, b: u8 }",
       "match _brelk::__private229::None::<&S> {"
       "  _brelk::__private229::Some(S { a: __v0, b: __v1 }) => {}"
       "  _ => {}"
       "}"},
      {"#[brelk(remote = \"r::T\")] #[repr(packed)] struct T(u8, u16);",
       "match _brelk::__private229::None::<&T> {"
       "  _brelk::__private229::Some(__v @ T { 0: _, 1: _ }) => {"
       "    let _ = _brelk::__private229::ptr::addr_of!(__v.0);"
       "    let _ = _brelk::__private229::ptr::addr_of!(__v.1);"
       "  }"
       "  _ => {}"
       "}"},
      // Only unit variants: a field statement with the catch-all arm alone,
      // then one statement per variant.
      {"#[brelk(remote = \"r::E\")] enum E { A, B }",
       "match _brelk::__private229::None::<&E> { _ => {} }"
       "match _brelk::__private229::None {"
       "  _brelk::__private229::Some(()) => { let _ = E::A; }"
       "  _ => {}"
       "}"
       "match _brelk::__private229::None {"
       "  _brelk::__private229::Some(()) => { let _ = E::B; }"
       "  _ => {}"
       "}"},
      {"#[brelk(remote = \"r::G\")] enum G<T: Clone> { N(T), P(T, u8), S { x: T }, U }",
       "match _brelk::__private229::None::<&G<T>> {"
       "  _brelk::__private229::Some(G::N { 0: __v0 }) => {}"
       "  _brelk::__private229::Some(G::P { 0: __v0, 1: __v1 }) => {}"
       "  _brelk::__private229::Some(G::S { x: __v0 }) => {}"
       "  _ => {}"
       "}"
       "match _brelk::__private229::None {"
       "  _brelk::__private229::Some((__v0,)) => { let _ = G::N::<T>(__v0); }"
       "  _ => {}"
       "}"
       "match _brelk::__private229::None {"
       "  _brelk::__private229::Some((__v0, __v1,)) => { let _ = G::P::<T>(__v0, __v1); }"
       "  _ => {}"
       "}"
       "match _brelk::__private229::None {"
       "  _brelk::__private229::Some((__v0,)) => { let _ = G::S::<T> { x: __v0 }; }"
       "  _ => {}"
       "}"
       "match _brelk::__private229::None {"
       "  _brelk::__private229::Some(()) => { let _ = G::U::<T>; }"
       "  _ => {}"
       "}"},
  };
  for (const Case& c : cases) {
    ParsedContainer p = parse_container(c.source);
    // Stops the test before the container is dereferenced if the source did not yield one.
    ASSERT_TRUE(p.cont);
    // The packed flag comes from the parsed attributes, so the `#[repr(packed)]` in the source is
    // what selects the `addr_of!` form. The expected text goes through `canon`, which lets the
    // literals above be laid out for reading.
    EXPECT_EQ(spaced(pretend_used(*p.cont, p.cont->attrs.is_packed())), canon(c.expected))
        << c.source;
  }
}

}  // namespace
}  // namespace brelk
