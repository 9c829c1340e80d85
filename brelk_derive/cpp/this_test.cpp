// How the derived type is named in type and in value position.
#include "this.h"

#include <gtest/gtest.h>

#include <memory>

#include "lib.h"
#include "syntax/lexer.h"

namespace brelk {
namespace {

using internals::ast::Container;

struct Parsed {
  std::unique_ptr<syntax::DeriveInput> item;
  std::optional<Container> cont;
};

Parsed parse(const std::string& source) {
  Parsed p;
  syntax::Error error;
  auto tokens = syntax::lex_str(source, syntax::kCallSite, &error);
  EXPECT_TRUE(tokens) << source;
  auto item = syntax::parse_derive_input(*tokens, &error);
  EXPECT_TRUE(item) << source;
  p.item = std::make_unique<syntax::DeriveInput>(std::move(*item));
  internals::Ctxt cx;
  p.cont = Container::from_ast(cx, *p.item, internals::DeriveKind::Serialize, Private::ident());
  EXPECT_FALSE(cx.check().has_value()) << source;
  return p;
}

// Spacing-insensitive: one blank between tokens, so a generated `> :`
// equals a written `>:`.
std::string spaced(const syntax::TokenStream& ts) {
  static const char* const kOpen[] = {"(", "{", "[", ""};
  static const char* const kClose[] = {")", "}", "]", ""};
  std::string out;
  for (const auto& t : ts.tokens) {
    if (!out.empty()) out += ' ';
    switch (t.kind) {
      case syntax::TokenKind::Punct:
        out += t.ch;
        break;
      case syntax::TokenKind::Open:
        out += kOpen[static_cast<int>(t.delim)];
        break;
      case syntax::TokenKind::Close:
        out += kClose[static_cast<int>(t.delim)];
        break;
      default:
        out += t.text;
    }
  }
  return out;
}

std::string str(const syntax::Path& path) { return spaced(syntax::tokens_of(path)); }

std::string canon(const char* text) {
  syntax::Error error;
  return spaced(*syntax::lex_str(text, syntax::kCallSite, &error));
}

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
    Parsed p = parse(c.source);
    ASSERT_TRUE(p.cont);
    EXPECT_EQ(str(this_type(*p.cont)), canon(c.type)) << c.source;
    EXPECT_EQ(str(this_value(*p.cont)), canon(c.value)) << c.source;
  }
}

}  // namespace
}  // namespace brelk
