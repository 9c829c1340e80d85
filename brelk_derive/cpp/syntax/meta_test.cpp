// The nested-meta reader: entries, values, nesting, and its failure messages.
#include "syntax/meta.h"

#include <gtest/gtest.h>

#include <string>

#include "syntax/lexer.h"
#include "syntax/print.h"
#include "syntax/vec.h"

namespace brelk::syntax {
namespace {

// One attribute lexed from source text, every token with its own span.
struct Attr1 {
  // Tokens carry span ids rather than positions, and `render` looks those ids up here, so an error
  // must be rendered by the same Attr1 whose source produced it.
  SpanTable spans;
  TokenStream tokens;
  Attribute attr;
  // Problems are recorded with EXPECT and ADD_FAILURE because ASSERT macros return from the
  // function and cannot be used in a constructor. After a failure `attr` keeps its default state
  // and the test body still runs.
  explicit Attr1(std::string_view source) {
    Error error;
    auto lexed = lex_file(source, spans, &error);
    EXPECT_TRUE(lexed) << (error.empty() ? "" : error.first_message());
    if (lexed) tokens = std::move(*lexed);
    ParseStream in(tokens);
    try {
      attr = parse_attribute(in);
    } catch (ParseFailure& f) {
      ADD_FAILURE() << f.error.first_message();
    }
  }
  // Lines and columns count from 1 and the end column is exclusive: `brelk` in `#[brelk]` gives
  // 1:3-1:8. Several messages are joined by newlines, so comparing with one line also checks that
  // there is just one message.
  std::string render(const Error& e) const {
    std::string out;
    for (const auto& m : e.messages) {
      const auto& a = spans[m.start];
      const auto& b = spans[m.end];
      if (!out.empty()) out += "\n";
      out += std::to_string(a.line) + ":" + std::to_string(a.column) + "-" +
             std::to_string(b.end_line) + ":" + std::to_string(b.end_column) + ": " + m.message;
    }
    return out;
  }
};

// The matching `display_path` in meta.cpp sits in an unnamed namespace and cannot be called from
// here.
std::string path_text(const Path& p) {
  std::string out = p.leading_colon ? "::" : "";
  for (std::size_t i = 0; i < p.segments.size(); ++i) out += (i ? "::" : "") + p.segments[i].ident.text;
  return out;
}

TEST(ParseNestedMeta, CallsBackPerEntryPositionedAfterThePath) {
  // The input ends in a keyword used as a path and a trailing comma, which must not produce a
  // sixth entry.
  Attr1 a(R"(#[brelk(flag, key = "v", list(x, y = 1), a::b, crate,)])");
  Vec<std::string> seen;
  auto error = try_parse_nested_meta(a.attr, [&](ParseNestedMeta& meta) {
    std::string p = path_text(meta.path);
    if (meta.path.is_ident("key")) {
      // The value has to be consumed here. Left unread, its `=` would meet the reader's check for
      // `,` after the callback returns.
      Expr e = parse_expr(meta.value());
      p += " = " + to_string(tokens_of(e));
    } else if (meta.path.is_ident("list")) {
      p += "(";
      meta.parse_nested_meta([&](ParseNestedMeta& inner) {
        p += path_text(inner.path);
        // `x` is a flag and `y` has a value, so the `=` is peeked first; calling `value()` on `x`
        // would throw. The two entries add `x;` and `y=1;`.
        if (inner.input.peek_punct('=')) p += "=" + to_string(tokens_of(parse_expr(inner.value())));
        p += ";";
      });
      p += ")";
    }
    seen.push_back(p);
  });
  ASSERT_FALSE(error) << a.render(*error);
  EXPECT_EQ(seen, (Vec<std::string>{"flag", "key = \"v\"", "list(x;y=1;)", "a::b", "crate"}));
}

struct FailureCase {
  const char* source;
  const char* expected;  // LINE:COL-ENDLINE:ENDCOL: MESSAGE
};

TEST(ParseNestedMeta, ShapeAndEntryFailures) {
  const Vec<FailureCase> table = {
      {"#[brelk]", "1:3-1:8: expected attribute arguments in parentheses: #[brelk(...)]"},
      {"#[brelk = \"x\"]", "1:9-1:10: expected parentheses: #[brelk(...)]"},
      {"#[brelk(\"lit\")]", "1:9-1:14: unexpected literal in nested attribute, expected ident"},
      {"#[brelk(a, 5)]", "1:12-1:13: unexpected literal in nested attribute, expected ident"},
      {"#[brelk(a, #)]", "1:12-1:13: unexpected token in nested attribute, expected ident"},
      {"#[brelk('a)]", "1:9-1:10: unexpected token in nested attribute, expected ident"},
      // A lone `::` at the end: the entry has no identifier at all. The
      // position is the end of the list, the whole parenthesised group.
      {"#[brelk(a, ::)]", "1:8-1:15: expected nested attribute"},
      // A flag followed by something other than `,`.
      {"#[brelk(a b)]", "1:11-1:12: expected `,`"},
  };
  for (const auto& c : table) {
    Attr1 a(c.source);
    // The callback reads nothing, so in `a b` the reader itself meets `b` where it wants a comma.
    auto error = try_parse_nested_meta(a.attr, [](ParseNestedMeta&) {});
    ASSERT_TRUE(error) << c.source;
    EXPECT_EQ(a.render(*error), c.expected) << c.source;
  }
}

TEST(ParseNestedMeta, FailureAbandonsTheRestOfTheList) {
  Attr1 a("#[brelk(a, 1, b)]");
  Vec<std::string> seen;
  // `a` is delivered before the reader reaches `1`, and what the callback did for it stays done.
  // The throw happens while the path is being read, so there is no callback for `1` or `b`.
  auto error = try_parse_nested_meta(a.attr, [&](ParseNestedMeta& m) { seen.push_back(path_text(m.path)); });
  ASSERT_TRUE(error);
  EXPECT_EQ(seen, Vec<std::string>{"a"});
}

TEST(ParseNestedMeta, ErrorSpansFromTheKeywordToTheLastTokenRead) {
  Attr1 a(R"(#[brelk(tag = "t", other)])");
  Vec<std::string> rendered;
  auto error = try_parse_nested_meta(a.attr, [&](ParseNestedMeta& meta) {
    if (meta.path.is_ident("tag")) {
      // Nothing past the path has been read yet, so the error ends with `tag` itself, at column
      // 12.
      rendered.push_back(a.render(meta.error("before value")));
      // The expression is dropped; what matters is that the stream moves on, since `error` takes
      // its end from the stream position. The end goes from 12 to 18, just after `"t"`.
      parse_expr(meta.value());
      rendered.push_back(a.render(meta.error("after value")));
    } else {
      rendered.push_back(a.render(meta.error("flag")));
    }
  });
  ASSERT_FALSE(error);
  EXPECT_EQ(rendered, (Vec<std::string>{"1:9-1:12: before value", "1:9-1:18: after value",
                                                "1:20-1:25: flag"}));

  // A nested list read for the entry is covered up to its closing parenthesis.
  Attr1 b("#[brelk(bound(serialize = \"x\"))]");
  std::string nested;
  auto error2 = try_parse_nested_meta(b.attr, [&](ParseNestedMeta& meta) {
    // The inner callbacks read from a separate stream over the group's contents, while the outer
    // stream has already stepped over the whole group. That is why the outer error ends at column
    // 31, after the `)`.
    meta.parse_nested_meta([&](ParseNestedMeta& inner) { parse_expr(inner.value()); });
    nested = b.render(meta.error("m"));
  });
  ASSERT_FALSE(error2);
  EXPECT_EQ(nested, "1:9-1:31: m");
}

TEST(ParseNestedMeta, ValueRequiresEquals) {
  Attr1 a("#[brelk(rename \"x\")]");
  // `value()` throws inside the callback; the exception passes through the reader and comes back
  // as the returned error.
  auto error = try_parse_nested_meta(a.attr, [&](ParseNestedMeta& meta) { meta.value(); });
  ASSERT_TRUE(error);
  EXPECT_EQ(a.render(*error), "1:16-1:19: expected `=`");
}

TEST(LitStrOf, DecodesStringLiteralsOnly) {
  // The backslash stops the quick scan in `lit_str_of`, so this goes to the general decoder. The
  // raw and suffixed literals below skip the scan, as one does not start with a quote and the
  // other does not end with one.
  auto plain = lit_str_of(Token::literal("\"a\\\"b\"", 3));
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->value, "a\"b");
  EXPECT_EQ(plain->suffix, "");
  EXPECT_EQ(plain->span(), 3u);
  auto raw = lit_str_of(Token::literal("r#\"x\"y\"#", 0));
  ASSERT_TRUE(raw);
  EXPECT_EQ(raw->value, "x\"y");
  auto suffixed = lit_str_of(Token::literal("\"x\"abc", 0));
  ASSERT_TRUE(suffixed);
  EXPECT_EQ(suffixed->suffix, "abc");
  // Plain literals (read without the general decoder) and the nearest forms
  // that need it.
  const std::pair<const char*, const char*> cases[] = {
      {"\"abc\"", "abc"},  {"\"\"", ""},      {"\"a\\nb\"", "a\nb"},
      {"\"a\r\nb\"", "a\nb"}, {"\"\\\\\"", "\\"}, {"\"x y\"", "x y"},
  };
  // The empty literal has size 2, so the quick scan ends at once with an empty value. The carriage
  // return forces the general decoder, which turns `\r\n` into `\n`.
  for (const auto& [text, value] : cases) {
    auto lit = lit_str_of(Token::literal(text, 7));
    ASSERT_TRUE(lit) << text;
    EXPECT_EQ(lit->value, value) << text;
    EXPECT_EQ(lit->suffix, "") << text;
    EXPECT_EQ(lit->token.text, text);
    EXPECT_EQ(lit->span(), 7u);
  }
  // A number and a byte string are literals but are turned down by the string decoder; the
  // identifier is turned down earlier, by the `is_literal` test.
  EXPECT_FALSE(lit_str_of(Token::literal("5", 0)));
  EXPECT_FALSE(lit_str_of(Token::literal("b\"x\"", 0)));
  EXPECT_FALSE(lit_str_of(Token::ident("x", 0)));
}

}  // namespace
}  // namespace brelk::syntax
