#include "bridge/bridge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string_view>

#include "syntax/lexer.h"
#include "syntax/print.h"

namespace brelk::bridge {
namespace {

using syntax::Delimiter;
using syntax::Token;
using syntax::TokenStream;

// The input records the Rust side writes for `tokens` (see bridge.h).
void put_u32(Vec<std::uint8_t>& out, std::uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

void put_text(Vec<std::uint8_t>& out, std::string_view s) {
  put_u32(out, static_cast<std::uint32_t>(s.size()));
  out.insert(out.end(), s.begin(), s.end());
}

void encode_records(const TokenStream& tokens, Vec<std::uint8_t>& out) {
  using syntax::TokenKind;
  for (const Token& t : tokens.tokens) {
    switch (t.kind) {
      case TokenKind::Ident:
        out.push_back(static_cast<std::uint8_t>(RecordTag::Ident));
        put_u32(out, t.span);
        put_text(out, t.text);
        break;
      case TokenKind::Punct:
        out.push_back(static_cast<std::uint8_t>(RecordTag::Punct));
        put_u32(out, t.span);
        out.push_back(static_cast<std::uint8_t>(t.ch));
        out.push_back(t.joint ? 1 : 0);
        break;
      case TokenKind::Literal:
        out.push_back(static_cast<std::uint8_t>(RecordTag::Literal));
        put_u32(out, t.span);
        put_text(out, t.text);
        break;
      case TokenKind::Open:
        out.push_back(static_cast<std::uint8_t>(RecordTag::GroupOpen));
        put_u32(out, t.span);
        out.push_back(static_cast<std::uint8_t>(t.delim));
        break;
      case TokenKind::Close:
        out.push_back(static_cast<std::uint8_t>(RecordTag::GroupClose));
        break;
    }
  }
}

void expect_equal(const TokenStream& a, const TokenStream& b) {
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i].kind, b[i].kind) << i;
    EXPECT_EQ(a[i].text, b[i].text) << i;
    EXPECT_EQ(a[i].span, b[i].span) << i;
    EXPECT_EQ(a[i].ch, b[i].ch) << i;
    EXPECT_EQ(a[i].joint, b[i].joint) << i;
    if (a[i].is_open()) {
      EXPECT_EQ(a[i].delim, b[i].delim) << i;
      EXPECT_EQ(a[i].skip, b[i].skip) << i;
    }
  }
}

// Every record kind, all four delimiters, nesting, raw identifiers, joint
// puncts, non-ASCII text and span ids above 255.
TokenStream sample() {
  TokenStream ts;
  ts.ident("r#type", 1);
  ts.punct(':', true, 2);
  ts.punct(':', false, 3);
  ts.literal("\"h\\u{e9}llo é\"", 70000);
  std::size_t paren = ts.open_group(Delimiter::Parenthesis, 4);
  std::size_t brace = ts.open_group(Delimiter::Brace, 5);
  std::size_t bracket = ts.open_group(Delimiter::Bracket, 6);
  ts.punct('\'', true, 7);
  ts.ident("a", 8);
  ts.close_group(bracket);
  ts.close_group(brace);
  std::size_t none = ts.open_group(Delimiter::None, 300);
  ts.literal("1u8", 9);
  ts.close_group(none);
  ts.close_group(paren);
  ts.group(Delimiter::Brace, TokenStream(), 0);
  return ts;
}

TEST(Bridge, RecordsRoundTrip) {
  TokenStream ts = sample();
  Vec<std::uint8_t> bytes;
  encode_records(ts, bytes);
  std::string error;
  auto back = decode_records(bytes.data(), bytes.size(), &error);
  ASSERT_TRUE(back) << error;
  expect_equal(*back, ts);
}

TEST(Bridge, RecordLayoutIsLittleEndian) {
  TokenStream ts;
  ts.ident("ab", 0x020304);
  ts.punct('+', true, 5);
  ts.group(Delimiter::Bracket, TokenStream(), 6);
  ts.literal("1", 7);
  Vec<std::uint8_t> bytes;
  encode_records(ts, bytes);
  const Vec<std::uint8_t> expected = {
      0, 4, 3, 2, 0, 2, 0, 0, 0, 'a', 'b',  // Ident
      1, 5, 0, 0, 0, '+', 1,                // Punct, joint
      3, 6, 0, 0, 0, 2,                     // GroupOpen, bracket
      4,                                    // GroupClose
      2, 7, 0, 0, 0, 1, 0, 0, 0, '1',       // Literal
  };
  EXPECT_EQ(bytes, expected);
}

TEST(Bridge, MalformedRecordsAreRejected) {
  Vec<std::uint8_t> good;
  encode_records(sample(), good);
  struct Case {
    const char* name;
    Vec<std::uint8_t> bytes;
    const char* message;
  };
  Vec<std::uint8_t> truncated(good.begin(), good.begin() + 7);
  const Case cases[] = {
      {"truncated", truncated, "truncated record"},
      {"close without open", {4}, "unbalanced group close"},
      {"open without close", {3, 0, 0, 0, 0, 1}, "unclosed group"},
      {"bad delimiter", {3, 0, 0, 0, 0, 9, 4}, "bad delimiter"},
      {"unknown tag", {9}, "unknown record tag"},
      {"text longer than input", {0, 0, 0, 0, 0, 200, 0, 0, 0, 'x'}, "truncated record"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(decode_records(c.bytes.data(), c.bytes.size(), &error)) << c.name;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.name << ": " << error;
  }
  std::string error;
  EXPECT_TRUE(decode_records(nullptr, 0, &error)) << "empty input is an empty stream";
}

std::string text_of(const ByteBuf& b) {
  return std::string(reinterpret_cast<const char*>(b.data()), b.size());
}

TEST(Bridge, MalformedInputBecomesAPanicNotAnException) {
  const std::uint8_t bytes[] = {4};
  ByteBuf out;
  EXPECT_EQ(run_derive(DeriveKind::Serialize, OutputFormat::Text, bytes, sizeof bytes, out),
            Status::Panic);
  std::string message = text_of(out);
  EXPECT_EQ(message.rfind("internal error: malformed token records", 0), 0u) << message;
}

TEST(Bridge, SpanIdTooLargeForATokenIsAPanic) {
  // An Ident record `a` with span id 2^24, one more than a token holds.
  const std::uint8_t bytes[] = {0, 0, 0, 0, 1, 1, 0, 0, 0, 'a'};
  ByteBuf out;
  EXPECT_EQ(run_derive(DeriveKind::Deserialize, OutputFormat::Tokens, bytes, sizeof bytes, out),
            Status::Panic);
  EXPECT_EQ(text_of(out),
            "internal error: span id 16777216 is above the limit of 16777215 (the input has too many tokens)");
}

TEST(Bridge, UnparsableItemIsOkWithCompileErrors) {
  syntax::Error error;
  auto input = syntax::lex_str("fn f() {}", 3, &error);
  ASSERT_TRUE(input);
  Vec<std::uint8_t> bytes;
  ByteBuf out;
  encode_records(*input, bytes);
  for (auto kind : {DeriveKind::Serialize, DeriveKind::Deserialize}) {
    ASSERT_EQ(run_derive(kind, OutputFormat::Tokens, bytes.data(), bytes.size(), out), Status::Ok);
    std::string why;
    auto tokens = decode_records(out.data(), out.size(), &why);
    ASSERT_TRUE(tokens) << why;
    ASSERT_GE(tokens->size(), 8u);
    EXPECT_TRUE((*tokens)[2].is_ident("core"));
    EXPECT_TRUE((*tokens)[5].is_ident("compile_error"));
  }
}

TEST(Bridge, CAbiHandsOverAFreeableBlock) {
  const std::uint8_t bytes[] = {9};
  BrelkBridgeOutput out{};
  brelk_bridge_derive(1, 1, bytes, sizeof bytes, &out);
  EXPECT_EQ(out.status, static_cast<std::uint32_t>(Status::Panic));
  ASSERT_NE(out.data, nullptr);
  std::string message(reinterpret_cast<const char*>(out.data), out.len);
  EXPECT_NE(message.find("unknown record tag"), std::string::npos) << message;
  brelk_bridge_free(out.data, out.len);
}

// The whole Serialize output of a two-field struct, through the same records
// the proc-macro crate sends and receives.
TEST(Bridge, PointSerializeOutputThroughTheRecords) {
  syntax::Error error;
  auto input = syntax::lex_str("struct Point { x: i32, y: i32 }", 1, &error);
  ASSERT_TRUE(input);
  Vec<std::uint8_t> bytes;
  ByteBuf out;
  encode_records(*input, bytes);
  ASSERT_EQ(run_derive(DeriveKind::Serialize, OutputFormat::Tokens, bytes.data(), bytes.size(), out),
            Status::Ok);
  std::string why;
  auto tokens = decode_records(out.data(), out.size(), &why);
  ASSERT_TRUE(tokens) << why;
  auto squash = [](std::string text) {
    text.erase(std::remove_if(text.begin(), text.end(), [](char c) { return c == ' ' || c == '\n'; }),
               text.end());
    return text;
  };
  EXPECT_EQ(squash(syntax::to_string(*tokens)),
            squash("#[doc(hidden)] #[allow(non_upper_case_globals, unused_attributes, "
                   "unused_qualifications, clippy::absolute_paths,)] const _: () = { "
                   "#[allow(unused_extern_crates, clippy::useless_attribute)] extern crate brelk "
                   "as _brelk; _brelk::__require_brelk_not_brelk_core!(); "
                   "#[automatically_derived] impl _brelk::Serialize for Point { "
                   "fn serialize<__S>(&self, __serializer: __S) -> "
                   "_brelk::__private229::Result<__S::Ok, __S::Error> where __S: "
                   "_brelk::Serializer, { let mut __brelk_state = "
                   "_brelk::Serializer::serialize_struct(__serializer, \"Point\", false as usize + "
                   "1 + 1)?; _brelk::ser::SerializeStruct::serialize_field(&mut __brelk_state, "
                   "\"x\", &self.x)?; _brelk::ser::SerializeStruct::serialize_field(&mut "
                   "__brelk_state, \"y\", &self.y)?; _brelk::ser::SerializeStruct::end(__brelk_state) "
                   "} } };"));
  // The field accesses keep the spans of the input tokens they came from.
  std::size_t x_fields = 0;
  for (std::size_t i = 0; i < tokens->size(); ++i) {
    if ((*tokens)[i].is_ident("x") && (*tokens)[i].span == 1) ++x_fields;
  }
  EXPECT_EQ(x_fields, 1u);
}

// The output in both formats decodes to the same tokens; in text, only the
// trees that read back from text unchanged are text. (The Rust side checks
// the same against the compiler's own lexer, see `BRELK_BRIDGE_CHECK`.)
TEST(Bridge, TextOutputReadsBackAsTheTokens) {
  TokenStream ts;
  ts.puncts("::");                // joint `:` then `:`: text
  ts.ident("r#type");             // raw: text as `r#type`
  ts.ident("r#self");             // cannot be raw: text as `self`
  ts.punct('\'', true);           // a lifetime: text
  ts.ident("de");
  ts.literal("-1");               // reads back as two tokens: built
  ts.punct('.', true);            // joint before an identifier: built
  ts.ident("x", 4);               // a source span: built
  ts.punct('/', true);            // `//` would start a comment: built
  ts.punct('/');                  // alone: text
  std::size_t none = ts.open_group(Delimiter::None);  // cannot be text: built
  ts.literal("\"s\"");
  ts.close_group(none);
  std::size_t paren = ts.open_group(Delimiter::Parenthesis);  // holds a span: built
  ts.literal("1u8");
  ts.ident("y", 5);
  ts.close_group(paren);
  ts.group(Delimiter::Brace, TokenStream());  // text
  ts.punct('&', true);  // joint before a lifetime: built
  ts.punct('\'', true);
  ts.ident("a");
  ts.punct('=', false, 900);  // an id never handed out: the call site
  ByteBuf text, tokens;
  encode_output(ts, OutputFormat::Text, 10, text);
  encode_output(ts, OutputFormat::Tokens, 10, tokens);
  std::string error;
  auto from_text = decode_records(text.data(), text.size(), &error);
  ASSERT_TRUE(from_text) << error;
  auto from_tokens = decode_records(tokens.data(), tokens.size(), &error);
  ASSERT_TRUE(from_tokens) << error;
  TokenStream expected = ts;
  expected[3].text = "self";
  expected[expected.size() - 1].span = 0;
  expect_equal(*from_tokens, expected);
  expect_equal(*from_text, expected);

  // The records of the text format, tag by tag.
  std::string tags;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::uint8_t* p = text.data() + pos;
    auto u32 = [&](std::size_t at) {
      return static_cast<std::size_t>(p[at]) | static_cast<std::size_t>(p[at + 1]) << 8 |
             static_cast<std::size_t>(p[at + 2]) << 16 | static_cast<std::size_t>(p[at + 3]) << 24;
    };
    switch (p[0]) {
      case 0: case 2: case 6: pos += 9 + u32(5); break;
      case 1: pos += 7; break;
      case 3: pos += 6; break;
      case 4: pos += 1; break;
      case 5:
        tags += "[" + std::string(reinterpret_cast<const char*>(p + 5), u32(1)) + "]";
        pos += 5 + u32(1);
        continue;
      default: FAIL() << "tag " << int(p[0]);
    }
    tags += "0123456"[p[0]];
  }
  // Short runs whose parse would cost more than building their tokens are
  // built too: `/` and `{}` between built trees, `"s"` and `'a =` (see
  // ShortRunsAreBuiltWhereThatIsCheaper).
  EXPECT_EQ(tags, "[::r#type self 'de]210113243[1u8]04341101");
}

// A Text record has a space only where the tokens would otherwise lex
// differently: the texts here are what the compiler parses, and each reads
// back as the tokens it came from.
TEST(Bridge, TextRunsHaveSpacesOnlyWhereTheyMatter) {
  struct Case {
    const char* tokens;  // lexed with the call-site span
    const char* text;
  };
  const Case cases[] = {
      {"a b c", "a b c"},                        // words apart
      {"f ( x , y ) ;", "f(x,y);"},              // nothing around delimiters, after alone puncts
      {"# [ doc ( hidden ) ]", "#[doc(hidden)]"},
      {"1u8 as u16", "1u8 as u16"},              // a literal's suffix
      {"x . 0 . 1", "x.0 .1"},                   // `0.1` would be a float
      {"b \"s\" r # x", "b \"s\" r #x"},          // prefixes: `b"s"`, `r#x`
      {"a 'b", "a 'b"},                          // `a'b` is a reserved prefix
      {"# \"s\" # # x", "# \"s\" # #x"},          // `#"` and `##` are reserved
      {"x = > y => z", "x= >y=>z"},              // alone puncts apart, joint ones together
      {"& 'a , 'b", "& 'a, 'b"},
      {"- 1 != 2", "-1 !=2"},
      {"{ } ( ) [ ] x", "{}()[]x"},
      {"/ / x / * y", "/ /x/ *y"},               // no comment
  };
  for (const Case& c : cases) {
    syntax::Error error;
    // After a group long enough that the run is never built token by token.
    const std::string prefix = "(a a a a a a a a a)";
    auto ts = syntax::lex_str(prefix + " " + c.tokens, syntax::kCallSite, &error);
    ASSERT_TRUE(ts) << c.tokens;
    ByteBuf out;
    encode_output(*ts, OutputFormat::Text, 1, out);
    ASSERT_GE(out.size(), 5u) << c.tokens;
    EXPECT_EQ(out.data()[0], static_cast<std::uint8_t>(RecordTag::Text)) << c.tokens;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.data() + 5), out.size() - 5),
              prefix + c.text)
        << c.tokens;
    std::string why;
    auto back = decode_records(out.data(), out.size(), &why);
    ASSERT_TRUE(back) << c.tokens << ": " << why;
    expect_equal(*back, *ts);
  }
}

// Where the compiler would spend more parsing a short run than building its
// tokens, the run's tokens go as records; longer runs stay text.
TEST(Bridge, ShortRunsAreBuiltWhereThatIsCheaper) {
  struct Case {
    const char* tokens;  // `@` stands for an identifier with a source span
    const char* tags;    // the records: a Text record as its text in brackets
  };
  const Case cases[] = {
      {"@ ; @", "010"},                           // one punct between built trees
      {"@ & mut x , @", "010010"},                 // four tokens between built trees
      {"@ & mut x ,", "0[&mut x,]"},               // the same at the end: text
      {"; @", "10"},                               // at the start of the output
      {"@ ( ) @", "0340"},                         // an empty group
      {"@ ( a b ) @", "030040"},                   // a small group with contents
      {"@ ( a b c ) @", "0[(a b c)]0"},            // a larger one: text
      {"@ 1u8 @", "0[1u8]0"},                      // a literal the Rust side would parse
      {"@ \"s\" @", "020"},                        // a plain string literal
      {"@ a b c d e f g h i @", "0[a b c d e f g h i]0"},  // long: text
      {"( @ ; )", "3014"},                         // inside a built group
      // After a built group, whose Close is written before the group is
      // known not to be text, for each way a group keeps room for the run
      // after it (braces do, other groups move when they turn out built).
      {"{ @ } ;", "3041"},
      {"( @ ) ;", "3041"},
      {"[ @ ] ( )", "30434"},
      {"{ @ } a b c d e f g h i", "304[a b c d e f g h i]"},
      {"( @ ) a b c d e f g h i", "304[a b c d e f g h i]"},
      {"{ ( @ ) x } ;", "3304041"},
      {"( { @ } x ) ; @", "33040410"},
      // A group that is text, and the run after it, in one Text record.
      {"{ a } ; @", "[{a};]0"},
      {"( a ) ; @", "[(a);]0"},
      {"@ { a } ; @", "030410"},
      {"{ { a } b } c d e f g h i j @", "[{{a}b}c d e f g h i j]0"},
  };
  for (const Case& c : cases) {
    syntax::Error error;
    auto ts = syntax::lex_str(c.tokens, syntax::kCallSite, &error);
    ASSERT_TRUE(ts) << c.tokens;
    for (Token& k : ts->tokens) {
      if (k.is_punct('@')) k = Token::ident(syntax::Text("x"), 1);
    }
    ByteBuf out;
    encode_output(*ts, OutputFormat::Text, 2, out);
    std::string tags;
    for (std::size_t pos = 0; pos < out.size();) {
      const std::uint8_t* p = out.data() + pos;
      auto u32 = [&](std::size_t at) {
        return static_cast<std::size_t>(p[at]) | static_cast<std::size_t>(p[at + 1]) << 8 |
               static_cast<std::size_t>(p[at + 2]) << 16 | static_cast<std::size_t>(p[at + 3]) << 24;
      };
      if (p[0] == 5) {
        tags += "[" + std::string(reinterpret_cast<const char*>(p + 5), u32(1)) + "]";
        pos += 5 + u32(1);
        continue;
      }
      tags += "0123456"[p[0] % 7];
      pos += p[0] == 1 ? 7 : p[0] == 3 ? 6 : p[0] == 4 ? 1 : 9 + u32(5);
    }
    EXPECT_EQ(tags, c.tags) << c.tokens;
    std::string why;
    auto back = decode_records(out.data(), out.size(), &why);
    ASSERT_TRUE(back) << c.tokens << ": " << why;
    expect_equal(*back, *ts);
  }
}

// Texts far longer than the room first reserved for the output, as text
// and as records, on both sides of groups.
TEST(Bridge, LongOutputGrowsTheBuffer) {
  TokenStream ts;
  const std::string long_name(5000, 'n');
  for (int i = 0; i < 8; ++i) {
    std::size_t brace = ts.open_group(Delimiter::Brace);
    ts.ident(syntax::Text(long_name), i % 2 == 0 ? 1 : 0);
    ts.ident(syntax::Text(long_name + "x"));
    ts.close_group(brace);
    ts.literal(syntax::Text("\"" + long_name + "\""));
  }
  for (OutputFormat format : {OutputFormat::Text, OutputFormat::Tokens}) {
    ByteBuf out;
    encode_output(ts, format, 2, out);
    std::string why;
    auto back = decode_records(out.data(), out.size(), &why);
    ASSERT_TRUE(back) << why;
    expect_equal(*back, ts);
  }
}

TEST(Bridge, InvalidOutputTokensArePanicsNamingThem) {
  struct Case {
    TokenStream ts;
    const char* message;
  };
  Case cases[3];
  cases[0].ts.ident("a-b");
  cases[0].message = "internal error: invalid identifier `a-b`";
  cases[1].ts.punct('a');
  cases[1].message = "internal error: invalid punctuation character `a`";
  cases[2].ts.literal("");
  cases[2].message = "internal error: invalid literal ``";
  // Twice in each format: identifiers found valid are remembered across
  // calls, invalid ones must fail every time.
  for (int round = 0; round < 2; ++round) {
    for (OutputFormat format : {OutputFormat::Text, OutputFormat::Tokens}) {
      for (const Case& c : cases) {
        ByteBuf out;
        try {
          encode_output(c.ts, format, 1, out);
          ADD_FAILURE() << c.message;
        } catch (const syntax::InternalPanic& p) {
          EXPECT_STREQ(p.what(), c.message);
        }
      }
    }
  }
  // A valid name stays valid once remembered, raw or not.
  TokenStream ok;
  ok.ident("valid_name");
  ok.ident("r#valid_name");
  for (int round = 0; round < 2; ++round) {
    ByteBuf out;
    EXPECT_NO_THROW(encode_output(ok, OutputFormat::Text, 1, out));
  }
}

}  // namespace
}  // namespace brelk::bridge
