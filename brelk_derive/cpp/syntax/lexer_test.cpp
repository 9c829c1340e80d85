/*
 * Pins the lexer's behaviour with tables of short Rust sources and their expected tokens, errors
 * and source ranges. Most tables go through `lex_dump`, which lexes with one fixed span and
 * flattens the result to a string, so they say nothing about positions. Positions are tested
 * through `lex_file`: each token or message holds only an id, which must be looked up in the same
 * `SpanTable` that the call filled. Separate tests cover the decoding of string literals and a
 * round trip of corpus files through the pretty printer.
 */
#include "syntax/lexer.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "syntax/print.h"
#include "testing/test_support.h"
#include "tools/pretty.h"

namespace brelk::syntax {
namespace {

using testing::corpus_files;

// Kind-tagged rendering: I(ident) L(literal) P(alone punct) J(joint punct),
// delimiters as themselves, invisible groups as « ».
std::string dump(const TokenStream& ts) {
  // A space goes before each token except the first, so brackets are spaced out too: `(1.)` is
  // rendered as `( L(1.) )`. Spans and `skip` are left out, so two streams with equal dumps may
  // still differ in those.
  std::string out;
  for (const Token& t : ts.tokens) {
    if (!out.empty()) out += ' ';
    switch (t.kind) {
      case TokenKind::Ident: out += "I(" + t.text + ")"; break;
      case TokenKind::Literal: out += "L(" + t.text + ")"; break;
      case TokenKind::Punct: out += std::string(t.joint ? "J(" : "P(") + t.ch + ")"; break;
      case TokenKind::Open:
        out += t.delim == Delimiter::Parenthesis ? "(" : t.delim == Delimiter::Bracket ? "[" : t.delim == Delimiter::Brace ? "{" : "«";
        break;
      case TokenKind::Close:
        out += t.delim == Delimiter::Parenthesis ? ")" : t.delim == Delimiter::Bracket ? "]" : t.delim == Delimiter::Brace ? "}" : "»";
        break;
    }
  }
  return out;
}

// Folds a failure into the returned string as `error: ` plus the first message, so one table can
// hold both accepted and rejected sources.
std::string lex_dump(std::string_view src) {
  Error error;
  Opt<TokenStream> ts = lex_str(src, kCallSite, &error);
  if (!ts) return "error: " + error.first_message();
  return dump(*ts);
}

struct LexCase {
  const char* src;
  const char* expected;
};

// Uses EXPECT rather than ASSERT so that the remaining rows still run after a mismatch; the source
// is printed because rows have no names.
void check_table(const Vec<LexCase>& cases) {
  for (const auto& c : cases) EXPECT_EQ(lex_dump(c.src), c.expected) << "source: " << c.src;
}

// The prefixes count only when their literal or identifier follows at once: the blank in `r #x`
// leaves three tokens, and `b`, `c`, `br` and `cr` without a quote are plain identifiers.
TEST(Lexer, IdentifiersAndRawIdentifiers) {
  check_table({
      {"a _x r#type r#match", "I(a) I(_x) I(r#type) I(r#match)"},
      {"straße café_2 日本", "I(straße) I(café_2) I(日本)"},
      {"_", "I(_)"},
      {"r #x", "I(r) P(#) I(x)"},
      {"b c br cr", "I(b) I(c) I(br) I(cr)"},
  });
}

// A punct is joint when another operator character follows it directly. In `x+=-1` the `+` and `=`
// are joint, but `-` is alone because a digit comes next. The quote of a lifetime is the
// exception: it is joint although an identifier follows.
TEST(Lexer, PunctSpacing) {
  check_table({
      {"a::b => c", "I(a) J(:) P(:) I(b) J(=) P(>) I(c)"},
      {"x+=-1", "I(x) J(+) J(=) P(-) L(1)"},
      {"a ..= b", "I(a) J(.) J(.) P(=) I(b)"},
      {"#![x] #[y]", "J(#) P(!) [ I(x) ] P(#) [ I(y) ]"},
      // A comment after a punct separates it like a blank.
      {"+//c\n-", "P(+) P(-)"},
      {"+/*c*/-", "P(+) P(-)"},
      {"a/ /b", "I(a) P(/) P(/) I(b)"},
      // The quote of a lifetime is no operator: `&` stays alone before it.
      {"&'a T", "P(&) J(') I(a) I(T)"},
      {"$x ?~@", "P($) I(x) J(?) J(~) P(@)"},
      {"f(a, [b], {c});", "I(f) ( I(a) P(,) [ I(b) ] P(,) { I(c) } ) P(;)"},
  });
}

// A quote starts either a lifetime or a character literal, and the closing quote decides: `'a'` is
// one literal, while `'a` without it becomes a joint quote and an identifier.
TEST(Lexer, LifetimesAndChars) {
  check_table({
      {"'a 'static '_ 'r#a 'de", "J(') I(a) J(') I(static) J(') I(_) J(') I(r#a) J(') I(de)"},
      {"<'a>", "P(<) J(') I(a) P(>)"},
      {"'a' '\\'' '\\\\' ' ' '\"'", "L('a') L('\\'') L('\\\\') L(' ') L('\"')"},
      {"'\\u{1F600}' '😀' '\\n' '\\x7f'", "L('\\u{1F600}') L('😀') L('\\n') L('\\x7f')"},
      {"'a'suffix", "L('a'suffix)"},
      {"b'a' b'\\'' b'\\x7f'", "L(b'a') L(b'\\'') L(b'\\x7f')"},
      // A lifetime right before a char.
      // `b` is the char's suffix; the last quote opens another char.
      {"'a'b'", "error: unterminated character literal"},
  });
}

// Literal tokens keep their source text, with prefix, escapes and suffix undecoded. A raw string
// ends only at a quote with as many `#` as it opened with, so in `r##"x"#y"##` the inner `"#` is
// content.
TEST(Lexer, StringForms) {
  check_table({
      {R"("a\"b" "x"suffix "")", R"(L("a\"b") L("x"suffix) L(""))"},
      {"\"multi\nline\"", "L(\"multi\nline\")"},
      {R"(r"a\b" r#"a"b"# r##"x"#y"##)", R"(L(r"a\b") L(r#"a"b"#) L(r##"x"#y"##))"},
      {R"(b"ab" br"x" br#"x"#)", R"(L(b"ab") L(br"x") L(br#"x"#))"},
      {R"(c"x" cr"x" cr#"y"#)", R"(L(c"x") L(cr"x") L(cr#"y"#))"},
      {R"("\\" x)", R"(L("\\") I(x))"},
      {R"(r#"x"#_s)", R"(L(r#"x"#_s))"},
  });
}

// What surrounds a dot decides whether it belongs to the number. `1.` before `)` keeps it, while
// `1..2` and `1.foo()` give it up to the range or the method call. After a single dot, as in
// `x.0.1`, the digits are split into two tuple indices, yet after `..` the `1.5` stays one float.
TEST(Lexer, Numbers) {
  check_table({
      {"0 1_000 0xFF_u8 0o77 0b1010i32 123usize", "L(0) L(1_000) L(0xFF_u8) L(0o77) L(0b1010i32) L(123usize)"},
      {"1.0 1e10 1E+3 1.5e-3f32 2.5f64 1_0.0_1", "L(1.0) L(1e10) L(1E+3) L(1.5e-3f32) L(2.5f64) L(1_0.0_1)"},
      {"(1.)", "( L(1.) )"},
      {"1..2 1..=2", "L(1) J(.) P(.) L(2) L(1) J(.) J(.) P(=) L(2)"},
      {"1.foo()", "L(1) P(.) I(foo) ( )"},
      {"x.0.1", "I(x) P(.) L(0) P(.) L(1)"},
      {"1.0.max(2.5)", "L(1.0) P(.) I(max) ( L(2.5) )"},
      {"0..1.5", "L(0) J(.) P(.) L(1.5)"},
      {"-1i8", "P(-) L(1i8)"},
  });
}

TEST(Lexer, Comments) {
  check_table({
      {"a // c\n b /* x /* y */ z */ c", "I(a) I(b) I(c)"},
      {"//// plain\n/*** plain */ /**/ x", "I(x)"},
      {"/// outer\nx", "P(#) [ I(doc) P(=) L(\" outer\") ] I(x)"},
      {"//! inner", "P(#) P(!) [ I(doc) P(=) L(\" inner\") ]"},
      {"/** block */", "P(#) [ I(doc) P(=) L(\" block \") ]"},
      {"/*! in\nblock */", "P(#) P(!) [ I(doc) P(=) L(\" in\\nblock \") ]"},
      {"/** a /* nested */ b */", "P(#) [ I(doc) P(=) L(\" a /* nested */ b \") ]"},
      // The doc text is escaped as a char-wise debug string.
      {"/// it's \"q\" \\ \t", "P(#) [ I(doc) P(=) L(\" it\\'s \\\"q\\\" \\\\ \\t\") ]"},
      {"///\r\nx", "P(#) [ I(doc) P(=) L(\"\") ] I(x)"},
  });
}

// The end position is exclusive. For `x "abc` plus a newline the error starts at 1:3 and ends at
// 2:1, because the unterminated string swallows the newline.
struct ErrorCase {
  const char* src;
  const char* message;
  std::uint32_t line, column, end_line, end_column;
};

// Delimiter errors point at different ends: a mismatch at the closing one, an unclosed group at
// the innermost opening one, as with the `(` at 2:3.
TEST(Lexer, ErrorsArePositioned) {
  const ErrorCase cases[] = {
      {"a /* b", "unterminated block comment", 1, 3, 1, 7},
      {"x\n/** b", "unterminated block doc-comment", 2, 1, 2, 6},
      {"x \"abc\n", "unterminated double quote string", 1, 3, 2, 1},
      {"b\"x", "unterminated double quote byte string", 1, 1, 1, 4},
      {"c\"x", "unterminated C string", 1, 1, 1, 4},
      {"r##\"x\"#", "unterminated raw string", 1, 1, 1, 8},
      {"r#\"x", "unterminated raw string", 1, 1, 1, 5},
      {"br##x", "found invalid character; only `#` is allowed in raw string delimitation: x", 1, 5, 1, 6},
      {"x\n  )", "unexpected closing delimiter: `)`", 2, 3, 2, 4},
      {"( ]", "mismatched closing delimiter: `]`", 1, 3, 1, 4},
      {"fn f() {\n  (x", "unclosed delimiter", 2, 3, 2, 4},
      {"a € b", "unknown start of token: \\u{20ac}", 1, 3, 1, 4},
      {"a ` b", "unknown start of token: `", 1, 3, 1, 4},
      {"\"é\" \\", "unknown start of token: \\", 1, 5, 1, 6},
      {"'ab'", "character literal may only contain one codepoint", 1, 1, 1, 5},
      {"''", "empty character literal", 1, 1, 1, 3},
      {"x '1a", "lifetimes cannot start with a number", 1, 3, 1, 6},
      {"' \n", "unterminated character literal", 1, 1, 1, 3},
      {"b'a", "unterminated byte constant", 1, 1, 1, 4},
      {"0x_ 1", "no valid digits found for number", 1, 1, 1, 4},
      {"1e+x", "expected at least one digit in exponent", 1, 1, 1, 4},
      {"r#self", "`self` cannot be a raw identifier", 1, 1, 1, 7},
      {"a \xff", "stream did not contain valid UTF-8", 1, 3, 1, 4},
  };
  for (const auto& c : cases) {
    SpanTable spans;
    Error error;
    EXPECT_FALSE(lex_file(c.src, spans, &error).has_value()) << c.src;
    ASSERT_EQ(error.messages.size(), 1u) << c.src;
    EXPECT_EQ(error.first_message(), c.message) << c.src;
    // The failed call must have added the error's range to the table too, since the message
    // carries only its id.
    const SourceRange& r = spans[error.messages[0].start];
    EXPECT_EQ(error.messages[0].start, error.messages[0].end) << c.src;
    EXPECT_EQ((Vec<std::uint32_t>{r.line, r.column, r.end_line, r.end_column}),
              (Vec<std::uint32_t>{c.line, c.column, c.end_line, c.end_column}))
        << c.src;
  }
}

TEST(Lexer, ErrorWithoutOutputPointerDoesNotCrash) {
  EXPECT_FALSE(lex_str("( ]", kCallSite, nullptr).has_value());
  SpanTable spans;
  EXPECT_FALSE(lex_file("\"", spans, nullptr).has_value());
}

std::string range_of(const SpanTable& spans, SpanId id) {
  const SourceRange& r = spans[id];
  return std::to_string(r.line) + ":" + std::to_string(r.column) + "-" + std::to_string(r.end_line) +
         ":" + std::to_string(r.end_column);
}

// Both delimiters of a group carry the whole group's range, so `(` and `)` are each 1:5-1:16.
TEST(Lexer, FileSpans) {
  // Columns count characters: `é` is one column.
  const char* src = "fn f(é: &'a u8) {\n  \"two\nlines\" x\n}\n/// doc\nz";
  SpanTable spans;
  Error error;
  Opt<TokenStream> ts = lex_file(src, spans, &error);
  ASSERT_TRUE(ts.has_value()) << error.first_message();
  Vec<std::string> got;
  for (const Token& t : ts->tokens) got.push_back(range_of(spans, t.span));
  Vec<std::string> want = {
      "1:1-1:3",  // fn
      "1:4-1:5",  // f
      "1:5-1:16", // (
      "1:6-1:7",  // é
      "1:7-1:8",  // :
      "1:9-1:10", // &
      "1:10-1:11", // '
      "1:11-1:12", // a
      "1:13-1:15", // u8
      "1:5-1:16",  // )
      "1:17-4:2",  // {
      "2:3-3:7",   // "two\nlines"
      "3:8-3:9",   // x
      "1:17-4:2",  // }
      // The doc attribute's tokens all carry the comment's span.
      "5:1-5:8", "5:1-5:8", "5:1-5:8", "5:1-5:8", "5:1-5:8", "5:1-5:8",
      "6:1-6:2",  // z
  };
  EXPECT_EQ(got, want);
  // Distinct tokens get distinct span ids.
  EXPECT_NE(ts->tokens[0].span, ts->tokens[1].span);
  // `skip` is the distance from an opening token to its closing one: `(` is token 2 and `)` is
  // token 9, hence 7.
  EXPECT_EQ(ts->tokens[2].skip, 7u);
}

TEST(Lexer, SpanIdsPastTheTableLimitAreAnInternalError) {
  // A table that holds ids up to 3 takes three tokens and rejects the
  // fourth rather than handing out an id a token cannot hold.
  SpanTable fits(3);
  Error error;
  Opt<TokenStream> ts = lex_file("a b c", fits, &error);
  ASSERT_TRUE(ts.has_value());
  EXPECT_EQ((*ts)[2].span, 3u);
  SpanTable full(3);
  try {
    // The overflow leaves `lex_file` as an exception instead of a message in `error`. Slot 0 is
    // taken by the call site, so three tokens use ids 1 to 3 and the fourth asks for 4.
    lex_file("a b c d", full, &error);
    ADD_FAILURE() << "a fourth span id was handed out";
  } catch (const InternalPanic& e) {
    EXPECT_STREQ(e.what(),
                 "internal error: span id 4 is above the limit of 16777215 (the input has too many tokens)");
  }
}

TEST(Lexer, LexStrGivesEveryTokenTheSpan) {
  Opt<TokenStream> ts = lex_str("a::<'b>(\"c\") /// d", 7, nullptr);
  ASSERT_TRUE(ts.has_value());
  for (const Token& t : ts->tokens) EXPECT_EQ(t.span, 7u) << dump(*ts);
  EXPECT_EQ(dump(*ts), "I(a) J(:) J(:) P(<) J(') I(b) P(>) ( L(\"c\") ) P(#) [ I(doc) P(=) L(\" d\") ]");
}

// A leading `#!` is a shebang unless the next token is `[`. Blanks and comments in between are
// looked through, and a byte order mark before it is ignored.
TEST(Lexer, ShebangIsSkippedOnlyInFiles) {
  SpanTable spans;
  Opt<TokenStream> ts = lex_file("#!/usr/bin/env run\nfn", spans, nullptr);
  ASSERT_TRUE(ts.has_value());
  EXPECT_EQ(dump(*ts), "I(fn)");
  ts = lex_file("#![allow(x)]", spans, nullptr);
  ASSERT_TRUE(ts.has_value());
  EXPECT_EQ(dump(*ts), "J(#) P(!) [ I(allow) ( I(x) ) ]");
  ts = lex_file("\xEF\xBB\xBF#! /* c */ [x]", spans, nullptr);
  ASSERT_TRUE(ts.has_value());
  EXPECT_EQ(dump(*ts), "J(#) P(!) [ I(x) ]");
}

TEST(ParseStrLit, DecodesEscapesAndSuffix) {
  struct Case {
    const char* text;
    // A `std::string` because the first row's value contains a NUL, at which a C string would end;
    // its explicit length of 9 counts that byte.
    std::string value;
    const char* suffix;
  };
  const Case cases[] = {
      {R"("a\nb\t\r\\\0\'\"")", std::string("a\nb\t\r\\\0'\"", 9), ""},
      {R"("\x41\u{1F600}\u{e9}")", "A\xF0\x9F\x98\x80\xC3\xA9", ""},
      {"\"a\\\n   \t b\"", "ab", ""},
      {"\"line\nbreak\"", "line\nbreak", ""},
      {R"(r#"a"b\n"#)", "a\"b\\n", ""},
      {R"(r"x")", "x", ""},
      {R"("x"suf)", "x", "suf"},
      {R"(r#"x"#_2)", "x", "_2"},
  };
  for (const auto& c : cases) {
    Opt<StrLit> lit = parse_str_lit(c.text);
    ASSERT_TRUE(lit.has_value()) << c.text;
    EXPECT_EQ(lit->value, c.value) << c.text;
    EXPECT_EQ(lit->suffix, c.suffix) << c.text;
  }
}

// Covers other literal kinds, missing terminators, an unknown escape, `\x` above 7F, code points
// that are too large, surrogate or empty, and a suffix that starts with a digit.
TEST(ParseStrLit, RejectsNonStringLiterals) {
  for (const char* text : {"b\"x\"", "c\"x\"", "'a'", "1", "\"open", "\"\\q\"", "\"\\x80\"",
                           "\"\\u{110000}\"", "\"\\u{D800}\"", "\"\\u{}\"", "r#\"x\"", "\"x\"1a", "x"}) {
    EXPECT_FALSE(parse_str_lit(text).has_value()) << text;
  }
}

TEST(Lexer, CorpusLexesAndPrettyRoundTrips) {
  Vec<std::string> files = corpus_files();
  if (files.empty()) GTEST_SKIP() << "no corpus found";
  for (const auto& path : files) {
    // Binary mode keeps line endings as they are in the file, so the lexer sees the original
    // bytes.
    std::ifstream in(path, std::ios::binary);
    std::stringstream buf;
    buf << in.rdbuf();
    SpanTable spans;
    Error error;
    // The source string is a temporary that dies with this statement, while the tokens are used
    // further down, so they must not refer back into it.
    Opt<TokenStream> ts = lex_file(buf.str(), spans, &error);
    if (!ts) {
      const SourceRange& r = spans[error.messages[0].start];
      ADD_FAILURE() << path << ":" << r.line << ":" << r.column << ": " << error.first_message();
      continue;
    }
    EXPECT_GT(ts->size(), 0u) << path;
    // Printing may move tokens around, so only the dumps are compared. They include joint flags,
    // so the printer must not separate joint puncts or join lone ones.
    Opt<TokenStream> again = lex_str(pretty(*ts), kCallSite, &error);
    ASSERT_TRUE(again.has_value()) << path << ": " << error.first_message();
    EXPECT_EQ(dump(*again), dump(*ts)) << path;
  }
}

}  // namespace
}  // namespace brelk::syntax
