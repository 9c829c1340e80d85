// The Serialize driver up to its checks: the precondition and the error path.
#include "ser/ser.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "syntax/lexer.h"
#include "syntax/parse.h"
#include "syntax/print.h"
#include "syntax/vec.h"
#include "testing/test_support.h"

namespace brelk::ser {
namespace {

using Outcome = testing::DeriveOutcome;
using testing::Messages;
using testing::with_item;

// Binds the shared test driver to the Serialize expansion, so the tests below pass only source
// text.
Outcome run(const std::string& text) { return testing::run_derive(text, expand_derive_serialize); }

struct Case {
  const char* source;
  Messages messages;  // "<item>" stands for the whole source; empty means success
};

class SerializePrecondition : public ::testing::TestWithParam<Case> {};

// Both directions are checked: the messages must equal the expected ones, and `ok` must agree with
// whether any were expected. `enum E { A, B(u8) }` expects none, so it fails if the derive reports
// an error or if `ok` is false.
TEST_P(SerializePrecondition, Messages) {
  const Case& c = GetParam();
  Outcome r = run(c.source);
  Messages expected = with_item(c.messages, c.source);
  EXPECT_EQ(r.messages, expected) << c.source;
  EXPECT_EQ(r.ok, expected.empty()) << c.source;
  if (!r.ok) {
    EXPECT_EQ(r.output, "") << "no output for an item with errors";
  }
}

// Two cases expect two messages each. They pin down that an attribute error found early does not
// stop the later check of the item: the union case reports the unknown `typo` and the unsupported
// union together.
INSTANTIATE_TEST_SUITE_P(
    Cases, SerializePrecondition,
    ::testing::Values(Case{"#[brelk(field_identifier)] enum F { A, B }",
                           {{"<item>", "field identifiers cannot be serialized"}}},
                      Case{"#[brelk(variant_identifier)] enum V { A, B }",
                           {{"<item>", "variant identifiers cannot be serialized"}}},
                      Case{"enum E { A, B(u8) }", {}},
                      // The front end's findings come first, then the precondition's.
                      Case{"#[brelk(field_identifier)] enum F { A(u8, u8) }",
                           {{"A(u8, u8)",
                             "#[brelk(field_identifier)] may only contain unit variants"},
                            {"<item>", "field identifiers cannot be serialized"}}},
                      Case{"#[brelk(typo)] union U { a: u8 }",
                           {{"typo", "unknown brelk container attribute `typo`"},
                            {"<item>", "Brelk does not support derive for unions"}}}));

TEST(ExpandDeriveSerialize, SuccessUsesTheCustomRuntimePath) {
  // The searched texts have no blanks because the output is matched as tokens run together.
  // Without a `crate` attribute the runtime is bound to `_brelk` by `extern crate`; with one, a
  // `use` of the given path binds the same name.
  Outcome plain = run("struct S<T> { next: Option<Box<Self>>, t: T }");
  EXPECT_TRUE(plain.ok);
  EXPECT_TRUE(plain.messages.empty());
  EXPECT_NE(plain.output.find("externcratebrelkas_brelk"), std::string::npos) << plain.output;

  Outcome custom = run("#[brelk(crate = \"my::rt\")] struct S;");
  EXPECT_TRUE(custom.ok);
  EXPECT_NE(custom.output.find("usemy::rtas_brelk"), std::string::npos) << custom.output;
}

}  // namespace
}  // namespace brelk::ser
