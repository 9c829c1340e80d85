#include "lib.h"

#include <gtest/gtest.h>

#include "syntax/lexer.h"
#include "syntax/print.h"

namespace brelk {
namespace {

using syntax::TokenStream;

// Lexes `src` with spans 1, 2, ... in token order (a group's open and close
// share one).
TokenStream numbered(const std::string& src) {
  syntax::Error error;
  auto ts = syntax::lex_str(src, syntax::kCallSite, &error);
  EXPECT_TRUE(ts) << src;
  if (!ts) return {};
  std::vector<std::size_t> open;
  syntax::SpanId next = 1;
  for (std::size_t i = 0; i < ts->size(); ++i) {
    auto& t = (*ts)[i];
    if (t.is_close()) {
      t.span = (*ts)[open.back()].span;
      open.pop_back();
      continue;
    }
    t.span = next++;
    if (t.is_open()) open.push_back(i);
  }
  return *ts;
}

// Flat text of kinds and texts, groups as brackets: robust to spacing.
std::string flat(const TokenStream& ts) {
  std::string out;
  for (const auto& t : ts.tokens) {
    if (t.is_open()) {
      out += "([{ "[static_cast<int>(t.delim)];
    } else if (t.is_close()) {
      out += ")]} "[static_cast<int>(t.delim)];
    } else if (t.kind == syntax::TokenKind::Punct) {
      out += t.ch;
    } else {
      out += t.text;
    }
    out += ' ';
  }
  return out;
}

// Occurrences of the token sequence of `snippet` in `ts`.
std::size_t count(const TokenStream& ts, const std::string& snippet) {
  // Leading and trailing blanks make matches start and end on token
  // boundaries (`use` must not match inside `unused_attributes`).
  std::string hay = " " + flat(ts), needle = " " + flat(numbered(snippet));
  std::size_t n = 0;
  for (std::size_t p = hay.find(needle); p != std::string::npos; p = hay.find(needle, p + 1)) ++n;
  return n;
}

TEST(Private, IdentIsThePatchNamedModuleAtTheCallSite) {
  syntax::Ident id = Private::ident();
  EXPECT_EQ(id.text, "__private229");
  EXPECT_EQ(id.span, syntax::kCallSite);
}

TEST(Entry, ParseFailureIsOnlyCompileErrorsAtTheBadToken) {
  for (auto derive : {&derive_serialize, &derive_deserialize}) {
    TokenStream out = derive(numbered("fn f() {}"));
    // `:: core :: compile_error ! { "..." }` and nothing else.
    ASSERT_EQ(out.size(), 10u) << syntax::to_string(out);
    EXPECT_EQ(count(out, "::core::compile_error!"), 1u);
    EXPECT_EQ(out[0].span, 1u);  // starts at `fn`
    auto message = syntax::parse_str_lit(out[8].text);
    ASSERT_TRUE(message);
    EXPECT_NE(message->value.find("struct"), std::string::npos) << message->value;
  }
}

TEST(Entry, EmptyInputIsAnErrorNotACrash) {
  TokenStream out = derive_serialize(TokenStream());
  EXPECT_EQ(count(out, "::core::compile_error!"), 1u) << syntax::to_string(out);
}

// The items of the entry points' edge cases, expanded by both derives.
TEST(Entry, OutputIsWrappedWithTheRuntimeBinding) {
  for (auto derive : {&derive_serialize, &derive_deserialize}) {
    TokenStream out = derive(numbered("struct S { a: u8 }"));
    EXPECT_EQ(count(out, "#[doc(hidden)]"), 1u) << syntax::to_string(out);
    EXPECT_EQ(count(out, "const _: () ="), 1u);
    EXPECT_EQ(count(out, "#[allow(unused_extern_crates, clippy::useless_attribute)] "
                         "extern crate brelk as _brelk; "
                         "_brelk::__require_brelk_not_brelk_core!();"),
              1u);
    EXPECT_EQ(count(out, "use"), 0u);
  }
}

TEST(Entry, CratePathReplacesTheExternCrate) {
  for (auto derive : {&derive_serialize, &derive_deserialize}) {
    TokenStream out = derive(numbered("#[brelk(crate = \"::my::rt\")] struct S { a: u8 }"));
    EXPECT_EQ(count(out, "use ::my::rt as _brelk; _brelk::__require_brelk_not_brelk_core!();"), 1u)
        << syntax::to_string(out);
    EXPECT_EQ(count(out, "extern crate"), 0u);
  }
}

TEST(Entry, DeprecationAllowanceOnEveryImplementation) {
  struct Case {
    const char* item;
    bool allow;
  };
  const Case cases[] = {
      {"#[deprecated] struct S { a: u8 }", true},
      {"#[allow(deprecated)] struct S { a: u8 }", true},
      {"#[allow(unused, deprecated)] struct S { a: u8 }", true},
      {"#[allow(clippy::all, deprecated)] struct S { a: u8 }", true},
      {"#[allow(unused = \"x\", deprecated)] struct S { a: u8 }", false},
      {"enum E { A, #[deprecated] B }", true},
      {"struct S { #[deprecated] a: u8 }", false},
  };
  // Only the Serialize driver emits implementation blocks so far; the
  // Deserialize driver stops after its checks with the bare wrapper.
  for (const Case& c : cases) {
    for (auto derive : {&derive_serialize}) {
      TokenStream out = derive(numbered(c.item));
      std::size_t impls = count(out, "#[automatically_derived]");
      EXPECT_GE(impls, 1u) << c.item << "\n" << syntax::to_string(out);
      EXPECT_EQ(count(out, "#[automatically_derived] #[allow(deprecated)]"), c.allow ? impls : 0u)
          << c.item << "\n" << syntax::to_string(out);
    }
  }
}

}  // namespace
}  // namespace brelk
