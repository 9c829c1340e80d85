// Attribute slots, readers, the container/variant/field parsers and the type
// predicates. Items are lexed from one-line sources so every token has its
// own span; messages are compared with their line:column ranges.
#include "internals/attr.h"

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <string>

#include "syntax/lexer.h"
#include "syntax/print.h"
#include "syntax/vec.h"

namespace brelk::internals::attr {
namespace {

using syntax::SpanTable;
using syntax::TokenStream;

// Turns a zero-based half-open offset pair into the 1-based columns that Parsed::render prints. In
// `#[brelk(rename = ...` the keyword spans offsets 8 to 14, which gives `1:9-1:15`. The line is
// fixed at 1, so sources must stay on one line.
std::string col_range(std::size_t begin, std::size_t end) {
  return "1:" + std::to_string(begin + 1) + "-1:" + std::to_string(end + 1);
}

// The cast matters because std::isalnum is undefined for negative values, which a plain char can
// hold for non-ASCII bytes.
bool ident_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Position of the n-th (1-based) occurrence of `needle` that is not part of
// a longer identifier (so `tag` does not match inside `untagged`).
std::size_t find_nth(std::string_view src, std::string_view needle, int n) {
  std::size_t pos = 0;
  for (;;) {
    pos = src.find(needle, pos);
    if (pos == std::string_view::npos) break;
    // A boundary is checked just where the needle itself begins or ends with an identifier
    // character. A needle such as `"t"` with its quotes, or `(rename)`, therefore matches next to
    // anything. Testing for position 0 and for the end of the source first keeps both lookups in
    // range.
    bool starts = !ident_char(needle.front()) || pos == 0 || !ident_char(src[pos - 1]);
    std::size_t end = pos + needle.size();
    bool ends = !ident_char(needle.back()) || end == src.size() || !ident_char(src[end]);
    // The counter drops only for whole matches, because `--n` is evaluated last. Searching `tag`
    // in `untagged, tag` skips the hit inside `untagged` without counting it and returns the
    // second one for n = 1.
    if (starts && ends && --n == 0) return pos;
    ++pos;
  }
  // ADD_FAILURE marks the test as failed but does not stop it, so a position still has to be
  // returned.
  ADD_FAILURE() << "no occurrence of " << needle;
  return 0;
}

// Range of the n-th occurrence of `needle` in a one-line source.
std::string at(std::string_view src, std::string_view needle, int n = 1) {
  std::size_t pos = find_nth(src, needle, n);
  return col_range(pos, pos + needle.size());
}

// From the n-th occurrence of `from` to the end of the first `to` after it.
std::string from_to(std::string_view src, std::string_view from, std::string_view to, int n = 1) {
  std::size_t pos = find_nth(src, from, n);
  // The search for `to` starts after `from` and is a raw substring search without identifier
  // boundaries. In `#[brelk(tag = "t")]`, going from `tag` to `"t"` covers offsets 8 to 17, which
  // gives `1:9-1:18`.
  std::size_t end = src.find(to, pos + from.size());
  EXPECT_NE(end, std::string_view::npos) << to;
  return col_range(pos, end + to.size());
}

// The rendered form of a message whose span is the call site and not a place in the source.
constexpr const char* kCallSiteRange = "0:0-0:0";

// `$( ... )` in a test source stands for an invisible group, the way a
// declarative macro passes a substituted fragment: the `$` is dropped and
// the parentheses become the group, which keeps their span.
TokenStream with_invisible_groups(const TokenStream& in) {
  TokenStream out;
  // A stack of the handles that open_group returned. A closing token closes the group on top,
  // whatever its kind, so a `)` ends an invisible group or a plain one depending on how that group
  // was opened. The input must be balanced, since the stack is read without a check.
  Vec<std::size_t> open;
  for (std::size_t i = 0; i < in.size(); ++i) {
    const syntax::Token& t = in[i];
    if (t.is_punct('$') && i + 1 < in.size() && in[i + 1].is_open(syntax::Delimiter::Parenthesis)) {
      // The group takes the span of the parenthesis after the `$`. The extra step of the index
      // skips that parenthesis, which would otherwise open a second, visible group.
      open.push_back(out.open_group(syntax::Delimiter::None, in[i + 1].span));
      ++i;
    } else if (t.is_open()) {
      open.push_back(out.open_group(t.delim, t.span));
    } else if (t.is_close()) {
      out.close_group(open.back());
      open.pop_back();
    } else {
      out.push(t);
    }
  }
  return out;
}

// The source a `$( ... )` source reads as without its invisible groups:
// `$(` and its `)` become blanks, so every other token keeps its column.
std::string without_invisible_groups(std::string src) {
  Vec<std::size_t> parens;  // positions of open parentheses; npos for plain ones
  // Parentheses and `$` inside string literals are text and must stay as they are, so the scan
  // tracks whether it is in a string. A backslash skips the next character, which keeps an escaped
  // quote from ending the literal.
  bool in_string = false;
  for (std::size_t i = 0; i < src.size(); ++i) {
    char c = src[i];
    if (in_string) {
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '$' && i + 1 < src.size() && src[i + 1] == '(') {
      // Two blanks replace two characters, so the length does not change. `$(rename = "a")`
      // becomes `  rename = "a" ` with `rename` at its old column. The pushed index just has to
      // differ from npos, to mark the parenthesis whose partner is blanked too.
      src[i] = src[i + 1] = ' ';
      parens.push_back(i);
      ++i;
    } else if (c == '(') {
      parens.push_back(std::string::npos);
    } else if (c == ')') {
      // A plain `)` is kept: in `$(rename(serialize = "s"))` the inner one pops npos and stays,
      // and the outer one pops an index and becomes a blank.
      if (parens.back() != std::string::npos) src[i] = ' ';
      parens.pop_back();
    }
  }
  return src;
}

// A source with its span table, token stream and parsed item kept together. Messages hold span
// ids, so they can be turned into columns only with the table of the same Parsed.
struct Parsed {
  SpanTable spans;
  TokenStream tokens;
  Opt<syntax::DeriveInput> item;

  // Lexing or parsing failures are recorded as test failures and leave `item` empty, so users of
  // the struct test it before reading. The groups are converted between the two steps, because the
  // lexer sees `$(` as ordinary tokens while the parser has to meet a real invisible group.
  explicit Parsed(std::string_view src) {
    syntax::Error error;
    auto lexed = syntax::lex_file(src, spans, &error);
    if (!lexed) {
      ADD_FAILURE() << "lex: " << error.first_message();
      return;
    }
    tokens = with_invisible_groups(*lexed);
    item = syntax::parse_derive_input(tokens, &error);
    if (!item) ADD_FAILURE() << "parse: " << error.first_message() << " in " << src;
  }

  // No error renders as an empty list, which is what the tests mean by `errors.empty()`. Each line
  // joins the start of the first span to the end of the last one, so a message over several tokens
  // covers them all. Messages keep the order in which they were recorded.
  Vec<std::string> render(const Opt<syntax::Error>& error) const {
    Vec<std::string> out;
    if (!error) return out;
    for (const auto& m : error->messages) {
      const auto& a = spans[m.start];
      const auto& b = spans[m.end];
      out.push_back(std::to_string(a.line) + ":" + std::to_string(a.column) + "-" +
                    std::to_string(b.end_line) + ":" + std::to_string(b.end_column) + ": " +
                    m.message);
    }
    return out;
  }
};

// Generic arguments are left out: `other::Remote<T>` gives `other::Remote`. Tests that care about
// the arguments check args_kind separately.
std::string path_text(const syntax::Path& p) {
  std::string out = p.leading_colon ? "::" : "";
  for (std::size_t i = 0; i < p.segments.size(); ++i)
    out += (i ? "::" : "") + p.segments[i].ident.text;
  return out;
}

// The texts come in the set's own order, which the tests expect to be sorted and free of
// duplicates, not the order of the attributes.
Vec<std::string> alias_texts(const FlatSet<Name>& names) {
  Vec<std::string> out;
  for (const auto& n : names) out.push_back(n.value);
  return out;
}

// The names keep their apostrophe, so expectations are written as `'a`.
Vec<std::string> lifetime_names(const LifetimeSet& set) {
  Vec<std::string> out;
  for (const auto& l : set) out.push_back(l.name());
  return out;
}

// Builds a line in the format of Parsed::render, so expected and actual messages can be compared
// as whole strings.
std::string m(std::string range, const std::string& message) { return range + ": " + message; }
std::string dup(std::string range, const char* keyword) {
  return m(std::move(range), std::string("duplicate brelk attribute `") + keyword + "`");
}

// ---------------------------------------------------------------------------
// Slots

TEST(Slots, AttrKeepsTheFirstValueAndReportsTheSecondOrigin) {
  // The context collects the errors of all three slots, and the final check relies on their order:
  // first the repeated `rename`, then the repeated `skip`.
  Ctxt cx;
  Attr<int> slot(cx, kRename);
  // The first value is stored with an empty origin. Getting an empty token list back later shows
  // that the rejected second call replaced neither the value nor its tokens.
  slot.set(TokenStream{}, 1);
  TokenStream second;
  second.ident("rename", 7);
  slot.set(second, 2);
  slot.set_if_none(3);  // never reports, never replaces
  auto value = slot.get_with_tokens();
  ASSERT_TRUE(value);
  EXPECT_EQ(value->second, 1);
  EXPECT_TRUE(value->first.empty());  // tokens of the occurrence that set it

  // On an unset slot, set_if_none does store its value, here 5, and it adds no error.
  Attr<int> empty(cx, kTag);
  empty.set_if_none(5);
  EXPECT_EQ(empty.get(), 5);

  BoolAttr flag(cx, kSkip);
  flag.set_true(second);
  // Setting a flag twice is reported although the value would not change, since the repetition
  // itself is the error.
  flag.set_true(second);
  EXPECT_TRUE(flag.get());

  auto error = cx.check();
  ASSERT_TRUE(error);
  ASSERT_EQ(error->messages.size(), 2u);
  EXPECT_EQ(error->messages[0].message, "duplicate brelk attribute `rename`");
  EXPECT_EQ(error->messages[0].start, 7u);
  EXPECT_EQ(error->messages[1].message, "duplicate brelk attribute `skip`");
}

TEST(Slots, VecAttrReportsAtTheSecondInsertion) {
  Ctxt cx;
  // Inserting never reports by itself; the duplicate is raised when at_most_one is asked. Three
  // insertions still give one error, at the second origin with span 2, and not one for each extra
  // value.
  VecAttr<std::string> many(cx, kBound);
  auto origin = [](syntax::SpanId s) {
    TokenStream t;
    t.ident("x", s);
    return t;
  };
  many.insert(origin(1), "a");
  many.insert(origin(2), "b");
  many.insert(origin(3), "c");
  // With several values there is no single answer, so the result is empty. The values themselves
  // stay available through get, in insertion order.
  EXPECT_FALSE(many.at_most_one());
  EXPECT_EQ(many.get(), (Vec<std::string>{"a", "b", "c"}));

  VecAttr<std::string> one(cx, kBound);
  one.insert(origin(4), "only");
  EXPECT_EQ(one.at_most_one(), "only");
  VecAttr<std::string> none(cx, kBound);
  // Zero values and one value are both fine. The total of one message below covers these two slots
  // as well, so neither of them may have reported.
  EXPECT_FALSE(none.at_most_one());

  auto error = cx.check();
  ASSERT_TRUE(error);
  ASSERT_EQ(error->messages.size(), 1u);
  EXPECT_EQ(error->messages[0].message, "duplicate brelk attribute `bound`");
  EXPECT_EQ(error->messages[0].start, 2u);
  EXPECT_EQ(error->messages[0].end, 2u);
}

TEST(Unraw, StripsEveryLeadingRawPrefix) {
  // The prefix is stripped repeatedly, so `r#r#x` ends as `x`, while a name without it is
  // unchanged. The span must survive, because errors on a renamed identifier still point at its
  // source.
  EXPECT_EQ(unraw({"r#type", 4}).text, "type");
  EXPECT_EQ(unraw({"r#type", 4}).span, 4u);
  EXPECT_EQ(unraw({"plain", 1}).text, "plain");
  EXPECT_EQ(unraw({"r#r#x", 1}).text, "x");
}

// ---------------------------------------------------------------------------
// Container attributes: messages

struct Case {
  // A source and the full list of messages it must produce, compared in order and with nothing
  // extra allowed.
  std::string src;
  Vec<std::string> expected;
};

// Returns a marker line when the source does not parse, so that a broken test source cannot pass
// for one without errors.
Vec<std::string> container_errors(const std::string& src) {
  Parsed p(src);
  if (!p.item) return {"<no item>"};
  Ctxt cx;
  Container::from_ast(cx, *p.item);
  return p.render(cx.check());
}

// Takes the wording from ParseError itself, so these tests check where the message lands and which
// value it names, not how it is phrased.
std::string parse_error(const char* unknown) { return ParseError{unknown}.message(); }

TEST(ContainerAttrs, Messages) {
  Vec<Case> table;
  // The expectation is a function of the source because its columns are searched in that same
  // text. Editing a row's source moves its expected ranges along.
  auto add = [&](std::string src, std::function<Vec<std::string>(const std::string&)> f) {
    table.push_back({src, f(src)});
  };
  // A container reports the same place twice, once for the serialize name and once for the
  // deserialize name. Variants report a repeated `rename` once, as their own test shows.
  add(R"(#[brelk(rename = "a", rename = "b")] struct S;)", [](const std::string& s) {
    return Vec<std::string>{dup(at(s, "rename", 2), "rename"),
                                    dup(at(s, "rename", 2), "rename")};
  });
  add(R"(#[brelk(rename_all = "bogus")] struct S;)", [](const std::string& s) {
    return Vec<std::string>{m(at(s, "\"bogus\""), parse_error("bogus"))};
  });
  // Both sides are read even when the first has an unknown rule, so each bad value gets its own
  // message.
  add(R"(#[brelk(rename_all(serialize = "bogus", deserialize = "bad"))] struct S;)",
      [](const std::string& s) {
        return Vec<std::string>{m(at(s, "\"bogus\""), parse_error("bogus")),
                                        m(at(s, "\"bad\""), parse_error("bad"))};
      });
  // The first attribute fills both sides and the second gives just the deserialize side, so one
  // duplicate is expected and not two.
  add(R"(#[brelk(rename_all = "camelCase", rename_all(deserialize = "snake_case"))] struct S;)",
      [](const std::string& s) {
        return Vec<std::string>{dup(at(s, "rename_all", 2), "rename_all")};
      });
  add(R"(#[brelk(tag = "t")] struct S(u8);)", [](const std::string& s) {
    return Vec<std::string>{m(from_to(s, "tag", "\"t\""),
                                      "#[brelk(tag = \"...\")] can only be used on enums and "
                                      "structs with named fields")};
  });
  // `content` alone is reported at its keyword, since no `tag` exists to point at.
  add(R"(#[brelk(content = "c")] enum E { A })", [](const std::string& s) {
    return Vec<std::string>{
        m(at(s, "content"), "#[brelk(tag = \"...\", content = \"...\")] must be used together")};
  });
  // A conflict between keywords is reported once at each keyword involved, with the same text. The
  // order is untagged, tag, content, whatever the order in the source; the `content = "c",
  // untagged` row below also expects untagged first.
  add(R"(#[brelk(untagged, tag = "t", content = "c")] enum E { A })", [](const std::string& s) {
    const char* msg = "untagged enum cannot have #[brelk(tag = \"...\", content = \"...\")]";
    return Vec<std::string>{m(at(s, "untagged"), msg), m(at(s, "tag"), msg),
                                    m(at(s, "content"), msg)};
  });
  add(R"(#[brelk(untagged, tag = "t")] enum E { A })", [](const std::string& s) {
    const char* msg = "enum cannot be both untagged and internally tagged";
    return Vec<std::string>{m(at(s, "untagged"), msg), m(at(s, "tag"), msg)};
  });
  add(R"(#[brelk(content = "c", untagged)] enum E { A })", [](const std::string& s) {
    const char* msg = "untagged enum cannot have #[brelk(content = \"...\")]";
    return Vec<std::string>{m(at(s, "untagged"), msg), m(at(s, "content"), msg)};
  });
  // Among these variants just `B`, with two unnamed fields, is rejected. The newtype `A`, the
  // empty tuple `C()` and the struct variant `D` are accepted under an internal tag.
  add(R"(#[brelk(tag = "t")] enum E { A(u8), B(u8, u8), C(), D { x: u8 } })",
      [](const std::string& s) {
        return Vec<std::string>{
            m(at(s, "B(u8, u8)"), "#[brelk(tag = \"...\")] cannot be used with tuple variants")};
      });
  // On a struct without fields the message has the call-site range, while on an enum or a union it
  // points at the attribute itself.
  add("#[brelk(default)] struct S;", [](const std::string&) {
    return Vec<std::string>{
        m(kCallSiteRange, "#[brelk(default)] can only be used on structs that have fields")};
  });
  add(R"(#[brelk(default = "f")] struct S;)", [](const std::string&) {
    return Vec<std::string>{m(
        kCallSiteRange, "#[brelk(default = \"...\")] can only be used on structs that have fields")};
  });
  add("#[brelk(default)] enum E { A }", [](const std::string& s) {
    return Vec<std::string>{
        m(at(s, "default"), "#[brelk(default)] can only be used on structs")};
  });
  add(R"(#[brelk(default = "f")] union U { a: u8 })", [](const std::string& s) {
    return Vec<std::string>{m(from_to(s, "default", "\"f\""),
                                      "#[brelk(default = \"...\")] can only be used on structs")};
  });
  add("#[brelk(untagged)] struct S { a: u8 }", [](const std::string& s) {
    return Vec<std::string>{
        m(at(s, "untagged"), "#[brelk(untagged)] can only be used on enums")};
  });
  add(R"(#[brelk(content = "c")] struct S { a: u8 })", [](const std::string& s) {
    return Vec<std::string>{m(from_to(s, "content", "\"c\""),
                                      "#[brelk(content = \"...\")] can only be used on enums")};
  });
  add(R"(#[brelk(rename_all_fields = "camelCase")] struct S { a: u8 })", [](const std::string& s) {
    return Vec<std::string>{m(from_to(s, "rename_all_fields", "\"camelCase\""),
                                      "#[brelk(rename_all_fields)] can only be used on enums")};
  });
  // The error lands on the `struct` keyword and not on the attribute; for a union it lands on
  // `union`.
  add("#[brelk(field_identifier)] struct S { a: u8 }", [](const std::string& s) {
    return Vec<std::string>{
        m(at(s, "struct"), "#[brelk(field_identifier)] can only be used on an enum")};
  });
  add("#[brelk(variant_identifier)] union U { a: u8 }", [](const std::string& s) {
    return Vec<std::string>{
        m(at(s, "union"), "#[brelk(variant_identifier)] can only be used on an enum")};
  });
  add("#[brelk(field_identifier, variant_identifier)] enum E { A }", [](const std::string& s) {
    const char* msg =
        "#[brelk(field_identifier)] and #[brelk(variant_identifier)] cannot both be set";
    return Vec<std::string>{m(at(s, "field_identifier"), msg),
                                    m(at(s, "variant_identifier"), msg)};
  });
  add(R"(#[brelk(foo, rename = 5)] struct S;)", [](const std::string& s) {
    // Nothing after the unknown keyword is read, so `rename = 5` is silent.
    return Vec<std::string>{m(at(s, "foo"), "unknown brelk container attribute `foo`")};
  });
  // The message prints the path without the spaces of the source, but the range still runs from
  // `a` to `b`.
  add("#[brelk(a :: b)] struct S;", [](const std::string& s) {
    return Vec<std::string>{
        m(from_to(s, "a ::", "b"), "unknown brelk container attribute `a::b`")};
  });
  // `transparent` takes no value, so the reader expects the list to go on and complains at the
  // `=`.
  add("#[brelk(transparent = true)] struct S;", [](const std::string& s) {
    return Vec<std::string>{m(at(s, "="), "expected `,`")};
  });
  // Each attribute is checked on its own, so a failure in the first does not hide the one in the
  // second.
  add(R"(#[brelk] #[brelk = "x"] struct S;)", [](const std::string& s) {
    return Vec<std::string>{
        m(at(s, "brelk"), "expected attribute arguments in parentheses: #[brelk(...)]"),
        m(at(s, "="), "expected parentheses: #[brelk(...)]")};
  });
  add("#[brelk(rename = 5)] struct S;", [](const std::string& s) {
    return Vec<std::string>{
        m(at(s, "5"), "expected brelk rename attribute to be a string: `rename = \"...\"`")};
  });
  // The range covers the whole expression `5 + 1`. The message names the attribute `rename` but
  // shows the inner key `serialize` in its example.
  add("#[brelk(rename(serialize = 5 + 1))] struct S;", [](const std::string& s) {
    return Vec<std::string>{
        m(at(s, "5 + 1"), "expected brelk rename attribute to be a string: `serialize = \"...\"`")};
  });
  add(R"(#[brelk(rename = "x"abc)] struct S;)", [](const std::string& s) {
    return Vec<std::string>{
        m(at(s, "\"x\"abc"), "unexpected suffix `abc` on string literal")};
  });
  // A value that does not parse does not stop the list: both bad paths are reported. That differs
  // from an unknown keyword, after which the rest of the attribute is not read.
  add(R"(#[brelk(remote = "a b", crate = "")] struct S;)", [](const std::string& s) {
    return Vec<std::string>{m(at(s, "\"a b\""), "failed to parse path: \"a b\""),
                                    m(at(s, "\"\""), "failed to parse path: \"\"")};
  });
  add(R"(#[brelk(from = "1", into = "T<")] struct S;)", [](const std::string& s) {
    return Vec<std::string>{m(at(s, "\"1\""), "failed to parse type: from = \"1\""),
                                    m(at(s, "\"T<\""), "failed to parse type: into = \"T<\"")};
  });
  // Repeating one side inside a single `bound(...)` is a duplicate at the second inner key,
  // reported under the outer keyword `bound`.
  add(R"(#[brelk(bound(serialize = "T: A", serialize = "T: B"))] struct S;)",
      [](const std::string& s) {
        return Vec<std::string>{dup(at(s, "serialize", 2), "bound")};
      });
  add(R"(#[brelk(rename(foo = "x"))] struct S;)", [](const std::string& s) {
    return Vec<std::string>{
        m(at(s, "foo"),
          "malformed rename attribute, expected `rename(serialize = ..., deserialize = ...)`")};
  });
  // There is no token after `rename` to point at, so the message falls on the enclosing
  // parentheses.
  add(R"(#[brelk(rename)] struct S;)", [](const std::string& s) {
    return Vec<std::string>{
        m(at(s, "(rename)"), "unexpected end of input, expected `=` or parentheses")};
  });
  add(R"(#[brelk(tag = "a", tag = "b", expecting = "x", expecting = "y")] enum E { A })",
      [](const std::string& s) {
        return Vec<std::string>{dup(at(s, "tag", 2), "tag"),
                                        dup(at(s, "expecting", 2), "expecting")};
      });
  for (const auto& c : table) EXPECT_EQ(container_errors(c.src), c.expected) << c.src;
}

TEST(ContainerAttrs, AbandonsOnlyTheFailingAttribute) {
  std::string src = R"(#[brelk(transparent, bogus, rename = "no")] #[brelk(rename = "yes")] struct S;)";
  // Reading stops at `bogus`, so the name `no` is never taken and the second attribute can set
  // `yes` without a duplicate error.
  Parsed p(src);
  Ctxt cx;
  Container c = Container::from_ast(cx, *p.item);
  EXPECT_EQ(p.render(cx.check()),
            Vec<std::string>{m(at(src, "bogus"), "unknown brelk container attribute `bogus`")});
  EXPECT_TRUE(c.transparent());  // read before the failure
  EXPECT_EQ(c.name().serialize_name().value, "yes");
}

// ---------------------------------------------------------------------------
// Container attributes: values

struct ContainerRun {
  // Keeps the parsed source beside the attributes, so tests can compare spans in the attributes
  // with spans in the source.
  Parsed parsed;
  Container attrs;
  Vec<std::string> errors;
};

std::unique_ptr<ContainerRun> container(const std::string& src) {
  // ContainerRun is an aggregate, and std::make_unique initialises with parentheses, which
  // aggregates accept only from C++20 on. Hence the explicit `new` with braces, owned by the
  // unique_ptr at once.
  auto run = std::unique_ptr<ContainerRun>(new ContainerRun{Parsed(src), {}, {}});
  Ctxt cx;
  // Without an item the attributes keep their defaults; the failure has already been recorded by
  // Parsed.
  if (run->parsed.item) run->attrs = Container::from_ast(cx, *run->parsed.item);
  run->errors = run->parsed.render(cx.check());
  return run;
}

TEST(ContainerAttrs, DuplicateRenameKeepsTheFirstName) {
  auto r = container(R"(#[brelk(rename = "a", rename = "b")] struct S;)");
  EXPECT_EQ(r->attrs.name().serialize_name().value, "a");
  EXPECT_EQ(r->attrs.name().deserialize_name().value, "a");
  // For a container the deserialize name adds no alias, unlike for variants and fields, where
  // every deserialize rename is also listed as one.
  EXPECT_TRUE(r->attrs.name().deserialize_aliases().empty());
}

TEST(ContainerAttrs, NameDefaultsToTheUnrawIdentifier) {
  auto r = container("struct r#Type;");
  EXPECT_TRUE(r->errors.empty());
  EXPECT_EQ(r->attrs.name().serialize_name().value, "Type");
  // A name taken from the identifier counts as not explicit, even though the `r#` prefix was
  // removed from it.
  EXPECT_FALSE(r->attrs.name().serialize_explicit());
}

TEST(ContainerAttrs, RenameRulesPerSide) {
  auto r = container(
      R"(#[brelk(rename_all = "camelCase", rename_all(deserialize = "snake_case"), rename_all_fields(deserialize = "kebab-case"))] enum E { A })");
  // `camelCase` from the first attribute fills both sides, so the later `snake_case` is rejected
  // and the deserialize rule stays CamelCase. `rename_all_fields` gives one side, and the other
  // stays None.
  ASSERT_EQ(r->errors.size(), 1u);  // the duplicate deserialize side
  EXPECT_EQ(r->attrs.rename_all_rules().serialize, RenameRule::CamelCase);
  EXPECT_EQ(r->attrs.rename_all_rules().deserialize, RenameRule::CamelCase);
  EXPECT_EQ(r->attrs.rename_all_fields_rules().serialize, RenameRule::None);
  EXPECT_EQ(r->attrs.rename_all_fields_rules().deserialize, RenameRule::KebabCase);
}

// Tag decisions for valid and for conflicting input. When the keywords conflict or `content`
// stands alone, the decision falls back to Externally with empty names, and the messages for those
// cases are checked in the Messages table.
TEST(ContainerAttrs, TagDecisions) {
  struct TagCase {
    const char* src;
    TagType::Kind kind;
    const char* tag;
    const char* content;
  };
  const Vec<TagCase> table = {
      {"enum E { A }", TagType::Externally, "", ""},
      {"struct S { a: u8 }", TagType::Externally, "", ""},
      {R"(#[brelk(tag = "t")] struct S { a: u8 })", TagType::Internally, "t", ""},
      {R"(#[brelk(tag = "t")] enum E { A(u8), B { x: u8 }, C })", TagType::Internally, "t", ""},
      {R"(#[brelk(tag = "t", content = "c")] enum E { A(u8, u8) })", TagType::Adjacently, "t", "c"},
      {"#[brelk(untagged)] enum E { A }", TagType::Untagged, "", ""},
      {R"(#[brelk(content = "c")] enum E { A })", TagType::Externally, "", ""},
      {R"(#[brelk(untagged, tag = "t", content = "c")] enum E { A })", TagType::Externally, "", ""},
  };
  for (const auto& c : table) {
    auto r = container(c.src);
    EXPECT_EQ(r->attrs.tag().kind, c.kind) << c.src;
    EXPECT_EQ(r->attrs.tag().tag, c.tag) << c.src;
    EXPECT_EQ(r->attrs.tag().content, c.content) << c.src;
  }
}

TEST(ContainerAttrs, IdentifierDecisions) {
  // Both flags together give None, as does a flag on a struct, so a rejected combination does not
  // pick either kind.
  const Vec<std::pair<const char*, IdentifierKind>> table = {
      {"enum E { A }", IdentifierKind::None},
      {"#[brelk(field_identifier)] enum E { A }", IdentifierKind::Field},
      {"#[brelk(variant_identifier)] enum E { A }", IdentifierKind::Variant},
      {"#[brelk(field_identifier, variant_identifier)] enum E { A }", IdentifierKind::None},
      {"#[brelk(field_identifier)] struct S;", IdentifierKind::None},
  };
  for (const auto& [src, kind] : table) EXPECT_EQ(container(src)->attrs.identifier(), kind) << src;
}

TEST(ContainerAttrs, DefaultForms) {
  // `struct S()` has a field list, though an empty one, and accepts `default`. The unit form
  // `struct S;` at the end of this test is refused and ends with no default.
  auto flag = container("#[brelk(default)] struct S();");
  EXPECT_TRUE(flag->errors.empty());
  EXPECT_EQ(flag->attrs.default_().kind, Default::Trait);
  auto function = container(R"(#[brelk(default = "my::make")] struct S { a: u8 })");
  EXPECT_TRUE(function->errors.empty());
  ASSERT_EQ(function->attrs.default_().kind, Default::Function);
  // The path is kept as written and stored for later use; here it is compared as text, segment by
  // segment.
  EXPECT_EQ(path_text(function->attrs.default_().path.path), "my::make");
  auto none = container("struct S { a: u8 }");
  EXPECT_TRUE(none->attrs.default_().is_none());
  auto misplaced = container("#[brelk(default)] struct S;");
  EXPECT_TRUE(misplaced->attrs.default_().is_none());
}

TEST(ContainerAttrs, ValuedKeywords) {
  std::string src =
      R"(#[brelk(transparent, deny_unknown_fields, from = "Vec<T>", try_from = "u8", into = "String", crate = "::my::brelk", expecting = "a thing", bound = "T: A, U: B,", remote = "other::Remote<T>")] struct S<T, U> { a: T, b: U })";
  // One attribute with many valued keywords at once, which must not disturb each other. A plain
  // `bound = "..."` fills both sides, and its trailing comma adds no predicate, so each side has
  // 2.
  auto r = container(src);
  EXPECT_TRUE(r->errors.empty());
  const Container& c = r->attrs;
  EXPECT_TRUE(c.transparent());
  EXPECT_TRUE(c.deny_unknown_fields());
  ASSERT_TRUE(c.type_from());
  syntax::Error lex_error;
  // The expected type is lexed from the same text and both sides are printed, which compares the
  // tokens without depending on how the type is stored.
  auto vec_t = syntax::lex_str("Vec<T>", 0, &lex_error);
  ASSERT_TRUE(vec_t);
  EXPECT_EQ(syntax::to_string(syntax::tokens_of(*c.type_from())), syntax::to_string(*vec_t));
  ASSERT_TRUE(c.type_try_from());
  EXPECT_TRUE(is_primitive_type(*c.type_try_from(), "u8"));
  ASSERT_TRUE(c.type_into());
  EXPECT_TRUE(is_primitive_type(*c.type_into(), "String"));
  ASSERT_TRUE(c.custom_brelk_path());
  EXPECT_EQ(path_text(*c.custom_brelk_path()), "::my::brelk");
  ASSERT_TRUE(c.expecting());
  EXPECT_EQ(*c.expecting(), "a thing");
  ASSERT_TRUE(c.ser_bound());
  ASSERT_TRUE(c.de_bound());
  EXPECT_EQ(c.ser_bound()->size(), 2u);
  EXPECT_EQ(c.de_bound()->size(), 2u);
  ASSERT_TRUE(c.remote());
  EXPECT_EQ(path_text(*c.remote()), "other::Remote");
  // path_text drops `<T>`, so the presence of the generic arguments is checked here.
  EXPECT_EQ(c.remote()->segments.back().args_kind, syntax::PathArgsKind::AngleBracketed);
  // Parsed tokens carry the span of the literal they came from.
  syntax::SpanId lit_span = 0;
  for (const auto& t : r->parsed.tokens.tokens)
    if (t.is_literal() && t.text == "\"other::Remote<T>\"") lit_span = t.span;
  // Zero means that the loop found no such literal. Without this check, the comparison below could
  // succeed on two spans that are both zero.
  EXPECT_NE(lit_span, 0u);
  EXPECT_EQ(c.remote()->segments[0].ident.span, lit_span);

  // Absent keywords must read as absent and not as empty values: the optional getters test false.
  auto absent = container("struct S;");
  EXPECT_FALSE(absent->attrs.transparent());
  EXPECT_FALSE(absent->attrs.ser_bound());
  EXPECT_FALSE(absent->attrs.remote());
  EXPECT_FALSE(absent->attrs.expecting());
  EXPECT_FALSE(absent->attrs.custom_brelk_path());
  EXPECT_FALSE(absent->attrs.type_from());
}

TEST(ContainerAttrs, BoundSidesAndEmptyBound) {
  // An empty bound differs from no bound. The deserialize side was given, so it is present with
  // zero predicates, while the serialize side was not given and stays absent.
  auto r = container(R"(#[brelk(bound(deserialize = ""))] struct S;)");
  EXPECT_TRUE(r->errors.empty());
  EXPECT_FALSE(r->attrs.ser_bound());
  ASSERT_TRUE(r->attrs.de_bound());  // present, with no predicates
  EXPECT_TRUE(r->attrs.de_bound()->empty());

  // A malformed bound is reported with the parser's own message on the
  // literal, and still counts as present.
  std::string src = R"(#[brelk(bound = "T A")] struct S;)";
  auto bad = container(src);
  syntax::Error expected;
  syntax::Error lex_error;
  // Runs the predicate parser on the same contents to learn its message, so the expectation
  // follows the parser's wording. The span passed here does not matter, because just the text of
  // the message is used.
  auto tokens = syntax::lex_str("T A", 1, &lex_error);
  ASSERT_TRUE(tokens);
  ASSERT_FALSE(syntax::parse_where_predicates_all(*tokens, 1, &expected));
  EXPECT_EQ(bad->errors, Vec<std::string>{m(at(src, "\"T A\""), expected.first_message())});
  // The bound was written, so it is present with no predicates even though its contents were
  // rejected.
  ASSERT_TRUE(bad->attrs.ser_bound());
  EXPECT_TRUE(bad->attrs.ser_bound()->empty());
}

TEST(ContainerAttrs, RemoteSelfIsTheContainersOwnName) {
  std::string src = R"(#[brelk(remote = "Self")] struct Foo;)";
  auto r = container(src);
  ASSERT_TRUE(r->attrs.remote());
  EXPECT_EQ(path_text(*r->attrs.remote()), "Foo");
  // The replaced name has the span of the struct's identifier and not that of the `"Self"`
  // literal.
  EXPECT_EQ(r->attrs.remote()->segments[0].ident.span, r->parsed.item->ident.span);
}

TEST(ContainerAttrs, ForeignAttributes) {
  // `packed` counts as a direct entry of `repr`, with or without an argument and after other
  // entries. The same word inside `align(...)` or in another attribute does not count.
  const Vec<std::pair<const char*, bool>> packed = {
      {"#[repr(C, packed)] struct S;", true},
      {"#[repr(packed(4))] struct S;", true},
      {"#[repr(align(8))] struct S;", false},
      {"#[repr(C)] struct S;", false},
      {"#[repr(align(packed))] struct S;", false},  // nested groups are not entered
      {"#[doc(packed)] struct S;", false},
  };
  for (const auto& [src, expected] : packed) {
    auto r = container(src);
    EXPECT_TRUE(r->errors.empty()) << src;
    EXPECT_EQ(r->attrs.is_packed(), expected) << src;
  }
  EXPECT_TRUE(container("#[non_exhaustive] struct S;")->attrs.non_exhaustive());
  EXPECT_FALSE(container("#[brelk(rename = \"x\")] struct S;")->attrs.non_exhaustive());
  // An empty list is valid and reads nothing.
  auto empty_list = container("#[brelk()] struct S;");
  EXPECT_TRUE(empty_list->errors.empty());
}

// ---------------------------------------------------------------------------
// Variant attributes

struct VariantRun {
  // The source is on the heap, so moving the run leaves the Parsed object at its address.
  std::unique_ptr<Parsed> parsed;
  Vec<Variant> variants;
  Vec<std::string> errors;
};

VariantRun variants(const std::string& src) {
  VariantRun run{std::make_unique<Parsed>(src), {}, {}};
  // One context serves all variants, so their errors come out together, in source order.
  Ctxt cx;
  if (run.parsed->item)
    for (const auto& v : run.parsed->item->variants.items)
      run.variants.push_back(Variant::from_ast(cx, v));
  run.errors = run.parsed->render(cx.check());
  return run;
}

TEST(VariantAttrs, RenamesAndAliases) {
  {
    // A plain rename sets both names and also adds the deserialize name to the aliases.
    auto r = variants(R"(enum E { #[brelk(rename = "a")] V })");
    EXPECT_TRUE(r.errors.empty());
    EXPECT_EQ(r.variants[0].name().serialize_name().value, "a");
    EXPECT_EQ(r.variants[0].name().deserialize_name().value, "a");
    EXPECT_EQ(alias_texts(r.variants[0].aliases()), Vec<std::string>{"a"});
  }
  {
    // Just the serialize side reports the repetition, so there is one error. The rejected `b` is
    // not the name, but it is still added to the aliases.
    std::string src = R"(enum E { #[brelk(rename = "a", rename = "b")] V })";
    auto r = variants(src);
    EXPECT_EQ(r.errors, Vec<std::string>{dup(at(src, "rename", 2), "rename")});
    EXPECT_EQ(r.variants[0].name().serialize_name().value, "a");
    EXPECT_EQ(r.variants[0].name().deserialize_name().value, "a");
    EXPECT_EQ(alias_texts(r.variants[0].aliases()), (Vec<std::string>{"a", "b"}));
  }
  {
    // Several deserialize names in one `rename` are allowed. The name is the first in source
    // order, `b`, while the aliases come out sorted as `a`, `b`.
    auto r = variants(R"(enum E { #[brelk(rename(deserialize = "b", deserialize = "a"))] V })");
    EXPECT_TRUE(r.errors.empty());
    EXPECT_EQ(r.variants[0].name().deserialize_name().value, "b");  // the first one wins
    EXPECT_FALSE(r.variants[0].name().serialize_explicit());
    EXPECT_EQ(alias_texts(r.variants[0].aliases()), (Vec<std::string>{"a", "b"}));
  }
  {
    auto r = variants(R"(enum E { #[brelk(alias = "x")] MyVar, r#Type })");
    // The rules change names that were not given explicitly. `MyVar` becomes `my_var` on both
    // sides, and the new deserialize name joins the alias `x`. The second variant is not passed
    // through the rules and keeps `Type`.
    r.variants[0].rename_by_rules({RenameRule::SnakeCase, RenameRule::SnakeCase});
    EXPECT_EQ(r.variants[0].name().serialize_name().value, "my_var");
    EXPECT_EQ(r.variants[0].name().deserialize_name().value, "my_var");
    EXPECT_EQ(alias_texts(r.variants[0].aliases()), (Vec<std::string>{"my_var", "x"}));
    EXPECT_EQ(r.variants[1].name().serialize_name().value, "Type");
  }
}

TEST(VariantAttrs, WithFillsBothSides) {
  std::string src = R"(enum E { #[brelk(with = "my::m")] V(u8) })";
  auto r = variants(src);
  EXPECT_TRUE(r.errors.empty());
  const Variant& v = r.variants[0];
  ASSERT_TRUE(v.serialize_with());
  ASSERT_TRUE(v.deserialize_with());
  // The given path gets one more segment for each side, so `my::m` names a module with both
  // functions.
  EXPECT_EQ(path_text(v.serialize_with()->path), "my::m::serialize");
  EXPECT_EQ(path_text(v.deserialize_with()->path), "my::m::deserialize");
  // The added segment carries the span of the given path.
  EXPECT_EQ(v.serialize_with()->path.segments.back().ident.span,
            v.serialize_with()->path.segments.front().ident.span);
}

TEST(VariantAttrs, Messages) {
  Vec<Case> table;
  auto add = [&](std::string src, std::function<Vec<std::string>(const std::string&)> f) {
    table.push_back({src, f(src)});
  };
  // `skip` has already set the serialize flag, so `skip_serializing` is a duplicate under its own
  // name. `with` and `serialize_with` collide in the same way in the next row.
  add("enum E { #[brelk(skip, skip_serializing)] V }", [](const std::string& s) {
    return Vec<std::string>{dup(at(s, "skip_serializing"), "skip_serializing")};
  });
  add(R"(enum E { #[brelk(with = "m", serialize_with = "s")] V(u8) })", [](const std::string& s) {
    return Vec<std::string>{dup(at(s, "serialize_with"), "serialize_with")};
  });
  // The range covers the whole variant including its attribute. Two unnamed fields are refused
  // here and named fields in the next row, because there must be exactly one unnamed field to
  // borrow from.
  add("enum E { #[brelk(borrow)] V(u8, u8) }", [](const std::string& s) {
    return Vec<std::string>{m(from_to(s, "#[brelk(borrow)]", "u8)"),
                                      "#[brelk(borrow)] may only be used on newtype variants")};
  });
  add("enum E { #[brelk(borrow)] V { a: u8 } }", [](const std::string& s) {
    return Vec<std::string>{m(from_to(s, "#[brelk(borrow)]", "u8 }"),
                                      "#[brelk(borrow)] may only be used on newtype variants")};
  });
  add("enum E { #[brelk(flatten)] V }", [](const std::string& s) {
    return Vec<std::string>{m(at(s, "flatten"), "unknown brelk variant attribute `flatten`")};
  });
  add(R"(enum E { #[brelk(rename_all = "nope")] V })", [](const std::string& s) {
    return Vec<std::string>{m(at(s, "\"nope\""), parse_error("nope"))};
  });
  // Lifetime errors fall on the string literal, since everything inside it shares the literal's
  // span.
  add(R"(enum E { #[brelk(borrow = "'a + 'b + 'a")] V(&'a &'b u8) })", [](const std::string& s) {
    return Vec<std::string>{
        m(at(s, "\"'a + 'b + 'a\""), "duplicate borrowed lifetime `'a`")};
  });
  add(R"(enum E { #[brelk(borrow = "")] V(&'a u8) })", [](const std::string& s) {
    return Vec<std::string>{m(at(s, "\"\""), "at least one lifetime must be borrowed")};
  });
  add(R"(enum E { #[brelk(borrow = "a")] V(&'a u8) })", [](const std::string& s) {
    return Vec<std::string>{
        m(at(s, "\"a\""), "failed to parse borrowed lifetimes: \"a\"")};
  });
  for (const auto& c : table) EXPECT_EQ(variants(c.src).errors, c.expected) << c.src;
}

TEST(VariantAttrs, FlagsBoundsAndBorrow) {
  // Flags, a bound and a borrow are read from one list. The trailing `+` in `'a +` is accepted and
  // adds no lifetime.
  auto r = variants(
      R"(enum E { #[brelk(skip_serializing, other, untagged, bound = "T: X", borrow = "'a +")] V(&'a T), #[brelk(skip)] W, #[brelk(borrow)] X(Cow<'b, str>) })");
  EXPECT_TRUE(r.errors.empty());
  const Variant& v = r.variants[0];
  EXPECT_TRUE(v.skip_serializing());
  EXPECT_FALSE(v.skip_deserializing());
  EXPECT_TRUE(v.other());
  EXPECT_TRUE(v.untagged());
  ASSERT_TRUE(v.ser_bound());
  EXPECT_EQ(v.ser_bound()->size(), 1u);
  ASSERT_TRUE(v.borrow());
  ASSERT_TRUE(v.borrow()->lifetimes);
  EXPECT_EQ(lifetime_names(*v.borrow()->lifetimes), Vec<std::string>{"'a"});
  EXPECT_TRUE(r.variants[1].skip_serializing());
  EXPECT_TRUE(r.variants[1].skip_deserializing());
  EXPECT_FALSE(r.variants[1].borrow());
  ASSERT_TRUE(r.variants[2].borrow());
  // `borrow` without a value leaves the lifetimes absent, which tells the field parser to take all
  // that the field's type has. The keyword's own tokens are kept for reporting a later duplicate.
  EXPECT_FALSE(r.variants[2].borrow()->lifetimes);
  EXPECT_EQ(path_text(r.variants[2].borrow()->path), "borrow");
}

// ---------------------------------------------------------------------------
// Field attributes

struct FieldRun {
  std::unique_ptr<Parsed> parsed;
  Vec<Field> fields;
  Vec<std::string> errors;
};

// A fixed name that the expected runtime paths below repeat. It is a function-local static, so the
// returned reference stays valid for the whole run.
const syntax::Ident& private_ident() {
  static const syntax::Ident ident{"__private229", 0};
  return ident;
}

// Parses the fields of a struct, or of every variant of an enum.
FieldRun fields(const std::string& src, Default container_default = Default::none()) {
  // The container default comes from the caller and is not read from the source, so a test can
  // combine a field with a default that its struct does not declare.
  FieldRun run{std::make_unique<Parsed>(src), {}, {}};
  Ctxt cx;
  if (const auto& item = run.parsed->item) {
    if (item->kind == syntax::DataKind::Enum) {
      for (const auto& v : item->variants.items) {
        // The variant is read before its fields, because its `borrow` has to be handed to them.
        // Struct fields pass a null variant instead.
        Variant va = Variant::from_ast(cx, v);
        for (std::size_t i = 0; i < v.fields.fields.size(); ++i)
          run.fields.push_back(Field::from_ast(cx, i, v.fields.fields.items[i], &va,
                                               container_default, private_ident()));
      }
    } else {
      for (std::size_t i = 0; i < item->fields.fields.size(); ++i)
        run.fields.push_back(Field::from_ast(cx, i, item->fields.fields.items[i], nullptr,
                                             container_default, private_ident()));
    }
  }
  run.errors = run.parsed->render(cx.check());
  return run;
}

TEST(FieldAttrs, DefaultDecisions) {
  // A field that is skipped when deserializing gets the trait default. An explicit function keeps
  // its place, and a container default makes the field's own unnecessary, so it stays none.
  auto skipped = fields("struct S { #[brelk(skip_deserializing)] a: u8 }");
  EXPECT_EQ(skipped.fields[0].default_().kind, Default::Trait);
  auto explicit_fn = fields(R"(struct S { #[brelk(skip_deserializing, default = "f")] a: u8 })");
  ASSERT_EQ(explicit_fn.fields[0].default_().kind, Default::Function);
  EXPECT_EQ(path_text(explicit_fn.fields[0].default_().path.path), "f");
  auto container_default = fields("struct S { #[brelk(skip_deserializing)] a: u8 }", Default::trait());
  EXPECT_TRUE(container_default.fields[0].default_().is_none());
  auto plain = fields("struct S { #[brelk(default)] a: u8, b: u8 }");
  EXPECT_EQ(plain.fields[0].default_().kind, Default::Trait);
  EXPECT_TRUE(plain.fields[1].default_().is_none());
}

TEST(FieldAttrs, NamesRulesAndAliases) {
  auto r = fields(
      R"(struct S { #[brelk(rename(serialize = "a"), alias = "z", alias = "z")] user_id: u8, r#type: u8, #[brelk(rename(deserialize = "d1", deserialize = "d2"))] c: u8 })");
  EXPECT_TRUE(r.errors.empty());
  // The rules leave explicit names alone. `user_id` serializes as the given `a` but deserializes
  // as `USER_ID`, and `c` serializes as `C` while keeping `d1` for deserializing.
  for (auto& f : r.fields) f.rename_by_rules({RenameRule::UpperCase, RenameRule::UpperCase});
  EXPECT_EQ(r.fields[0].name().serialize_name().value, "a");
  EXPECT_EQ(r.fields[0].name().deserialize_name().value, "USER_ID");
  // Giving the alias `z` twice is no error, and the set holds it once.
  EXPECT_EQ(alias_texts(r.fields[0].aliases()), (Vec<std::string>{"USER_ID", "z"}));
  EXPECT_EQ(r.fields[1].name().serialize_name().value, "TYPE");
  EXPECT_EQ(r.fields[2].name().serialize_name().value, "C");
  EXPECT_EQ(r.fields[2].name().deserialize_name().value, "d1");
  EXPECT_EQ(alias_texts(r.fields[2].aliases()), (Vec<std::string>{"d1", "d2"}));

  auto tuple = fields("struct S(u8, u8);");
  // Unnamed fields are called by their index, so the second one is `1`, with the call-site span
  // because no identifier exists in the source.
  EXPECT_EQ(tuple.fields[1].name().serialize_name().value, "1");
  EXPECT_EQ(tuple.fields[1].name().serialize_name().span, syntax::kCallSite);
}

TEST(FieldAttrs, ImplicitBorrowing) {
  auto r = fields(
      "struct S<'a, 'b> { s: &'a str, b: &'b [u8], o: Option<&'a str>, c: Cow<'a, str>, m: &'a mut str, v: Vec<&'a str> }");
  EXPECT_TRUE(r.errors.empty());
  // Shared references to `str` and `[u8]`, and an Option of one, borrow without being asked. A
  // `Cow`, a mutable reference and a Vec of references do not, so their sets are empty. None of
  // the six gets a deserialize function.
  const Vec<Vec<std::string>> expected = {{"'a"}, {"'b"}, {"'a"}, {}, {}, {}};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(lifetime_names(r.fields[i].borrowed_lifetimes()), expected[i]) << i;
    EXPECT_FALSE(r.fields[i].deserialize_with()) << i;
  }
}

TEST(FieldAttrs, BorrowedCowUsesTheRuntimeFunctions) {
  auto r = fields(
      R"(struct S<'a> { #[brelk(borrow)] c: Cow<'a, str>, #[brelk(borrow)] b: std::borrow::Cow<'a, [u8]>, #[brelk(borrow, deserialize_with = "f")] d: Cow<'a, str>, #[brelk(borrow)] e: Cow<'a, T> })");
  EXPECT_TRUE(r.errors.empty());
  // The runtime function is picked from the type inside the `Cow`, and the `std::borrow::` prefix
  // makes no difference. The explicit `f` on the third field is kept. In the fourth, `T` is
  // neither `str` nor `[u8]`, so the lifetime is borrowed but no function is set.
  ASSERT_TRUE(r.fields[0].deserialize_with());
  EXPECT_EQ(path_text(r.fields[0].deserialize_with()->path), "_brelk::__private229::de::borrow_cow_str");
  EXPECT_EQ(lifetime_names(r.fields[0].borrowed_lifetimes()), Vec<std::string>{"'a"});
  ASSERT_TRUE(r.fields[1].deserialize_with());
  EXPECT_EQ(path_text(r.fields[1].deserialize_with()->path),
            "_brelk::__private229::de::borrow_cow_bytes");
  ASSERT_TRUE(r.fields[2].deserialize_with());
  EXPECT_EQ(path_text(r.fields[2].deserialize_with()->path), "f");
  EXPECT_FALSE(r.fields[3].deserialize_with());
  EXPECT_EQ(lifetime_names(r.fields[3].borrowed_lifetimes()), Vec<std::string>{"'a"});
}

TEST(FieldAttrs, Messages) {
  Vec<Case> table;
  auto add = [&](std::string src, std::function<Vec<std::string>(const std::string&)> f) {
    table.push_back({src, f(src)});
  };
  // The message covers the field from its attribute to the end of its type, and it names an
  // unnamed field by its index, as the next row shows.
  add("struct S { #[brelk(borrow)] n: u32 }", [](const std::string& s) {
    return Vec<std::string>{
        m(from_to(s, "#[brelk", "u32"), "field `n` has no lifetimes to borrow")};
  });
  add("struct S(u8, #[brelk(borrow)] u32);", [](const std::string& s) {
    return Vec<std::string>{
        m(from_to(s, "#[brelk", "u32"), "field `1` has no lifetimes to borrow")};
  });
  // Just `'c` is reported: `'a` is in the type, and leaving out `'b` is allowed.
  add(R"(struct S<'a, 'b> { #[brelk(borrow = "'a + 'c")] x: X<'a, 'b> })", [](const std::string& s) {
    return Vec<std::string>{
        m(from_to(s, "#[brelk", "'b>", 1), "field `x` does not have lifetime 'c")};
  });
  add(R"(struct S { #[brelk(with = "m", serialize_with = "s")] a: u8 })", [](const std::string& s) {
    return Vec<std::string>{dup(at(s, "serialize_with"), "serialize_with")};
  });
  // The variant's `borrow` is applied first, so the one on the field is the duplicate.
  add("enum E<'a> { #[brelk(borrow)] V(#[brelk(borrow)] &'a str) }", [](const std::string& s) {
    return Vec<std::string>{dup(at(s, "borrow", 2), "borrow")};
  });
  // A borrow on the variant is checked against the field's type, and the message falls on the
  // field. The field has no attribute, so its range is just the type.
  add(R"(enum E<'a> { #[brelk(borrow = "'a + 'b")] V(&'a str) })", [](const std::string& s) {
    return Vec<std::string>{m(at(s, "&'a str"), "field `0` does not have lifetime 'b")};
  });
  add("enum E { #[brelk(borrow)] V(u8) }", [](const std::string& s) {
    return Vec<std::string>{m(at(s, "u8"), "field `0` has no lifetimes to borrow")};
  });
  // `other` is a variant keyword, and the field parser does not know it.
  add("struct S { #[brelk(other)] a: u8 }", [](const std::string& s) {
    return Vec<std::string>{m(at(s, "other"), "unknown brelk field attribute `other`")};
  });
  add(R"(struct S { #[brelk(skip_serializing_if = "a::b c")] a: u8 })", [](const std::string& s) {
    return Vec<std::string>{m(at(s, "\"a::b c\""), "failed to parse path: \"a::b c\"")};
  });
  for (const auto& c : table) EXPECT_EQ(fields(c.src).errors, c.expected) << c.src;
}

TEST(FieldAttrs, ExplicitBorrowSets) {
  auto r = fields(
      R"(struct S<'a, 'b> { #[brelk(borrow = "'a + 'c")] x: X<'a, 'b>, #[brelk(borrow)] m: m!('a, ['b]), #[brelk(borrow)] n: u32 })");
  // One error is for the absent `'c` and one for `n`, whose type has no lifetimes. The macro type
  // is accepted, because lifetimes are also found among its tokens, even inside nested brackets.
  EXPECT_EQ(r.errors.size(), 2u);
  // Listed lifetimes are stored even when the type lacks one of them.
  EXPECT_EQ(lifetime_names(r.fields[0].borrowed_lifetimes()), (Vec<std::string>{"'a", "'c"}));
  EXPECT_EQ(lifetime_names(r.fields[1].borrowed_lifetimes()), (Vec<std::string>{"'a", "'b"}));
  // A failed borrow leaves the set empty, unlike the first field, where the listed names are kept.
  EXPECT_TRUE(r.fields[2].borrowed_lifetimes().empty());

  // A bare `borrow` on the variant gives its field every lifetime of the type.
  auto variant = fields("enum E<'a, 'b> { #[brelk(borrow)] V(Foo<'a, 'b>) }");
  EXPECT_TRUE(variant.errors.empty());
  EXPECT_EQ(lifetime_names(variant.fields[0].borrowed_lifetimes()),
            (Vec<std::string>{"'a", "'b"}));
}

TEST(FieldAttrs, OtherKeywords) {
  auto r = fields(
      R"(struct S { #[brelk(skip_serializing_if = "Option::is_none", getter = "Self::get", flatten, bound(serialize = "T: A"), serialize_with = "s", skip_serializing)] a: u8, #[brelk(skip)] b: u8 })");
  EXPECT_TRUE(r.errors.empty());
  const Field& a = r.fields[0];
  ASSERT_TRUE(a.skip_serializing_if());
  EXPECT_EQ(path_text(a.skip_serializing_if()->path), "Option::is_none");
  ASSERT_TRUE(a.getter());
  EXPECT_EQ(path_text(a.getter()->path), "Self::get");
  EXPECT_TRUE(a.flatten());
  ASSERT_TRUE(a.ser_bound());
  // `bound(serialize = ...)` leaves the deserialize side absent, just as `serialize_with` leaves
  // `deserialize_with` unset.
  EXPECT_FALSE(a.de_bound());
  ASSERT_TRUE(a.serialize_with());
  EXPECT_FALSE(a.deserialize_with());
  EXPECT_TRUE(a.skip_serializing());
  EXPECT_FALSE(a.skip_deserializing());
  EXPECT_TRUE(r.fields[1].skip_serializing());
  EXPECT_TRUE(r.fields[1].skip_deserializing());
  EXPECT_FALSE(a.transparent());
  // The parser does not set this flag; a separate call does, so it reads false until then.
  r.fields[0].mark_transparent();
  EXPECT_TRUE(r.fields[0].transparent());
}

// ---------------------------------------------------------------------------
// Type predicates and lifetime collection

syntax::Type type_of(std::string_view text) {
  syntax::Error error;
  auto tokens = syntax::lex_str(text, 0, &error);
  EXPECT_TRUE(tokens) << text;
  auto ty = tokens ? syntax::parse_type_all(*tokens, 0, &error) : nullopt;
  EXPECT_TRUE(ty) << text << ": " << (error.empty() ? "" : error.first_message());
  // Returns an empty type after a failure, so the caller can go on without reading an empty
  // optional.
  return ty ? std::move(*ty) : syntax::Type{};
}

TEST(TypePredicates, Table) {
  // One type and the expected answer of each predicate. No row is true for more than one of them.
  struct Row {
    const char* ty;
    bool implicitly_borrowed, cow_str, cow_bytes;
  };
  // The rows that are false mark the limits: `str` must be a bare name, so `::str` and `std::str`
  // fail; Option takes exactly one argument; a `Cow` needs a lifetime first and then one type, so
  // `Cow<str>` and `Cow<'a, str, X>` fail.
  const Vec<Row> table = {
      {"&'a str", true, false, false},
      {"&str", true, false, false},
      {"&'a [u8]", true, false, false},
      {"Option<&'a str>", true, false, false},
      {"std::option::Option<&'a [u8]>", true, false, false},
      {"&'a mut str", false, false, false},
      {"Option<&'a mut [u8]>", false, false, false},
      {"Box<str>", false, false, false},
      {"&'a [u16]", false, false, false},
      {"&'a ::str", false, false, false},
      {"&'a std::str", false, false, false},
      {"Option<&'a str, X>", false, false, false},
      {"Cow<'a, str>", false, true, false},
      {"std::borrow::Cow<'a, [u8]>", false, false, true},
      {"Cow<str>", false, false, false},
      {"Cow<'a, str, X>", false, false, false},
      {"Cow<'a, String>", false, false, false},
      {"Cow<T, str>", false, false, false},
  };
  for (const auto& row : table) {
    syntax::Type ty = type_of(row.ty);
    EXPECT_EQ(is_implicitly_borrowed(ty), row.implicitly_borrowed) << row.ty;
    EXPECT_EQ(is_cow(ty, is_str), row.cow_str) << row.ty;
    EXPECT_EQ(is_cow(ty, is_slice_u8), row.cow_bytes) << row.ty;
  }
}

TEST(TypePredicates, LookThroughInvisibleGroups) {
  // `& 'a ⟦str⟧` and `⟦&'a [⟦u8⟧]⟧`, as a declarative macro would pass them.
  TokenStream ref;
  ref.punct('&', false, 0);
  // The apostrophe is joint with the identifier after it, and the two tokens together form the
  // lifetime `'a`.
  ref.punct('\'', true, 0);
  ref.ident("a", 0);
  std::size_t g = ref.open_group(syntax::Delimiter::None);
  ref.ident("str", 0);
  ref.close_group(g);
  syntax::Error error;
  auto ty = syntax::parse_type_all(ref, 0, &error);
  ASSERT_TRUE(ty) << error.first_message();
  EXPECT_TRUE(is_implicitly_borrowed(*ty));

  // This reference is built without a lifetime token, which does not affect the result: like
  // `&str` in the table above, its shape alone decides. The groups are closed from the innermost
  // out, in the reverse order of opening.
  TokenStream outer;
  std::size_t o = outer.open_group(syntax::Delimiter::None);
  outer.punct('&', false, 0);
  std::size_t b = outer.open_group(syntax::Delimiter::Bracket);
  std::size_t i = outer.open_group(syntax::Delimiter::None);
  outer.ident("u8", 0);
  outer.close_group(i);
  outer.close_group(b);
  outer.close_group(o);
  auto slice = syntax::parse_type_all(outer, 0, &error);
  ASSERT_TRUE(slice) << error.first_message();
  EXPECT_TRUE(is_implicitly_borrowed_reference(*slice));
  EXPECT_TRUE(is_reference(*slice, is_slice_u8));
}

TEST(CollectLifetimes, ByTypeForm) {
  // Lifetimes are found in references, arrays, tuples, raw pointers, generic arguments, associated
  // types, qualified paths, macro tokens and parentheses. Function pointers, `dyn` and `impl`
  // types give none, and neither does an elided `&str`. The names come out sorted, so `Foo<'j, 3,
  // Item = &'i u8>` gives `'i` before `'j`.
  const Vec<std::pair<const char*, Vec<std::string>>> table = {
      {"[&'a T; 4]", {"'a"}},
      {"(&'a A, B<'b>, *const &'p u8)", {"'a", "'b", "'p"}},
      {"<X<'q> as Tr<'r>>::Y", {"'q", "'r"}},
      {"Foo<'j, 3, Item = &'i u8>", {"'i", "'j"}},
      {"&'static str", {"'static"}},
      {"&str", {}},
      {"fn(&'f u8) -> &'g u8", {}},
      {"dyn Tr<'a>", {}},
      {"impl Tr<'a>", {}},
      {"m!('a, ['b], 'c x)", {"'a", "'b", "'c"}},
      {"(((&'z u8)))", {"'z"}},
  };
  for (const auto& [text, expected] : table) {
    // The function adds to the set it is given, so each row starts with a new one.
    LifetimeSet set;
    collect_lifetimes(type_of(text), set);
    EXPECT_EQ(lifetime_names(set), expected) << text;
  }
}

// ---------------------------------------------------------------------------
// Readers on hand-built token streams

TEST(Readers, StringThroughInvisibleGroups) {
  // Builds `rename = "x"` with the literal inside two nested invisible groups. The groups have
  // span 3 and the literal span 4, so the last check shows that the result points at the literal
  // itself.
  TokenStream args;
  args.ident("rename", 1);
  args.punct('=', false, 2);
  std::size_t g1 = args.open_group(syntax::Delimiter::None, 3);
  std::size_t g2 = args.open_group(syntax::Delimiter::None, 3);
  args.literal("\"x\"", 4);
  args.close_group(g2);
  args.close_group(g1);
  Ctxt cx;
  Opt<syntax::LitStr> lit;
  syntax::ParseStream in(args);
  syntax::parse_nested_meta(in, [&](syntax::ParseNestedMeta& meta) { lit = get_lit_str(cx, kRename, meta); });
  EXPECT_FALSE(cx.check());
  ASSERT_TRUE(lit);
  EXPECT_EQ(lit->value, "x");
  EXPECT_EQ(lit->span(), 4u);
}

// Path values: plain `a::b` strings are read without lexing, so both readers
// must give what lexing the contents and parsing the tokens gives (parts,
// spans, spacing), and the other values must still fail or parse as before.
TEST(Readers, PathValuesAsLexedAndParsed) {
  const char* values[] = {"a",      "a::b",    "::a::b",  "_x::y1::Z_", "self::f", "_",
                          "a::",    "a:::b",   "::",      "a ::b",      "",        "1a",
                          "r#x::y", "a::<T>",  "a<T>::b", "<T as U>::f", "é::x",   "a::b c"};
  for (const char* value : values) {
    TokenStream args;
    args.ident("with", 1);
    args.punct('=', false, 2);
    // None of the values contains a quote or a backslash, so wrapping them in quotes is enough to
    // make a literal.
    args.literal(syntax::Text("\"" + std::string(value) + "\""), 3);
    syntax::Error error;
    // The reference result lexes the contents with the literal's own span, 3, because the readers
    // must give every token that span. If lexing fails, both expected results stay empty and the
    // readers have to fail too.
    Opt<TokenStream> lexed = syntax::lex_str(value, 3, &error);
    Opt<syntax::QPath> want_expr;
    Opt<syntax::Path> want_path;
    if (lexed) {
      want_expr = syntax::parse_expr_path_all(*lexed, 3, &error);
      want_path = syntax::parse_path_all(*lexed, 3, &error);
    }
    // Separate contexts keep the errors of the two readers apart, so each can be matched with its
    // own expected outcome.
    Ctxt cx_expr, cx_path;
    Opt<syntax::QPath> got_expr;
    Opt<syntax::Path> got_path;
    syntax::ParseStream in_expr(args);
    syntax::parse_nested_meta(in_expr, [&](syntax::ParseNestedMeta& meta) {
      got_expr = parse_lit_into_expr_path(cx_expr, kWith, meta);
    });
    syntax::ParseStream in_path(args);
    syntax::parse_nested_meta(in_path, [&](syntax::ParseNestedMeta& meta) {
      got_path = parse_lit_into_path(cx_path, kWith, meta);
    });
    // These two are ASSERTs because the code below dereferences both sides after testing just the
    // expected one.
    ASSERT_EQ(got_expr.has_value(), want_expr.has_value()) << value;
    ASSERT_EQ(got_path.has_value(), want_path.has_value()) << value;
    // A reader must report an error exactly when it returns no path; a silent failure would fail
    // here.
    EXPECT_EQ(cx_expr.check().has_value(), !want_expr) << value;
    EXPECT_EQ(cx_path.check().has_value(), !want_path) << value;
    if (want_expr) {
      EXPECT_EQ(got_expr->qself.has_value(), want_expr->qself.has_value()) << value;
      EXPECT_EQ(path_text(got_expr->path), path_text(want_expr->path)) << value;
      // Beyond the text, the spacing and the separators are compared, since a path that prints the
      // same could still hold different tokens.
      EXPECT_EQ(got_expr->path.seps_joint, want_expr->path.seps_joint) << value;
      EXPECT_EQ(got_expr->path.joint, want_expr->path.joint) << value;
      EXPECT_EQ(got_expr->path.seps, want_expr->path.seps) << value;
      EXPECT_EQ(got_expr->path.leading_colon, want_expr->path.leading_colon) << value;
      TokenStream got = syntax::tokens_of(*got_expr), want = syntax::tokens_of(*want_expr);
      // The sizes must agree before the loop, which indexes both token lists with the same
      // counter.
      ASSERT_EQ(got.size(), want.size()) << value;
      for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].kind, want[i].kind) << value;
        EXPECT_EQ(got[i].joint, want[i].joint) << value;
        EXPECT_EQ(got[i].span, want[i].span) << value;
        EXPECT_EQ(got[i].text, want[i].text) << value;
      }
    }
    // The plain path reader is checked apart from the expression one, because a value may be
    // accepted by one grammar and not by the other.
    if (want_path) {
      EXPECT_EQ(path_text(*got_path), path_text(*want_path)) << value;
      EXPECT_EQ(got_path->segments.size(), want_path->segments.size()) << value;
      EXPECT_EQ(got_path->seps_joint, want_path->seps_joint) << value;
      EXPECT_EQ(got_path->joint, want_path->joint) << value;
      for (std::size_t i = 0; i < got_path->segments.size(); ++i) {
        EXPECT_EQ(got_path->segments[i].ident.span, want_path->segments[i].ident.span) << value;
        EXPECT_EQ(got_path->segments[i].args_kind, want_path->segments[i].args_kind) << value;
      }
    }
  }
}

TEST(Readers, LifetimeSetsAreOrderedByName) {
  // The source lists `'b` first, but the set gives `'a`, `'b`. The trailing `+` is accepted here
  // as well.
  std::string src = R"(enum E { #[brelk(borrow = "'b + 'a +")] V(&'a &'b u8) })";
  auto r = variants(src);
  EXPECT_TRUE(r.errors.empty());
  ASSERT_TRUE(r.variants[0].borrow());
  EXPECT_EQ(lifetime_names(*r.variants[0].borrow()->lifetimes), (Vec<std::string>{"'a", "'b"}));
}

// ---------------------------------------------------------------------------
// Fragments substituted by declarative macros

std::string join(const Vec<std::string>& parts, const char* sep) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? sep : "") + parts[i];
  return out;
}

// The text forms from here on turn a record into one line, so two readings can be compared with a
// single string comparison and a difference shows up readably.
std::string names_text(const MultiName& n) {
  return "ser=" + n.serialize_name().value + " de=" + n.deserialize_name().value + " aliases=" +
         join(alias_texts(n.deserialize_aliases()), ",");
}

std::string default_text(const Default& d) {
  switch (d.kind) {
    case Default::None: return "none";
    case Default::Trait: return "trait";
    case Default::Function: return "fn " + path_text(d.path.path);
  }
  // Reached only if the kind holds a value outside the three cases, since each of them returns.
  return "?";
}

std::string bound_text(const WherePredicates* ser, const WherePredicates* de) {
  // A dash means that the bound is absent, while 0 means that it is present and empty. A bound on
  // the deserialize side with two predicates alone prints as `-/2`.
  auto count = [](const WherePredicates* p) { return p ? std::to_string(p->size()) : "-"; };
  return count(ser) + "/" + count(de);
}

std::string opt_path(const char* label, const syntax::QPath* p) {
  // The leading space belongs to the part, so an absent path leaves no trace in the line.
  return p ? std::string(" ") + label + "=" + path_text(p->path) : "";
}

std::string field_text(const Field& f) {
  // The getter is not part of this text, so a difference in it would not show in the comparisons
  // below.
  return names_text(f.name()) + (f.skip_serializing() ? " skip_ser" : "") +
         (f.skip_deserializing() ? " skip_de" : "") + " default=" + default_text(f.default_()) +
         opt_path("skip_if", f.skip_serializing_if()) + opt_path("ser_with", f.serialize_with()) +
         opt_path("de_with", f.deserialize_with()) + " bound=" + bound_text(f.ser_bound(), f.de_bound()) +
         " borrowed=" + join(lifetime_names(f.borrowed_lifetimes()), ",") +
         (f.flatten() ? " flatten" : "");
}

// Everything the three record parsers read from an item, and their errors.
struct Reading {
  std::string records;
  Vec<std::string> errors;
};

Reading read_all(const std::string& src) {
  Parsed p(src);
  // Records hold a marker when the source does not parse; the failure itself has already been
  // recorded.
  if (!p.item) return {"<no item>", {}};
  Ctxt cx;
  Container c = Container::from_ast(cx, *p.item);
  // The tag is printed as the number of its kind, its tag and its content, separated by colons. An
  // adjacently tagged enum with `t` and `c` reads `tag=2:t:c`.
  std::string out = "container " + names_text(c.name()) + " rename_all=" +
                    std::string(c.rename_all_rules().serialize.as_str()) + "/" +
                    std::string(c.rename_all_rules().deserialize.as_str()) +
                    (c.transparent() ? " transparent" : "") +
                    (c.deny_unknown_fields() ? " deny_unknown_fields" : "") +
                    " default=" + default_text(c.default_()) + " tag=" +
                    std::to_string(c.tag().kind) + ":" + c.tag().tag + ":" + c.tag().content +
                    " bound=" + bound_text(c.ser_bound(), c.de_bound()) +
                    (c.is_packed() ? " packed" : "") + (c.non_exhaustive() ? " non_exhaustive" : "") +
                    (c.type_from() ? " from" : "") + (c.remote() ? " remote" : "") + ";";
  // Fields are read as if the container had no default, even when it declares one. A field that is
  // skipped when deserializing therefore prints `default=trait`.
  const Default none;
  auto add_fields = [&](const syntax::Fields& fs, const Variant* v) {
    for (std::size_t i = 0; i < fs.fields.size(); ++i) {
      Field f = Field::from_ast(cx, i, fs.fields.items[i], v, none, private_ident());
      out += " field " + field_text(f) + ";";
    }
  };
  if (p.item->kind == syntax::DataKind::Enum) {
    for (const auto& variant : p.item->variants.items) {
      // The variant is read before its fields and passed on to them, so a borrow on it shows up in
      // the field's text too.
      Variant v = Variant::from_ast(cx, variant);
      out += " variant " + names_text(v.name()) + (v.skip_serializing() ? " skip_ser" : "") +
             (v.skip_deserializing() ? " skip_de" : "") + (v.other() ? " other" : "") +
             (v.untagged() ? " untagged" : "") + opt_path("ser_with", v.serialize_with()) +
             " bound=" + bound_text(v.ser_bound(), v.de_bound()) + (v.borrow() ? " borrow" : "") +
             ";";
      add_fields(variant.fields, &v);
    }
  } else {
    add_fields(p.item->fields, nullptr);
  }
  // The context is read after all records, so the errors of container, variants and fields form
  // one list in reading order.
  return {out, p.render(cx.check())};
}

// A fragment a macro substitutes (`$( ... )` here) reads as the same tokens
// written without it: same records, same errors at the same columns. Each
// row also names what it must read, so a case that reads nothing fails.
TEST(InvisibleGroups, ReadAsTheTokensInside) {
  struct Row {
    std::string src;
    Vec<std::string> expected;  // substrings of the records or of an error line
  };
  Vec<Row> table;
  auto add = [&](std::string src, std::function<Vec<std::string>(const std::string&)> f) {
    table.push_back({src, f(src)});
  };
  // Wraps fixed expectations for rows that do not depend on columns, so they fit the same
  // signature as the rows with error ranges.
  auto reads = [](Vec<std::string> parts) {
    return [parts](const std::string&) { return parts; };
  };
  // Container keywords: flags, values, both-sides lists, several fragments
  // in one list, a fragment inside a fragment.
  add(R"(#[brelk($(rename = "Outer"), $(deny_unknown_fields))] struct S { a: u8 })",
      reads({"container ser=Outer de=Outer", " deny_unknown_fields"}));
  add(R"(#[brelk($(rename_all(serialize = "camelCase", deserialize = "snake_case")))] struct S { a: u8 })",
      reads({"rename_all=camelCase/snake_case"}));
  add(R"(#[brelk(rename_all($(serialize = "camelCase"), $(deserialize = "snake_case")))] struct S { a: u8 })",
      reads({"rename_all=camelCase/snake_case"}));
  // The outer fragment around `default` holds another one. The bound counts are predicates and not
  // traits: `T: B + C, T: D` is 2.
  add(R"(#[brelk($($(default)), $(bound(serialize = "T: A", deserialize = "T: B + C, T: D")))] struct S<T> { a: T })",
      reads({"default=trait", "bound=1/2"}));
  add(R"(#[brelk($(tag = "t"), $(content = "c"))] enum E { A(u8) })", reads({"tag=2:t:c"}));
  add(R"(#[brelk($(from = "u8"), $(remote = "Self"))] struct S { a: u8 })", reads({" from", " remote"}));
  // A fragment holding only the keyword (`$p:path`), or only the value.
  add(R"(#[brelk($(rename) = "x", $(bound) = "T: A")] struct S<T> { a: T })",
      reads({"container ser=x", "bound=1/1"}));
  // `expecting` is not part of the record text, so for it this row shows just that a doubly
  // wrapped value reads without an error.
  add(R"(#[brelk(rename = $("v"), expecting = $($("e")))] struct S;)", reads({"container ser=v"}));
  // The whole meta (`#[$m]`), and `repr`/`non_exhaustive` through it.
  add(R"(#[$(brelk(rename = "w"))] #[$(repr(C, packed))] #[$(non_exhaustive)] struct S { a: u8 })",
      reads({"container ser=w", " packed", " non_exhaustive"}));
  add("#[repr($(packed))] struct S { a: u8 }", reads({" packed"}));
  // Variants and fields.
  add(R"(enum E { #[brelk($(rename = "a"), $(alias = "b"))] #[brelk($(skip_serializing))] A, #[brelk($(rename(serialize = "s", deserialize = "d")), $(other))] B })",
      reads({"variant ser=a de=a aliases=a,b skip_ser ", "variant ser=s de=d aliases=d other "}));
  // The first variant has no rename, so its alias list is empty, and its full text up to the
  // semicolon is expected.
  add(R"(enum E { #[brelk($(borrow = "'a"))] A(&'a str), #[brelk($(with = "m"))] B(u8) })",
      reads({"variant ser=A de=A aliases= bound=-/- borrow;", "ser_with=m::serialize"}));
  add(R"(struct S<'a> { #[brelk($(rename = "n"), $(default = "d"))] a: u8, #[brelk($(skip_serializing_if = "Option::is_none"), $(with = "m"))] b: Option<u8>, #[brelk($(flatten), $(skip_deserializing))] c: X, #[brelk($(borrow))] d: Cow<'a, str>, #[brelk(rename($(deserialize = "x")), $(alias = "y"))] e: u8 })",
      reads({"field ser=n de=n aliases=n default=fn d", "skip_if=Option::is_none ser_with=m::serialize de_with=m::deserialize",
             "skip_de default=trait", "flatten", "borrowed='a", "field ser=e de=x aliases=x,y"}));
  // Errors point at the tokens inside the fragment.
  add(R"(#[brelk($(rename = 5))] struct S;)", [](const std::string& s) {
    return Vec<std::string>{
        m(at(s, "5"), "expected brelk rename attribute to be a string: `rename = \"...\"`")};
  });
  add(R"(#[brelk($(rename = "a"), $($(rename = "b")))] struct S;)", [](const std::string& s) {
    return Vec<std::string>{dup(at(s, "rename", 2), "rename")};
  });
  add(R"(#[brelk($(a::b))] struct S;)", [](const std::string& s) {
    return Vec<std::string>{m(from_to(s, "a::", "b"), "unknown brelk container attribute `a::b`")};
  });
  add(R"(#[brelk($(transparent = true))] struct S;)", [](const std::string& s) {
    return Vec<std::string>{m(at(s, "="), "expected `,`")};
  });
  // As without the fragment, the message falls on the outer parentheses of the attribute and not
  // on the invisible group.
  add(R"(#[brelk($(rename))] struct S;)", [](const std::string& s) {
    return Vec<std::string>{
        m(at(s, "($(rename))"), "unexpected end of input, expected `=` or parentheses")};
  });
  add(R"(#[brelk(rename($(foo = "x")))] struct S;)", [](const std::string& s) {
    return Vec<std::string>{m(at(s, "foo"),
                              "malformed rename attribute, expected `rename(serialize = ..., "
                              "deserialize = ...)`")};
  });
  add(R"(#[brelk($(rename_all(serialize = "bogus")), $(rename(serialize = 5 + 1)))] struct S;)",
      [](const std::string& s) {
        return Vec<std::string>{
            m(at(s, "\"bogus\""), parse_error("bogus")),
            m(at(s, "5 + 1"), "expected brelk rename attribute to be a string: `serialize = \"...\"`")};
      });
  add(R"(#[brelk($(tag = "t"))] struct S(u8);)", [](const std::string& s) {
    return Vec<std::string>{m(from_to(s, "tag", "\"t\""),
                              "#[brelk(tag = \"...\")] can only be used on enums and "
                              "structs with named fields")};
  });
  // The three attributes fail independently. The second `brelk` and the second `=` in the source
  // are the ones meant, since the first `=` belongs to `rename = 5`.
  add(R"(#[$(brelk(rename = 5))] #[$(brelk)] #[$(brelk = "x")] struct S;)", [](const std::string& s) {
    return Vec<std::string>{
        m(at(s, "5"), "expected brelk rename attribute to be a string: `rename = \"...\"`"),
        m(at(s, "brelk", 2), "expected attribute arguments in parentheses: #[brelk(...)]"),
        m(at(s, "=", 2), "expected parentheses: #[brelk(...)]")};
  });
  add(R"(enum E { #[brelk($(bogus))] A, #[brelk($(rename(serialize = 1)))] B })", [](const std::string& s) {
    return Vec<std::string>{
        m(at(s, "bogus"), "unknown brelk variant attribute `bogus`"),
        m(at(s, "1"), "expected brelk rename attribute to be a string: `serialize = \"...\"`")};
  });
  // The last expectation has no range. The comparison with the plain source still fixes its
  // columns.
  add(R"(struct S { #[brelk($(default = 1))] a: u8, #[brelk($(with = "a b"))] b: u8, #[brelk($(bogus))] c: u8, #[brelk($(borrow))] d: u8 })",
      [](const std::string& s) {
        return Vec<std::string>{
            m(at(s, "1"), "expected brelk default attribute to be a string: `default = \"...\"`"),
            m(at(s, "\"a b\""), "failed to parse path: \"a b\""),
            m(at(s, "bogus"), "unknown brelk field attribute `bogus`"),
            "field `d` has no lifetimes to borrow"};
      });
  for (const auto& row : table) {
    Reading wrapped = read_all(row.src);
    // The plain source keeps the columns of the wrapped one, which is what allows the errors to be
    // compared together with their ranges.
    std::string plain_src = without_invisible_groups(row.src);
    Reading plain = read_all(plain_src);
    EXPECT_EQ(wrapped.records, plain.records) << row.src;
    EXPECT_EQ(wrapped.errors, plain.errors) << row.src;
    // Records and errors are searched as one text, so a row can name parts of either.
    std::string all = wrapped.records + "\n" + join(wrapped.errors, "\n");
    for (const auto& part : row.expected)
      EXPECT_NE(all.find(part), std::string::npos) << "`" << part << "` not in\n" << all << "\nfor " << row.src;
    // Rows that expect records only (error lines read "range: message")
    // must read without errors.
    if (row.expected.front().find(": ") == std::string::npos) {
      EXPECT_TRUE(wrapped.errors.empty()) << row.src << "\n" << join(wrapped.errors, "\n");
    }
  }
}

// A fragment in value position is one expression, commas inside included;
// a wrong one is reported at its tokens, not at the group around them.
TEST(InvisibleGroups, ValueFragmentsStayOneExpression) {
  const Vec<std::pair<std::string, std::string>> table = {
      {R"(#[brelk(rename = $(5))] struct S;)", "5"},
      {R"(#[brelk(rename = $($(5)))] struct S;)", "5"},
      {R"(#[brelk(rename = $(|a, b| a))] struct S;)", "|a, b| a"},
      {R"(#[brelk($(rename = $(f(1, 2))))] struct S;)", "f(1, 2)"},
  };
  for (const auto& [src, value] : table) {
    // The whole list is compared, so exactly one error may appear. The comma in `|a, b| a` must
    // not split the value, and the range is that of the inner tokens, without the `$(` and `)`
    // around them.
    EXPECT_EQ(read_all(src).errors,
              Vec<std::string>{m(at(src, value),
                                 "expected brelk rename attribute to be a string: `rename = \"...\"`")})
        << src;
  }
}

}  // namespace
}  // namespace brelk::internals::attr
