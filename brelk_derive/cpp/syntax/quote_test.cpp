#include "syntax/quote.h"

#include <gtest/gtest.h>

#include <string>

#include "syntax/error.h"
#include "syntax/lexer.h"
#include "syntax/print.h"
#include "testing/test_support.h"

namespace brelk::syntax {
namespace {

using testing::lex;

Vec<TokenStream> lex_all(std::initializer_list<const char*> items, SpanId span = kCallSite) {
  Vec<TokenStream> out;
  for (const char* s : items) out.push_back(lex(s, span));
  return out;
}

bool balanced(const TokenStream& ts) {
  Vec<std::size_t> open;
  for (std::size_t i = 0; i < ts.size(); ++i) {
    if (ts[i].is_open()) open.push_back(i);
    if (ts[i].is_close()) {
      if (open.empty() || open.back() + ts[open.back()].skip != i) return false;
      open.pop_back();
    }
  }
  return open.empty();
}

TEST(Quote, InterpolatesAndKeepsSpans) {
  Bindings b;
  b.set_ident("ident", "Foo", 5).set("body", lex("self . 0", 6));
  TokenStream out = quote("impl _brelk::Serialize for #ident { fn f(&self) { #body } }", b);
  EXPECT_TRUE(balanced(out));
  EXPECT_EQ(to_string(out),
            "impl _brelk :: Serialize for Foo { fn f ( & self ) { self . 0 } }");
  // Template tokens: call site; interpolated ones: their own.
  Vec<SpanId> spans;
  for (const Token& t : out.tokens) spans.push_back(t.span);
  Vec<SpanId> want = {0, 0, 0, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0, 6, 6, 6, 0, 0};
  EXPECT_EQ(spans, want) << to_string(out);
}

TEST(Quote, QuoteSpannedRespansTemplateTokensOnly) {
  Bindings b;
  b.set_ident("x", "field", 4);
  TokenStream out = quote_spanned(9, "let v = (#x);", b);
  Vec<SpanId> spans;
  for (const Token& t : out.tokens) spans.push_back(t.span);
  EXPECT_EQ(spans, (Vec<SpanId>{9, 9, 9, 9, 4, 9, 9}));
}

TEST(Quote, RepetitionsAndSeparators) {
  struct Case {
    const char* tmpl;
    const char* expected;
  };
  Bindings b;
  b.set_list("f", lex_all({"a", "b", "c"}))
      .set_list("t", lex_all({"u8", "String", "Vec<T>"}))
      .set_list("none", {})
      .set_ident("s", "S");
  const Case cases[] = {
      {"#(#f)*", "a b c"},
      {"#(#f),*", "a , b , c"},
      {"(#(#f: #t),*)", "( a : u8 , b : String , c : Vec < T > )"},
      {"#(#f);*", "a ; b ; c"},
      {"#(#f)|*", "a | b | c"},
      {"#(#f)+*", "a + b + c"},
      {"#(#f)&&*", "a && b && c"},
      {"#(#f => #s::#f,)*", "a => S :: a , b => S :: b , c => S :: c ,"},
      {"[#(#none),*]", "[]"},
      // A repetition must iterate a list.
      {"#(#s)*", "internal"},
  };
  for (const auto& c : cases) {
    if (std::string_view(c.expected) == "internal") {
      EXPECT_THROW(quote(c.tmpl, b), InternalPanic) << c.tmpl;
      continue;
    }
    TokenStream out = quote(c.tmpl, b);
    EXPECT_TRUE(balanced(out)) << c.tmpl;
    EXPECT_EQ(to_string(out), c.expected) << c.tmpl;
  }
  // The separator's last char is alone; inner ones stay joint.
  TokenStream out = quote("#(#f)&&*", b);
  ASSERT_EQ(out.size(), 7u);
  EXPECT_TRUE(out[1].joint);
  EXPECT_FALSE(out[2].joint);
}

TEST(Quote, NestedRepetitionIteratesItsOwnLists) {
  Bindings b;
  b.set_list("variant", lex_all({"A", "B"}))
      .set_list("field", lex_all({"x", "y"}))
      .set_ident("ty", "T");
  TokenStream out = quote("match v { #(#ty::#variant { #(#field),* } => {})* }", b);
  EXPECT_TRUE(balanced(out));
  EXPECT_EQ(to_string(out), "match v { T :: A { x , y } => {} T :: B { x , y } => {} }");
}

TEST(Quote, AttributesAndHashes) {
  Bindings b;
  b.set_str("doc", "hi \"there\"").set_ident("name", "x");
  TokenStream out = quote("#[doc = #doc] #![allow(unused)] ##name #[cfg(#name)] fn f() {}", b);
  EXPECT_TRUE(balanced(out));
  EXPECT_EQ(to_string(out),
            "# [ doc = \"hi \\\"there\\\"\" ] #! [ allow ( unused ) ] # name # [ cfg ( x ) ] fn f () {}");
}

TEST(Quote, PunctBeforeAnInterpolationIsAlone) {
  Bindings b;
  b.set("ty", lex("<T as Tr>::X")).set_list("f", lex_all({"a"}));
  TokenStream out = quote("Vec<#ty> ::#(#f)*", b);
  ASSERT_TRUE(out[1].is_punct('<'));
  EXPECT_FALSE(out[1].joint);  // not `<<`
  EXPECT_TRUE(out[2].is_punct('<'));
  ASSERT_TRUE(out[12].is_punct(':'));
  EXPECT_TRUE(out[11].joint);
  EXPECT_FALSE(out[12].joint);
  EXPECT_EQ(to_string(out), "Vec < < T as Tr >:: X > :: a");
}

TEST(Quote, LifetimesInTemplates) {
  TokenStream out = quote("impl<'de, '__a> Deserialize<'de> for X<'__a> where 'de: '__a {}");
  EXPECT_EQ(to_string(out),
            "impl < 'de , '__a > Deserialize < 'de > for X < '__a > where 'de : '__a {}");
  ASSERT_TRUE(out[2].is_punct('\''));
  EXPECT_TRUE(out[2].joint);
  EXPECT_TRUE(out[3].is_ident("de"));
}

TEST(Quote, CachedTemplateIsReusedWithOtherBindings) {
  const char* tmpl = "struct #n;";
  Bindings a, b;
  a.set_ident("n", "A");
  b.set_ident("n", "B");
  EXPECT_EQ(to_string(quote(tmpl, a)), "struct A ;");
  EXPECT_EQ(to_string(quote(tmpl, b)), "struct B ;");
  EXPECT_EQ(to_string(quote(tmpl, a)), "struct A ;");
}

TEST(Quote, ProgrammingErrorsPanic) {
  Bindings b;
  b.set_list("a", lex_all({"1", "2"})).set_list("b", lex_all({"x"})).set_ident("s", "S");
  const char* bad[] = {
      "#missing",      // unknown name
      "#a",            // a list outside a repetition
      "#(#a #b)*",     // lists of different lengths
      "#(#a)",         // no `*`
      "#(#a),",        // separator without `*`
      "fn f( {",       // not lexable
  };
  for (const char* t : bad) EXPECT_THROW(quote(t, b), InternalPanic) << t;
  try {
    quote("#(#a, #b)*", b);
    FAIL();
  } catch (const InternalPanic& p) {
    EXPECT_STREQ(p.what(), "quote: repetition lists of different lengths: `a` has 2, `b` has 1");
  }
}

// Groups holding directives are opened and closed by the expander: as deep
// as a template may nest them they come out balanced, with each `#x` in
// place; deeper is a programming error.
TEST(Quote, DeeplyNestedGroupsWithDirectives) {
  Bindings b;
  b.set_ident("x", "X");
  b.set_list("xs", {quote("1"), quote("2")});
  std::string tmpl;
  std::string expected;
  for (int i = 0; i < 64; ++i) {
    tmpl += "( #x ";
    expected += "( X ";
  }
  tmpl += "#(#xs)*";
  expected += "1 2";
  for (int i = 0; i < 64; ++i) {
    tmpl += " )";
    expected += " )";
  }
  const std::string text = tmpl;
  TokenStream out = quote(text, b);
  EXPECT_EQ(to_string(out), expected);
  EXPECT_TRUE(balanced(out));
  const std::string deeper = "(" + text + ")";
  EXPECT_THROW(quote(deeper, b), InternalPanic);
}

TEST(Quote, LiteralHelpers) {
  EXPECT_EQ(str_literal("a\"b\\c\nd\x01", 3).text, "\"a\\\"b\\\\c\\nd\\u{1}\"");
  EXPECT_EQ(str_literal("é", 3).span, 3u);
  EXPECT_EQ(int_literal(5, "u64").text, "5u64");
  EXPECT_EQ(int_literal(18446744073709551615ull, "").text, "18446744073709551615");
  // The literal a str helper makes reads back as the same value.
  Token lit = str_literal("tab\there\\ \"q\" \u00e9");
  Opt<StrLit> back = parse_str_lit(lit.text);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->value, "tab\there\\ \"q\" \u00e9");
}

// More single bindings than a Bindings holds inline, copied, moved and
// replaced: every copy expands the same, a replaced name takes its new
// value, and a value taken from another binding of the same object (which
// growing moves) arrives intact.
TEST(Quote, ManyBindingsCopyMoveAndReplace) {
  Bindings b;
  std::string tmpl;
  std::string expected;
  for (int i = 0; i < 12; ++i) {
    const std::string name = "n" + std::to_string(i);
    b.set(Text(name), quote(("v" + std::to_string(i) + " +").c_str()));
    tmpl += "#" + name + " ";
    expected += "v" + std::to_string(i) + " + ";
  }
  expected.pop_back();
  const std::string text = tmpl;
  Bindings copy = b;
  Bindings moved = std::move(copy);
  EXPECT_EQ(to_string(quote(text, b)), expected);
  EXPECT_EQ(to_string(quote(text, moved)), expected);
  Bindings assigned;
  assigned.set("n0", quote("old"));
  assigned = moved;
  EXPECT_EQ(to_string(quote(text, std::move(assigned))), expected);
  b.set("n3", quote("three"));
  b.set_ident("n4", "four");
  EXPECT_EQ(to_string(quote("#n3 #n4 #n11", b)), "three four v11 +");
  Bindings small;
  for (int i = 0; i < 8; ++i) small.set(Text("s" + std::to_string(i)), quote("x"));
  small.set("s0", quote("first"));
  small.set("s8", *small.find("s0"));  // the ninth grows the entries
  EXPECT_EQ(to_string(quote("#s8 #s0", small)), "first first");
  EXPECT_EQ(small.token_count(), 9u);
}

// The quick path for plain text (checked eight bytes at a time) and the
// escaping one give the same literal: every byte that needs care, at every
// position of texts around the word size, and texts too long for the quick
// path's buffer.
TEST(Quote, StrLiteralMatchesDebugStrAtEveryPosition) {
  const char special[] = {'"', '\\', '\n', '\0', '\x1f', '\x7f', '\x80', '\xc3', ' ', '~', '!', '#', '[', ']'};
  for (std::size_t len : {1, 3, 4, 7, 8, 9, 15, 16, 17, 24, 125, 126, 127, 200}) {
    const std::string plain(len, 'a');
    EXPECT_EQ(str_literal(plain).text, debug_str(plain)) << len;
    for (std::size_t at = 0; at < len; at += (len > 24 ? 7 : 1)) {
      for (char c : special) {
        std::string s = plain;
        s[at] = c;
        ASSERT_EQ(str_literal(s, 2).text, debug_str(s)) << len << " " << at << " " << int(c);
      }
    }
  }
  EXPECT_EQ(str_literal("").text, "\"\"");
  EXPECT_EQ(str_literal("field", 7).span, 7u);
  EXPECT_EQ(int_literal(0, "usize").text, "0usize");
  EXPECT_EQ(int_literal(1234567890, "").text, "1234567890");
}

// Bindings given up by the caller: a name used once is moved in, one used
// twice or inside a repetition is copied each time, and the output is the
// same as with borrowed bindings.
TEST(Quote, GivenUpBindingsExpandLikeBorrowedOnes) {
  auto bindings = [] {
    Bindings b;
    b.set("once", quote("a + b")).set("twice", quote("c")).set("rep", quote("d"));
    b.set_list("xs", {quote("x1"), quote("x2")});
    return b;
  };
  const char* tmpl = "f(#once) #twice #twice #(#xs #rep),* [#once_more]";
  Bindings more = bindings();
  more.set("once_more", quote("e"));
  TokenStream borrowed = quote(tmpl, more);
  Bindings given = bindings();
  given.set("once_more", quote("e"));
  TokenStream moved = quote(tmpl, std::move(given));
  EXPECT_EQ(to_string(moved), "f ( a + b ) c c x1 d , x2 d [ e ]");
  EXPECT_EQ(to_string(moved), to_string(borrowed));
}

// A large body given up and used once becomes the output's buffer, with
// the template's tokens put in front of it: it is never copied into room
// reserved beside it, which would hold it twice (a long enum's peak).
TEST(Quote, LargeGivenUpBodyIsMovedNotCopied) {
  TokenStream body;
  for (int i = 0; i < 20000; ++i) body.ident("x");
  body.tokens.reserve(body.size() + 64);
  const Token* buffer = body.tokens.data();
  Bindings b;
  b.set("body", std::move(body));
  TokenStream out = quote("impl T { fn f() { #body } }", std::move(b));
  EXPECT_EQ(out.tokens.data(), buffer);
  ASSERT_EQ(out.size(), 20000u + 10u);
  EXPECT_TRUE(out[0].is_ident("impl"));
  EXPECT_TRUE(out[8].is_ident("x"));
  EXPECT_TRUE(balanced(out));
}

}  // namespace
}  // namespace brelk::syntax
