/*
 * Drives both derive entry points from the outside, feeding them source text and inspecting the
 * returned token stream. The tests cover three things: input that is not a struct or enum, the
 * wrapper that binds the runtime as `_brelk`, and the placement of `#[allow(deprecated)]`. Most
 * tests loop over the two function pointers, because both derives must share the same error
 * handling and wrapper. Checks count token sequences instead of comparing whole outputs, so body
 * changes leave them alone.
 */
#include "lib.h"

#include <gtest/gtest.h>

#include "syntax/lexer.h"
#include "syntax/print.h"
#include "testing/test_support.h"

namespace brelk {
namespace {

using syntax::TokenStream;

using testing::count_tokens;
using testing::numbered;

TEST(Private, IdentIsThePatchNamedModuleAtTheCallSite) {
  // Generated code refers to the support module by this exact text, and the templates spell it out
  // as well, so the two must change together.
  syntax::Ident id = Private::ident();
  EXPECT_EQ(id.text, "__private229");
  EXPECT_EQ(id.span, syntax::kCallSite);
}

TEST(Entry, ParseFailureIsOnlyCompileErrorsAtTheBadToken) {
  for (auto derive : {&derive_serialize, &derive_deserialize}) {
    TokenStream out = derive(numbered("fn f() {}"));
    // `:: core :: compile_error ! { "..." }` and nothing else.
    ASSERT_EQ(out.size(), 10u) << syntax::to_string(out);
    EXPECT_EQ(count_tokens(out, "::core::compile_error!"), 1u);
    EXPECT_EQ(out[0].span, 1u);  // starts at `fn`
    // The stream is flat and each colon is its own token: `::` is 0 and 1, `core` 2, `::` 3 and 4,
    // `compile_error` 5, `!` 6, the brace 7. The message literal is therefore token 8 and the
    // closing brace token 9.
    auto message = syntax::parse_str_lit(out[8].text);
    ASSERT_TRUE(message);
    EXPECT_NE(message->value.find("struct"), std::string::npos) << message->value;
  }
}

TEST(Entry, EmptyInputIsAnErrorNotACrash) {
  TokenStream out = derive_serialize(TokenStream());
  EXPECT_EQ(count_tokens(out, "::core::compile_error!"), 1u) << syntax::to_string(out);
}

// The items of the entry points' edge cases, expanded by both derives.
TEST(Entry, OutputIsWrappedWithTheRuntimeBinding) {
  for (auto derive : {&derive_serialize, &derive_deserialize}) {
    TokenStream out = derive(numbered("struct S { a: u8 }"));
    // The wrapper itself is hidden (generated helper types inside it may be
    // too).
    EXPECT_EQ(syntax::to_string(out).rfind("# [ doc ( hidden ) ] # [ allow (", 0), 0u)
        << syntax::to_string(out);
    EXPECT_EQ(count_tokens(out, "const _: () ="), 1u);
    EXPECT_EQ(count_tokens(out, "#[allow(unused_extern_crates, clippy::useless_attribute)] "
                                "extern crate brelk as _brelk; "
                                "_brelk::__require_brelk_not_brelk_core!();"),
              1u);
    // Without a `crate` attribute the binding comes from `extern crate`, so no `use` may appear
    // anywhere in the output.
    EXPECT_EQ(count_tokens(out, "use"), 0u);
  }
}

TEST(Entry, CratePathReplacesTheExternCrate) {
  for (auto derive : {&derive_serialize, &derive_deserialize}) {
    TokenStream out = derive(numbered("#[brelk(crate = \"::my::rt\")] struct S { a: u8 }"));
    EXPECT_EQ(count_tokens(out,
                           "use ::my::rt as _brelk; _brelk::__require_brelk_not_brelk_core!();"),
              1u)
        << syntax::to_string(out);
    EXPECT_EQ(count_tokens(out, "extern crate"), 0u);
  }
}

TEST(Entry, DeprecationAllowanceOnEveryImplementation) {
  struct Case {
    const char* item;
    bool allow;
  };
  // The allowance follows attributes on the item or on a variant, but not those on a field. A
  // name-value entry such as `unused = "x"` makes the list not count, even though `deprecated` is
  // also in it.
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
      std::size_t impls = count_tokens(out, "#[automatically_derived]");
      // Guards the next check, which would otherwise pass as 0 == 0 when no implementation is
      // emitted.
      EXPECT_GE(impls, 1u) << c.item << "\n" << syntax::to_string(out);
      EXPECT_EQ(count_tokens(out, "#[automatically_derived] #[allow(deprecated)]"),
                c.allow ? impls : 0u)
          << c.item << "\n" << syntax::to_string(out);
    }
  }
}

}  // namespace
}  // namespace brelk
