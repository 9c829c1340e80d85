// How the derived type is named in type and in value position.
#include "this.h"

#include <gtest/gtest.h>

#include <memory>

#include "lib.h"
#include "syntax/lexer.h"
#include "testing/test_support.h"

namespace brelk {
namespace {

using testing::canon;
using testing::parse_container;
using testing::ParsedContainer;
using testing::spaced;

std::string str(const syntax::Path& path) { return spaced(syntax::tokens_of(path)); }

TEST(ThisType, TypeAndValueForms) {
  struct Case {
    const char* source;
    const char* type;
    const char* value;
  };
  const Case cases[] = {
      // A local container is its bare name, generic or not.
      {"struct S<T> { t: T }", "S", "S"},
      {"#[brelk(remote = \"x::Y::<u8>\")] struct L;", "x::Y<u8>", "x::Y::<u8>"},
      {"#[brelk(remote = \"x::Y<u8>\")] struct L;", "x::Y<u8>", "x::Y::<u8>"},
      {"#[brelk(remote = \"x::Y\")] struct L;", "x::Y", "x::Y"},
      // Each segment with angle brackets is adjusted on its own.
      {"#[brelk(remote = \"a::<T>::b::C<U>\")] struct L;", "a<T>::b::C<U>",
       "a::<T>::b::C::<U>"},
  };
  for (const Case& c : cases) {
    ParsedContainer p = parse_container(c.source);
    ASSERT_TRUE(p.cont);
    EXPECT_EQ(str(this_type(*p.cont)), canon(c.type)) << c.source;
    EXPECT_EQ(str(this_value(*p.cont)), canon(c.value)) << c.source;
  }
}

}  // namespace
}  // namespace brelk
