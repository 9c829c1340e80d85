// The Serialize driver up to its checks: the precondition and the error path.
#include "ser/ser.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "syntax/lexer.h"
#include "syntax/parse.h"
#include "syntax/print.h"

namespace brelk::ser {
namespace {

using Messages = std::vector<std::pair<std::string, std::string>>;  // {covered text, message}

struct Outcome {
  bool ok = false;
  Messages messages;
  std::string output;  // printed without blanks
};

Outcome run(const std::string& text) {
  Outcome r;
  syntax::SpanTable spans;
  syntax::Error error;
  auto tokens = syntax::lex_file(text, spans, &error);
  if (!tokens) {
    ADD_FAILURE() << "lex: " << error.first_message();
    return r;
  }
  auto item = syntax::parse_derive_input(*tokens, &error);
  if (!item) {
    ADD_FAILURE() << "parse: " << error.first_message();
    return r;
  }
  Expansion e = expand_derive_serialize(*item);
  r.ok = e.ok;
  for (char ch : syntax::to_string(e.tokens)) {
    if (ch != ' ' && ch != '\n') r.output += ch;
  }
  for (const auto& m : e.error.messages) {
    const auto& a = spans[m.start];
    const auto& b = spans[m.end];
    r.messages.emplace_back(text.substr(a.column - 1, b.end_column - a.column), m.message);
  }
  return r;
}

struct Case {
  const char* source;
  Messages messages;  // "<item>" stands for the whole source; empty means success
};

class SerializePrecondition : public ::testing::TestWithParam<Case> {};

TEST_P(SerializePrecondition, Messages) {
  const Case& c = GetParam();
  Outcome r = run(c.source);
  Messages expected = c.messages;
  for (auto& m : expected) {
    if (m.first == "<item>") m.first = c.source;
  }
  EXPECT_EQ(r.messages, expected) << c.source;
  EXPECT_EQ(r.ok, expected.empty()) << c.source;
  if (!r.ok) {
    EXPECT_EQ(r.output, "") << "no output for an item with errors";
  }
}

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
