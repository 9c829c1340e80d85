#include "syntax/token.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>

#include "fragment.h"
#include "syntax/alloc.h"
#include "syntax/error.h"
#include "syntax/print.h"
#include "syntax/quote.h"

namespace brelk::syntax {
namespace {

// Every Open's skip lands on a Close of the same delimiter, and nesting is
// proper.
bool balanced(const TokenStream& ts) {
  Vec<std::size_t> open;
  for (std::size_t i = 0; i < ts.size(); ++i) {
    if (ts[i].is_open()) open.push_back(i);
    if (ts[i].is_close()) {
      if (open.empty()) return false;
      std::size_t o = open.back();
      open.pop_back();
      if (o + ts[o].skip != i || ts[o].delim != ts[i].delim) return false;
    }
  }
  return open.empty();
}

TEST(TokenStream, GroupsRecordTheirExtent) {
  TokenStream inner;
  inner.ident("a");
  inner.punct(',');
  TokenStream ts;
  ts.ident("f", 3);
  ts.group(Delimiter::Parenthesis, inner, 4);
  std::size_t open = ts.open_group(Delimiter::Brace, 5);
  ts.group(Delimiter::Bracket, TokenStream(), 6);
  ts.close_group(open);
  ASSERT_TRUE(balanced(ts));
  ASSERT_EQ(ts.size(), 9u);
  EXPECT_EQ(ts[1].skip, 3u);
  EXPECT_EQ(ts[4].span, 4u);  // the Close carries the group's span
  EXPECT_EQ(ts[5].skip, 3u);
  EXPECT_EQ(ts[8].span, 5u);
  EXPECT_EQ(ts.next_tree(0), 1u);
  EXPECT_EQ(ts.next_tree(1), 5u);
  EXPECT_EQ(ts.next_tree(5), 9u);
  EXPECT_EQ(to_string(ts.slice(1, 5)), "( a , )");
  EXPECT_TRUE(ts.slice(3, 3).empty());
  EXPECT_EQ(ts.first_span(), 3u);
  EXPECT_EQ(ts.last_span(), 5u);
  EXPECT_EQ(TokenStream().first_span(), kCallSite);
}

TEST(TokenStream, AppendKeepsRelativeSkips) {
  TokenStream a;
  a.group(Delimiter::Brace, TokenStream());
  TokenStream b;
  b.ident("x");
  b.group(Delimiter::Parenthesis, a);
  TokenStream out;
  out.append(a);
  out.append(std::move(b));
  EXPECT_TRUE(b.empty());
  EXPECT_TRUE(balanced(out));
  EXPECT_EQ(to_string(out), "{} x ( {} )");
}

// Moving a stream in keeps the larger buffer and puts the shorter side in
// front of it or behind it; wrapping a moved stream in a group wraps it in
// place. Either way the result is the same as copying.
TEST(TokenStream, MovingInGivesWhatCopyingGives) {
  auto body = [] {
    TokenStream b;
    b.ident("x");
    b.group(Delimiter::Bracket, TokenStream());
    b.literal("1");
    return b;
  };
  TokenStream small;
  small.ident("a");
  small.group(Delimiter::Parenthesis, TokenStream());
  struct Case {
    const char* name;
    TokenStream (*build)(const TokenStream& small, TokenStream body);
    const char* want;
  };
  const Case cases[] = {
      {"short then long",
       [](const TokenStream& s, TokenStream b) {
         TokenStream out = s;
         out.append(std::move(b));
         return out;
       },
       "a () x [] 1"},
      {"long then short",
       [](const TokenStream& s, TokenStream b) {
         b.append(TokenStream(s));
         return b;
       },
       "x [] 1 a ()"},
      {"into an empty stream",
       [](const TokenStream&, TokenStream b) {
         TokenStream out;
         out.append(std::move(b));
         return out;
       },
       "x [] 1"},
      {"group around a moved stream",
       [](const TokenStream&, TokenStream b) {
         TokenStream out;
         out.group(Delimiter::Brace, std::move(b), 7);
         return out;
       },
       "{ x [] 1 }"},
      {"group after other tokens",
       [](const TokenStream& s, TokenStream b) {
         TokenStream out = s;
         out.group(Delimiter::Brace, std::move(b));
         return out;
       },
       "a () { x [] 1 }"},
  };
  for (const Case& c : cases) {
    TokenStream out = c.build(small, body());
    EXPECT_TRUE(balanced(out)) << c.name;
    EXPECT_EQ(to_string(out), c.want) << c.name;
  }
  TokenStream wrapped;
  wrapped.group(Delimiter::Brace, body(), 7);
  EXPECT_EQ(wrapped[0].skip, 5u);
  EXPECT_EQ(wrapped[0].span, 7u);
  EXPECT_EQ(wrapped[5].span, 7u);
  TokenStream gone = body();
  small.append(std::move(gone));
  EXPECT_TRUE(gone.empty());
}

// Texts are interned: equal texts share an id whatever built them, and an
// id reads back its text.
TEST(Text, EqualTextsShareAnId) {
  const std::string built = std::string("fie") + "ld_" + std::to_string(42);
  Text a(built);
  Text b("field_42");
  Text c(std::string_view("field_43"));
  EXPECT_EQ(a.id(), b.id());
  EXPECT_NE(a.id(), c.id());
  EXPECT_EQ(a.view(), "field_42");
  EXPECT_EQ(c, "field_43");
  EXPECT_TRUE(Text().empty());
  EXPECT_EQ(Text("").id(), Text().id());
  EXPECT_EQ(Text().view(), "");
  // Enough distinct texts to grow the table several times, and a long one.
  Vec<Text> many;
  for (int i = 0; i < 20000; ++i) many.push_back(Text("t" + std::to_string(i)));
  for (int i = 0; i < 20000; i += 997) EXPECT_EQ(many[i].view(), "t" + std::to_string(i));
  EXPECT_EQ(Text("t12345").id(), many[12345].id());
  const std::string long_text(100000, 'x');
  EXPECT_EQ(Text(long_text).view(), long_text);
  EXPECT_EQ(Text(long_text).id(), Text(long_text).id());
}

// A NUL-terminated text is found again by its address; a buffer at the
// same address holding another text (longer, shorter, a prefix, empty)
// gets that text's id, never the one before. Texts of every length around
// the inline comparison's word sizes are compared right.
TEST(Text, ReusedBufferGetsItsOwnText) {
  char buf[40];
  const char* texts[] = {"alpha", "alphabet", "alp", "", "alpha", "beta", "alpha\x80", "alpha"};
  for (const char* t : texts) {
    std::strcpy(buf, t);
    const Text from_buffer(static_cast<const char*>(buf));
    EXPECT_EQ(from_buffer.view(), t);
    EXPECT_EQ(from_buffer.id(), Text(std::string_view(t)).id()) << t;
  }
  for (std::size_t len = 1; len <= 33; ++len) {
    std::string a(len, 'q');
    std::string b = a;
    for (std::size_t at = 0; at < len; ++at) {
      b[at] = 'r';
      EXPECT_NE(Text(a).id(), Text(b).id()) << len << " " << at;
      EXPECT_EQ(Text(b).view(), b);
      b[at] = 'q';
    }
    EXPECT_EQ(Text(a).id(), Text(b).id());
  }
}

// Members made one after another (consecutive ids) and texts made around
// them: every member is found, nothing else is.
TEST(Text, TextSetHoldsExactlyItsMembers) {
  static const char* const kMembers[] = {
      "ts_a0", "ts_a1", "ts_a2", "ts_a3", "ts_a4", "ts_a5", "ts_a6", "ts_a7", "ts_a8", "ts_a9",
      "ts_b0", "ts_b1", "ts_b2", "ts_b3", "ts_b4", "ts_b5", "ts_b6", "ts_b7", "ts_b8", "ts_b9",
      "ts_c0", "ts_c1", "ts_c2", "ts_c3", "ts_c4", "ts_c5", "ts_c6", "ts_c7", "ts_c8", "ts_c9",
      "ts_d0", "ts_d1", "ts_d2", "ts_d3", "ts_d4", "ts_d5", "ts_d6", "ts_d7", "ts_d8", "ts_d9",
      "ts_e0", "ts_e1", "ts_e2", "ts_e3", "ts_e4", "ts_e5", "ts_e6", "ts_e7", "ts_e8", "ts_e9",
      "ts_f0", "ts_f1", "ts_f2", "ts_f3", "ts_f4", "ts_f5", "ts_f6", "ts_f7", "ts_f8", "ts_f9",
  };
  const TextSet set(kMembers);
  for (const char* m : kMembers) EXPECT_TRUE(set.contains(Text(m))) << m;
  for (int i = 0; i < 1000; ++i) EXPECT_FALSE(set.contains(Text("ts_other" + std::to_string(i))));
  EXPECT_FALSE(set.contains(Text()));
}

// Small token buffers are kept when freed and handed out again: streams
// made, grown past the kept sizes, copied and dropped in a mixed order
// keep their own tokens, and a reused buffer holds nothing of before.
TEST(TokenStream, ReusedBuffersKeepEachStreamsTokens) {
  auto fill = [](TokenStream& ts, std::size_t n, int tag) {
    for (std::size_t i = 0; i < n; ++i) ts.ident(Text("b" + std::to_string(tag) + "_" + std::to_string(i)));
  };
  auto holds = [](const TokenStream& ts, std::size_t n, int tag) {
    if (ts.size() != n) return false;
    for (std::size_t i = 0; i < n; ++i) {
      if (!ts[i].is_ident("b" + std::to_string(tag) + "_" + std::to_string(i))) return false;
    }
    return true;
  };
  for (int round = 0; round < 3; ++round) {
    Vec<TokenStream> streams;
    for (int tag = 0; tag < 150; ++tag) {
      TokenStream ts;
      fill(ts, static_cast<std::size_t>(tag % 70), tag);
      streams.push_back(std::move(ts));
    }
    for (int tag = 0; tag < 150; tag += 2) streams[tag] = TokenStream();  // back to the cache
    for (int tag = 0; tag < 150; tag += 2) {
      TokenStream ts;
      ts.tokens.reserve(static_cast<std::size_t>(tag % 9 + 1));
      EXPECT_TRUE(ts.empty());
      fill(ts, static_cast<std::size_t>(tag % 70) + 70, tag);  // grows past the kept sizes
      streams[tag] = ts;                                      // a copy, then the original dropped
    }
    for (int tag = 0; tag < 150; ++tag) {
      const std::size_t n = static_cast<std::size_t>(tag % 70) + (tag % 2 == 0 ? 70 : 0);
      ASSERT_TRUE(holds(streams[tag], n, tag)) << round << " " << tag;
    }
  }
}

TEST(Token, PackedFieldsKeepTheirValues) {
  // Kind, delimiter, jointness and the largest span id share one word.
  TokenStream ts;
  ts.punct('+', true, kMaxSpanId);
  ts.ident("x", kMaxSpanId - 1);
  std::size_t open = ts.open_group(Delimiter::None, kMaxSpanId);
  ts.literal("1", 1);
  ts.close_group(open);
  ASSERT_EQ(ts.size(), 5u);
  EXPECT_EQ(ts[0].kind, TokenKind::Punct);
  EXPECT_EQ(ts[0].ch, '+');
  EXPECT_TRUE(ts[0].joint);
  EXPECT_EQ(ts[0].span, kMaxSpanId);
  EXPECT_TRUE(ts[1].is_ident("x"));
  EXPECT_FALSE(ts[1].joint);
  EXPECT_EQ(ts[1].span, kMaxSpanId - 1);
  EXPECT_TRUE(ts[2].is_open(Delimiter::None));
  EXPECT_EQ(ts[2].skip, 2u);
  EXPECT_EQ(ts[2].span, kMaxSpanId);
  EXPECT_EQ(ts[3].kind, TokenKind::Literal);
  EXPECT_EQ(ts[3].text, "1");
  EXPECT_EQ(ts[4].kind, TokenKind::Close);
  EXPECT_EQ(ts[4].delim, Delimiter::None);
  EXPECT_EQ(ts[4].span, kMaxSpanId);
}

TEST(Token, SpanIdsAboveTheLimitAreRejectedNotTruncated) {
  using Make = void (*)(TokenStream&, SpanId);
  const Make makers[] = {
      [](TokenStream& ts, SpanId s) { ts.ident("a", s); },
      [](TokenStream& ts, SpanId s) { ts.punct(';', false, s); },
      [](TokenStream& ts, SpanId s) { ts.literal("1", s); },
      [](TokenStream& ts, SpanId s) { ts.close_group(ts.open_group(Delimiter::Brace, s)); },
      [](TokenStream& ts, SpanId s) { ts.group(Delimiter::Bracket, TokenStream(), s); },
      [](TokenStream& ts, SpanId s) {
        TokenStream inner;
        inner.ident("a");
        ts.group(Delimiter::Parenthesis, std::move(inner), s);  // wraps in place
      },
      [](TokenStream& ts, SpanId s) { ts.puncts("::", s); },
      [](TokenStream& ts, SpanId s) { ts.push(str_literal("a\n", s)); },
      [](TokenStream& ts, SpanId s) { ts.push(cached_str_literal("field", s)); },
  };
  for (std::size_t i = 0; i < std::size(makers); ++i) {
    TokenStream fits;
    makers[i](fits, kMaxSpanId);
    EXPECT_EQ(fits[0].span, kMaxSpanId) << "maker " << i;
    TokenStream over;
    try {
      makers[i](over, kMaxSpanId + 1);
      ADD_FAILURE() << "maker " << i << " took span id " << kMaxSpanId + 1;
    } catch (const InternalPanic& e) {
      EXPECT_STREQ(e.what(),
                   "internal error: span id 16777216 is above the limit of 16777215 (the input has too many tokens)");
    }
  }
}

// The makers without a span skip the span check; they must make exactly the
// tokens that the checked forms make at the call site.
TEST(Token, CallSiteFormsEqualTheCheckedFormsAtTheCallSite) {
  using Make = void (*)(TokenStream&);
  const std::pair<Make, Make> pairs[] = {
      {[](TokenStream& ts) { ts.ident("a"); }, [](TokenStream& ts) { ts.ident("a", kCallSite); }},
      {[](TokenStream& ts) { ts.punct(';'); }, [](TokenStream& ts) { ts.punct(';', false, kCallSite); }},
      {[](TokenStream& ts) { ts.punct(':', true); }, [](TokenStream& ts) { ts.punct(':', true, kCallSite); }},
      {[](TokenStream& ts) { ts.literal("1"); }, [](TokenStream& ts) { ts.literal("1", kCallSite); }},
      {[](TokenStream& ts) { ts.puncts("..="); }, [](TokenStream& ts) { ts.puncts("..=", kCallSite); }},
      {[](TokenStream& ts) { ts.close_group(ts.open_group(Delimiter::Brace)); },
       [](TokenStream& ts) { ts.close_group(ts.open_group(Delimiter::Brace, kCallSite)); }},
      {[](TokenStream& ts) {
         TokenStream inner;
         inner.ident("x");
         ts.group(Delimiter::Bracket, inner);
         ts.group(Delimiter::Parenthesis, std::move(inner));
         TokenStream wrapped;
         wrapped.ident("y");
         ts.group(Delimiter::None, std::move(wrapped));
         TokenStream alone;
         alone.punct('!');
         TokenStream empty;
         empty.group(Delimiter::Brace, std::move(alone));  // wraps in place
         ts.append(empty);
       },
       [](TokenStream& ts) {
         TokenStream inner;
         inner.ident("x", kCallSite);
         ts.group(Delimiter::Bracket, inner, kCallSite);
         ts.group(Delimiter::Parenthesis, std::move(inner), kCallSite);
         TokenStream wrapped;
         wrapped.ident("y", kCallSite);
         ts.group(Delimiter::None, std::move(wrapped), kCallSite);
         TokenStream alone;
         alone.punct('!', false, kCallSite);
         TokenStream empty;
         empty.group(Delimiter::Brace, std::move(alone), kCallSite);
         ts.append(empty);
       }},
      {[](TokenStream& ts) { ts.push(str_literal("a\"b")); },
       [](TokenStream& ts) { ts.push(str_literal("a\"b", kCallSite)); }},
      {[](TokenStream& ts) { ts.push(cached_str_literal("name")); },
       [](TokenStream& ts) { ts.push(cached_str_literal("name", kCallSite)); }},
  };
  for (std::size_t i = 0; i < std::size(pairs); ++i) {
    TokenStream a;
    TokenStream b;
    a.punct('#', false, 7);  // a token before, so that group indices are not 0
    b.punct('#', false, 7);
    pairs[i].first(a);
    pairs[i].second(b);
    ASSERT_EQ(a.size(), b.size()) << "pair " << i;
    for (std::size_t k = 0; k < a.size(); ++k) {
      // Every field, the second word read whole (text, skip or char).
      EXPECT_EQ(a[k].kind, b[k].kind) << "pair " << i << " token " << k;
      EXPECT_EQ(a[k].delim, b[k].delim) << "pair " << i << " token " << k;
      EXPECT_EQ(a[k].joint, b[k].joint) << "pair " << i << " token " << k;
      EXPECT_EQ(a[k].span, b[k].span) << "pair " << i << " token " << k;
      std::uint32_t wa, wb;
      std::memcpy(&wa, &a[k].skip, sizeof wa);
      std::memcpy(&wb, &b[k].skip, sizeof wb);
      EXPECT_EQ(wa, wb) << "pair " << i << " token " << k << ": " << to_string(a) << " vs " << to_string(b);
    }
    EXPECT_TRUE(balanced(a)) << "pair " << i;
  }
}

// What only allocates cannot throw (a failed allocation aborts), so its
// callers need no cleanup code; what can fail for real still may throw.
static_assert(noexcept(std::declval<Vec<Token>&>().push_back(Token())));
static_assert(noexcept(Vec<Token>(std::declval<const Vec<Token>&>())));
static_assert(noexcept(std::declval<Vec<TokenStream>&>().emplace_back(std::declval<const TokenStream&>())));
static_assert(noexcept(Vec<Vec<TokenStream>>(std::declval<const Vec<Vec<TokenStream>>&>())));
static_assert(!noexcept(std::declval<Vec<std::string>&>().push_back(std::declval<const std::string&>())));
static_assert(noexcept(std::declval<TokenStream&>().append(std::declval<const TokenStream&>())));
static_assert(noexcept(std::declval<TokenStream&>().punct(',')));
static_assert(!noexcept(std::declval<TokenStream&>().punct(',', false, SpanId{1})));
static_assert(noexcept(std::declval<Bindings&>().set(Text(), TokenStream())));
static_assert(noexcept(Text("a")));

TEST(Alloc, FailureAbortsWithRustsMessage) {
  EXPECT_DEATH(alloc_failed(123456), "^memory allocation of 123456 bytes failed\n$");
}

TEST(TokenStream, PunctsJoinAllButTheLast) {
  TokenStream ts;
  ts.puncts("::", 2);
  ts.puncts("=>");
  ts.puncts(">>=");
  Vec<bool> joint;
  for (const Token& t : ts.tokens) joint.push_back(t.joint);
  EXPECT_EQ(joint, (Vec<bool>{true, false, true, false, true, true, false}));
  EXPECT_EQ(ts[0].span, 2u);
  EXPECT_EQ(to_string(ts), ":: => >>=");
}

TEST(TokenStream, UnrawText) {
  EXPECT_EQ(unraw_text("r#type"), "type");
  EXPECT_EQ(unraw_text("r#"), "r#");
  EXPECT_EQ(unraw_text("rust"), "rust");
}

TEST(Error, CompileErrorCarriesStartAndEndSpans) {
  Error e(3, 8, "bad \"thing\"");
  e.combine(Error(4, 4, "second"));
  EXPECT_EQ(e.first_message(), "bad \"thing\"");
  TokenStream ts = e.to_compile_error();
  ASSERT_TRUE(balanced(ts));
  EXPECT_EQ(to_string(ts),
            ":: core :: compile_error ! { \"bad \\\"thing\\\"\" } :: core :: compile_error ! { \"second\" }");
  // `::core::compile_error!` on the start span, the braces and the message on
  // the end span.
  for (std::size_t i = 0; i < 7; ++i) EXPECT_EQ(ts[i].span, 3u) << i;
  for (std::size_t i = 7; i < 10; ++i) EXPECT_EQ(ts[i].span, 8u) << i;
  EXPECT_EQ(ts[10].span, 4u);
}

TEST(Error, SpannedByCoversFirstToLastToken) {
  TokenStream ts;
  ts.ident("a", 5);
  ts.group(Delimiter::Parenthesis, TokenStream(), 9);
  Error e = Error::spanned_by(ts, "m");
  ASSERT_EQ(e.messages.size(), 1u);
  EXPECT_EQ(e.messages[0].start, 5u);
  EXPECT_EQ(e.messages[0].end, 9u);
}

TEST(Error, PanicsCarryTheirMessage) {
  try {
    unreachable("field without a name");
    FAIL();
  } catch (const InternalPanic& p) {
    EXPECT_STREQ(p.what(), "internal error: entered unreachable code: field without a name");
  }
  EXPECT_THROW(internal_panic("x"), InternalPanic);
}

TEST(Error, DebugStrMatchesRustDebugFormatting) {
  struct Case {
    std::string in;
    const char* out;
  };
  const Case cases[] = {
      {"plain", "\"plain\""},
      {"q\"b\\", "\"q\\\"b\\\\\""},
      {"it's", "\"it's\""},
      {"a\nb\rc\td", "\"a\\nb\\rc\\td\""},
      {std::string("\0\x01\x7f", 3), "\"\\0\\u{1}\\u{7f}\""},
      {"é 日本 😀", "\"é 日本 😀\""},
      {"\xE2\x80\x8B\xC2\x85", "\"\\u{200b}\\u{85}\""},
      // A plain ASCII prefix, then characters that need a look.
      {"", "\"\""},
      {"name é\x7f~", "\"name é\\u{7f}~\""},
  };
  for (const auto& c : cases) EXPECT_EQ(debug_str(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace brelk::syntax
