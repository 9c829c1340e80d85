// Identifier enums and their visitors: the exact methods each kind of list
// produces, the generated `__Field` items, and the bodies of custom
// identifier enums.
#include "de/identifier.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "de/internal.h"
#include "internals/ast.h"
#include "lib.h"
#include "syntax/error.h"
#include "syntax/lexer.h"
#include "syntax/vec.h"
#include "testing/test_support.h"
#include "this.h"

namespace brelk::de::identifier {
namespace {

using internals::FlatSet;
using internals::Name;
using syntax::SpanId;
using syntax::TokenStream;
using testing::canon;
using testing::spaced;

// An identifier list that owns its name sets. Entries are given as the
// variant identifier and its accepted names; every name gets its own span
// (100, 101, ...) and every identifier too (200, 201, ...), so the tests can
// tell where each generated token came from.
class IdList {
 public:
  using Entry = std::pair<const char*, std::initializer_list<const char*>>;
  // Both counters run on across entries instead of restarting for each one. With `{"__field0",
  // {"id", "ident"}}, {"__field1", {"b"}}` the names get spans 100, 101 and 102 and the
  // identifiers 200 and 201, so a span points to one source token.
  IdList(std::initializer_list<Entry> entries) {
    SpanId name_span = 100;
    SpanId ident_span = 200;
    for (const auto& entry : entries) {
      FlatSet<Name> set;
      // Spans follow the order in which names are written in the test, while the set is read back
      // in text order. The two orders agree when a test writes its names sorted, as the span test
      // below does with "x" and "y".
      for (const char* name : entry.second) set.insert(Name{name, name_span++});
      // No pointer is taken here: a later `push_back` may move the sets already stored. That is
      // why the entries are built in a second loop.
      sets_.push_back(std::move(set));
      idents_.push_back(syntax::Ident{entry.first, ident_span++});
    }
    // The sets no longer move: the pointers stay valid.
    for (std::size_t i = 0; i < sets_.size(); ++i) {
      // One set and one identifier were pushed per entry, so index `i` refers to the same entry in
      // both lists.
      fields_.push_back(FieldWithAliases{idents_[i], &sets_[i]});
    }
  }
  // A move keeps the sets' storage, so the pointers stay valid; a copy
  // would not.
  IdList(const IdList&) = delete;
  IdList& operator=(const IdList&) = delete;
  // `IdentifierCase` holds an `IdList` by value and is pushed into a list of cases, so the type
  // has to be movable once copying is deleted.
  IdList(IdList&&) = default;
  IdList& operator=(IdList&&) = default;

  // The entries point into this object's sets, so the `IdList` must outlive any use of the
  // returned list. The tests keep it in a local variable or in the case table for that reason.
  const Vec<FieldWithAliases>& fields() const { return fields_; }

 private:
  // Must not change after construction, since `fields_` holds the addresses of its elements.
  Vec<FlatSet<Name>> sets_;
  // Runs parallel to `sets_`: the same index means the same entry.
  Vec<syntax::Ident> idents_;
  Vec<FieldWithAliases> fields_;
};

TokenStream lexed(const std::string& text) { return testing::lex(text); }

// The functions of a stream in order, each as `{name, canonical text}`,
// found at any depth (inside `impl` blocks too).
Vec<std::pair<std::string, std::string>> methods(const TokenStream& ts) {
  // Walks the flat token list and cuts out one slice per function. Each `fn` is expected to be
  // followed by a name and a braced body, because the search for the opening brace has no end
  // check of its own.
  Vec<std::pair<std::string, std::string>> out;
  std::size_t i = 0;
  while (i < ts.size()) {
    // Stepping token by token outside functions lets the walk enter `impl` blocks, whose methods
    // would be missed if whole trees were skipped here.
    if (!ts[i].is_ident("fn")) {
      ++i;
      continue;
    }
    // The slice begins at `fn` itself, so attributes before it, such as `#[inline]`, are not part
    // of the compared text.
    std::size_t start = i;
    std::string name = ts[i + 1].text;
    while (!ts[i].is_open(syntax::Delimiter::Brace)) i = ts.next_tree(i);
    // `i` is on the body's opening brace; skipping that whole tree ends the slice just past the
    // closing brace. A function nested in the body is therefore part of its outer function's text
    // and not an entry of its own.
    i = ts.next_tree(i);
    out.emplace_back(name, spaced(ts.slice(start, i)));
  }
  return out;
}

// For checks on which methods exist and in what order, where the texts are compared separately or
// not at all.
Vec<std::string> method_names(const TokenStream& ts) {
  Vec<std::string> names;
  for (const auto& m : methods(ts)) names.push_back(m.first);
  return names;
}

// Returns the first function with that name. A missing one gives a text that equals no expected
// method, so the comparison fails and its output names the method, for example `<no method
// visit_u64>`.
std::string method(const TokenStream& ts, const std::string& name) {
  for (const auto& m : methods(ts)) {
    if (m.first == name) return m.second;
  }
  return "<no method " + name + ">";
}

// Everything between the parameter list and the body, shared by the expected visit methods. The
// comma after the bound is part of the expected tokens.
const char* const kResult =
    "-> _brelk::__private229::Result<Self::Value, __E> where __E: _brelk::de::Error,";

// `arms` is inserted as written, so each arm brings its own trailing comma and an empty string
// leaves just the catch-all. `rest` becomes the contents of a block, which lets it hold a `let`
// before the final expression. The result goes through `canon` to be comparable with the `spaced`
// text of generated tokens.
std::string visit_str(const std::string& arms, const std::string& rest) {
  return canon("fn visit_str<__E>(self, __value: &str) " + std::string(kResult) +
               " { match __value { " + arms + " _ => { " + rest + " } } }");
}
// Same shape as `visit_str`, but the arms must be written with byte string literals (`b"id"`),
// since the matched value is a `&[u8]`.
std::string visit_bytes(const std::string& arms, const std::string& rest) {
  return canon("fn visit_bytes<__E>(self, __value: &[u8]) " + std::string(kResult) +
               " { match __value { " + arms + " _ => { " + rest + " } } }");
}
// Differs from `visit_str` in the name and in the `'de` lifetime of the parameter, which lets the
// catch-all keep the reference instead of copying the text.
std::string visit_borrowed_str(const std::string& arms, const std::string& rest) {
  return canon("fn visit_borrowed_str<__E>(self, __value: &'de str) " + std::string(kResult) +
               " { match __value { " + arms + " _ => { " + rest + " } } }");
}
std::string visit_borrowed_bytes(const std::string& arms, const std::string& rest) {
  return canon("fn visit_borrowed_bytes<__E>(self, __value: &'de [u8]) " + std::string(kResult) +
               " { match __value { " + arms + " _ => { " + rest + " } } }");
}
// The catch-all here is a bare expression followed by a comma, not a block as in the string and
// byte visits. Using the same shape for both would make the comparison fail.
std::string visit_u64(const std::string& arms, const std::string& fallback) {
  return canon("fn visit_u64<__E>(self, __value: u64) " + std::string(kResult) +
               " { match __value { " + arms + " _ => " + fallback + ", } }");
}
// `text` goes between the quotes of a Rust literal unchanged, so the caller escapes it: the
// description `a "key"` is passed with a backslash before each inner quote.
std::string expecting(const std::string& text) {
  return canon(
      "fn expecting(&self, __formatter: &mut _brelk::__private229::Formatter) -> "
      "_brelk::__private229::fmt::Result { _brelk::__private229::Formatter::write_str(__formatter, "
      "\"" + text + "\") }");
}

// Rebinds `__value` from bytes to text, so that the same error expression, which reports the name
// as a string, can follow in the byte visit as in the string visit.
const char* const kLossy = "let __value = &_brelk::__private229::from_utf8_lossy(__value);";
// Refers to a constant `FIELDS` that has to be in scope where the generated code is placed.
// `deserialize_custom` emits it itself, while the output of `deserialize_generated` compared below
// contains no such constant.
const char* const kUnknownField =
    "_brelk::__private229::Err(_brelk::de::Error::unknown_field(__value, FIELDS))";
// The counterpart for variant lists: both the error function and the name of the constant change.
const char* const kUnknownVariant =
    "_brelk::__private229::Err(_brelk::de::Error::unknown_variant(__value, VARIANTS))";
// `text` states the valid range with an exclusive upper bound equal to the number of listed
// entries, so two fields give `field index 0 <= i < 2`. The comma after the last argument is part
// of the expected tokens.
std::string index_error(const std::string& text) {
  return "_brelk::__private229::Err(_brelk::de::Error::invalid_value("
         "_brelk::de::Unexpected::Unsigned(__value), &\"" + text + "\",))";
}

// ---------------------------------------------------------------------------
// deserialize_identifier: one row per kind of list, every method compared.

struct IdentifierCase {
  const char* name;
  // Held by value, so the name sets live as long as the case that uses them.
  IdList list;
  bool is_variant;
  // Both fallbacks are kept as Rust source and lexed when the case runs. `nullopt` means that none
  // is passed, which is different from an empty stream.
  Opt<std::string> fallback;
  Opt<std::string> borrowed_fallback;
  bool collect;
  // With `nullopt` the description is expected to be `field identifier` or `variant identifier`,
  // depending on `is_variant`.
  Opt<std::string> expecting_text;
  // Expected methods, in order, as written Rust.
  Vec<std::pair<std::string, std::string>> expected;
};

// Each row lists its values in the member order of `IdentifierCase`: name, list, `is_variant`,
// fallback, borrowed fallback, `collect`, description, expected methods. The methods are compared
// by position, so their order in a row matters.
Vec<IdentifierCase> identifier_cases() {
  Vec<IdentifierCase> cases;

  // A field with an alias: both names map to the same variant, in the set's
  // (text) order; without fallback unknown names and bytes are errors.
  cases.push_back({"fields_with_alias",
                   IdList{{"__field0", {"id", "ident"}}, {"__field1", {"b"}}},
                   false,
                   nullopt,
                   nullopt,
                   false,
                   nullopt,
                   {{"expecting", expecting("field identifier")},
                    {"visit_u64",
                     visit_u64("0u64 => _brelk::__private229::Ok(__Field::__field0), "
                               "1u64 => _brelk::__private229::Ok(__Field::__field1),",
                               index_error("field index 0 <= i < 2"))},
                    {"visit_str",
                     visit_str("\"id\" => _brelk::__private229::Ok(__Field::__field0), "
                               "\"ident\" => _brelk::__private229::Ok(__Field::__field0), "
                               "\"b\" => _brelk::__private229::Ok(__Field::__field1),",
                               kUnknownField)},
                    {"visit_bytes",
                     visit_bytes("b\"id\" => _brelk::__private229::Ok(__Field::__field0), "
                                 "b\"ident\" => _brelk::__private229::Ok(__Field::__field0), "
                                 "b\"b\" => _brelk::__private229::Ok(__Field::__field1),",
                                 std::string(kLossy) + kUnknownField)}}});

  // A list that starts at `__field1` (its first field is skipped): index 0
  // is that entry, and the error counts listed entries only.
  cases.push_back({"skipped_first_field",
                   IdList{{"__field1", {"b"}}},
                   false,
                   nullopt,
                   nullopt,
                   false,
                   nullopt,
                   {{"expecting", expecting("field identifier")},
                    {"visit_u64",
                     visit_u64("0u64 => _brelk::__private229::Ok(__Field::__field1),",
                               index_error("field index 0 <= i < 1"))},
                    {"visit_str",
                     visit_str("\"b\" => _brelk::__private229::Ok(__Field::__field1),",
                               kUnknownField)},
                    {"visit_bytes",
                     visit_bytes("b\"b\" => _brelk::__private229::Ok(__Field::__field1),",
                                 std::string(kLossy) + kUnknownField)}}});

  // Variants without fallback: `unknown_variant` and the variant index text.
  cases.push_back({"variants",
                   IdList{{"__field0", {"A"}}, {"__field1", {"B"}}, {"__field2", {"C"}}},
                   true,
                   nullopt,
                   nullopt,
                   false,
                   nullopt,
                   {{"expecting", expecting("variant identifier")},
                    {"visit_u64",
                     visit_u64("0u64 => _brelk::__private229::Ok(__Field::__field0), "
                               "1u64 => _brelk::__private229::Ok(__Field::__field1), "
                               "2u64 => _brelk::__private229::Ok(__Field::__field2),",
                               index_error("variant index 0 <= i < 3"))},
                    {"visit_str",
                     visit_str("\"A\" => _brelk::__private229::Ok(__Field::__field0), "
                               "\"B\" => _brelk::__private229::Ok(__Field::__field1), "
                               "\"C\" => _brelk::__private229::Ok(__Field::__field2),",
                               kUnknownVariant)},
                    {"visit_bytes",
                     visit_bytes("b\"A\" => _brelk::__private229::Ok(__Field::__field0), "
                                 "b\"B\" => _brelk::__private229::Ok(__Field::__field1), "
                                 "b\"C\" => _brelk::__private229::Ok(__Field::__field2),",
                                 std::string(kLossy) + kUnknownVariant)}}});

  // A fallback (`__ignore`) takes unknown names, bytes as they are and
  // out-of-range indices; no lossy conversion.
  cases.push_back({"fallback_ignore",
                   IdList{{"__field0", {"a"}}},
                   false,
                   std::string("_brelk::__private229::Ok(__Field::__ignore)"),
                   nullopt,
                   false,
                   nullopt,
                   {{"expecting", expecting("field identifier")},
                    {"visit_u64",
                     visit_u64("0u64 => _brelk::__private229::Ok(__Field::__field0),",
                               "_brelk::__private229::Ok(__Field::__ignore)")},
                    {"visit_str",
                     visit_str("\"a\" => _brelk::__private229::Ok(__Field::__field0),",
                               "_brelk::__private229::Ok(__Field::__ignore)")},
                    {"visit_bytes",
                     visit_bytes("b\"a\" => _brelk::__private229::Ok(__Field::__field0),",
                                 "_brelk::__private229::Ok(__Field::__ignore)")}}});

  // Buffering unknown keys (a flattened field): thirteen scalar visits, no
  // index arms, owned keys copied, borrowed keys kept borrowed.
  {
    // Built step by step because the scalar visits differ in nothing but the type. The complete
    // list has 18 methods: `expecting`, thirteen scalar visits, and the owned and borrowed string
    // and byte visits.
    Vec<std::pair<std::string, std::string>> expected;
    expected.emplace_back("expecting", expecting("field identifier"));
    // Pairs a Rust type with the `Content` variant that stores it. These are twelve of the
    // thirteen scalar visits, in the order in which they must be generated. `u64` is among them,
    // so `visit_u64` buffers its value here instead of choosing a field by index.
    const char* const scalars[][2] = {{"bool", "Bool"}, {"i8", "I8"},   {"i16", "I16"},
                                      {"i32", "I32"},   {"i64", "I64"}, {"u8", "U8"},
                                      {"u16", "U16"},   {"u32", "U32"}, {"u64", "U64"},
                                      {"f32", "F32"},   {"f64", "F64"}, {"char", "Char"}};
    // The pair `{"u8", "U8"}`, for example, gives a `visit_u8` that returns
    // `__other(Content::U8(__value))`.
    for (const auto& s : scalars) {
      std::string ty = s[0];
      expected.emplace_back(
          "visit_" + ty,
          canon("fn visit_" + ty + "<__E>(self, __value: " + ty + ") " + kResult +
                " { _brelk::__private229::Ok(__Field::__other("
                "_brelk::__private229::de::Content::" + s[1] + "(__value))) }"));
    }
    // The thirteenth scalar visit stands outside the loop because it takes no value parameter and
    // its content carries no data.
    expected.emplace_back(
        "visit_unit",
        canon(std::string("fn visit_unit<__E>(self) ") + kResult +
              " { _brelk::__private229::Ok(__Field::__other("
              "_brelk::__private229::de::Content::Unit)) }"));
    // Known names still map straight to their field; just the catch-all arms buffer the key.
    const std::string arms = "\"a\" => _brelk::__private229::Ok(__Field::__field0),";
    const std::string byte_arms = "b\"a\" => _brelk::__private229::Ok(__Field::__field0),";
    // Serves twice: as the fallback handed to the generator and as the end of each expected
    // catch-all. It reads `__value`, which the preceding `let` has by then turned from the raw key
    // into a `Content`.
    const std::string other = "_brelk::__private229::Ok(__Field::__other(__value))";
    // A plain `&str` is not tied to `'de`, so the key has to be copied into an owned `String`
    // before it can be stored in the enum.
    expected.emplace_back(
        "visit_str",
        visit_str(arms, "let __value = _brelk::__private229::de::Content::String("
                        "_brelk::__private229::ToString::to_string(__value)); " + other));
    // The byte form of the same copy. The bytes stay bytes, with no conversion to text, so a key
    // that is not UTF-8 is kept exactly.
    expected.emplace_back(
        "visit_bytes",
        visit_bytes(byte_arms, "let __value = _brelk::__private229::de::Content::ByteBuf("
                               "__value.to_vec()); " + other));
    // The `'de` reference may be stored as it is, hence `Content::Str` and no `to_string`.
    expected.emplace_back(
        "visit_borrowed_str",
        visit_borrowed_str(arms,
                           "let __value = _brelk::__private229::de::Content::Str(__value); " +
                               other));
    expected.emplace_back(
        "visit_borrowed_bytes",
        visit_borrowed_bytes(
            byte_arms,
            "let __value = _brelk::__private229::de::Content::Bytes(__value); " + other));
    // The borrowed fallback is `nullopt`, yet the two borrowed visits are expected: `collect`
    // alone is enough to produce them.
    cases.push_back({"collect", IdList{{"__field0", {"a"}}}, false, other, nullopt, true, nullopt,
                     std::move(expected)});
  }

  // A borrowed fallback adds the borrowed visits without buffering; unknown
  // bytes are not converted since a fallback is given.
  cases.push_back({"borrowed_fallback",
                   IdList{{"A", {"a"}}},
                   false,
                   std::string("f(__value)"),
                   std::string("g(__value)"),
                   false,
                   nullopt,
                   {{"expecting", expecting("field identifier")},
                    {"visit_u64",
                     visit_u64("0u64 => _brelk::__private229::Ok(__Field::A),", "f(__value)")},
                    {"visit_str",
                     visit_str("\"a\" => _brelk::__private229::Ok(__Field::A),", "f(__value)")},
                    {"visit_bytes",
                     visit_bytes("b\"a\" => _brelk::__private229::Ok(__Field::A),", "f(__value)")},
                    {"visit_borrowed_str",
                     visit_borrowed_str("\"a\" => _brelk::__private229::Ok(__Field::A),",
                                        "g(__value)")},
                    {"visit_borrowed_bytes",
                     visit_borrowed_bytes("b\"a\" => _brelk::__private229::Ok(__Field::A),",
                                          "g(__value)")}}});

  // An empty list: only the catch-all arms, the index text says 0.
  cases.push_back({"empty_variants",
                   IdList{},
                   true,
                   nullopt,
                   nullopt,
                   false,
                   nullopt,
                   {{"expecting", expecting("variant identifier")},
                    {"visit_u64", visit_u64("", index_error("variant index 0 <= i < 0"))},
                    {"visit_str", visit_str("", kUnknownVariant)},
                    {"visit_bytes", visit_bytes("", std::string(kLossy) + kUnknownVariant)}}});

  // A custom description replaces the default one; names that are not
  // plain ASCII are escaped in both literal forms.
  cases.push_back({"custom_expecting_and_escapes",
                   IdList{{"__field0", {"caf\xc3\xa9\"q\\"}}},
                   false,
                   nullopt,
                   nullopt,
                   false,
                   std::string("a \"key\""),
                   {{"expecting", expecting("a \\\"key\\\"")},
                    {"visit_u64",
                     visit_u64("0u64 => _brelk::__private229::Ok(__Field::__field0),",
                               index_error("field index 0 <= i < 1"))},
                    {"visit_str",
                     visit_str("\"caf\xc3\xa9\\\"q\\\\\" => "
                               "_brelk::__private229::Ok(__Field::__field0),",
                               kUnknownField)},
                    {"visit_bytes",
                     visit_bytes("b\"caf\\xc3\\xa9\\\"q\\\\\" => "
                                 "_brelk::__private229::Ok(__Field::__field0),",
                                 std::string(kLossy) + kUnknownField)}}});
  return cases;
}

// Runs the generator once per row and compares the methods one by one, so that a failure names the
// case and the method instead of showing two complete streams.
TEST(DeserializeIdentifier, MethodsPerKindOfList) {
  for (const IdentifierCase& c : identifier_cases()) {
    SCOPED_TRACE(c.name);
    // Declared inside the loop so that a row without a fallback starts with empty options and does
    // not inherit the streams of the row before.
    Opt<TokenStream> fallback, borrowed;
    if (c.fallback) fallback = lexed(*c.fallback);
    if (c.borrowed_fallback) borrowed = lexed(*c.borrowed_fallback);
    // Only `collect` hands a fallback (`__other`) that the list does not use
    // on its own, exactly as the struct generator does.
    Fragment f = deserialize_identifier(lexed("__Field"), c.list.fields(), c.is_variant,
                                        fallback, borrowed, c.collect, c.expecting_text);
    EXPECT_EQ(f.form(), Fragment::Form::Block);
    auto got = methods(f.tokens());
    // Must be a fatal check: the loop below indexes `expected` with positions from `got`, and a
    // differing count could read past its end.
    ASSERT_EQ(got.size(), c.expected.size()) << testing::compact(f.tokens());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].first, c.expected[i].first);
      EXPECT_EQ(got[i].second, c.expected[i].second) << "method " << c.expected[i].first;
    }
  }
}

// The string arms carry the name's span, the byte arms too, and the arm's
// variant the identifier's span; the generated rest is at the call site.
TEST(DeserializeIdentifier, ArmsCarryTheSpansOfNamesAndIdents) {
  // One field with two names gives the spans 100 for "x", 101 for "y" and 200 for `__field0`,
  // which are all different from each other.
  IdList list{{"__field0", {"x", "y"}}};
  Fragment f = deserialize_identifier(lexed("__Field"), list.fields(), false, nullopt, nullopt,
                                      false, nullopt);
  Vec<std::pair<std::string, SpanId>> literals;
  Vec<SpanId> field_idents;
  // The token list is flat, so this one loop also sees the tokens inside method bodies and match
  // arms.
  for (const auto& t : f.tokens().tokens) {
    if (t.is_literal()) literals.emplace_back(t.text, t.span);
    if (t.is_ident("__field0")) field_idents.push_back(t.span);
    // `match` and `Ok` stand for the generated code around the names. They come from no user
    // token, so they must not carry a field's span.
    if (t.is_ident("match") || t.is_ident("Ok")) {
      EXPECT_EQ(t.span, syntax::kCallSite);
    }
  }
  // Listed in output order: the description, the index arm, the index error, then the string and
  // byte arms. The index literal is at the call site even though the variant in the same arm
  // carries span 200, since no user token spells the number.
  Vec<std::pair<std::string, SpanId>> expected = {
      {"\"field identifier\"", syntax::kCallSite},
      {"0u64", syntax::kCallSite},
      {"\"field index 0 <= i < 1\"", syntax::kCallSite},
      {"\"x\"", 100},
      {"\"y\"", 101},
      {"b\"x\"", 100},
      {"b\"y\"", 101}};
  EXPECT_EQ(literals, expected);
  // Index arm, two string arms, two byte arms.
  EXPECT_EQ(field_idents, (Vec<SpanId>{200, 200, 200, 200, 200}));
}

// ---------------------------------------------------------------------------
// deserialize_generated

TEST(DeserializeGenerated, WholeOutputOfAPlainFieldList) {
  // Compares the entire output, so the order of the items, their attributes and the absence of
  // extra items are fixed here. The other tests of this group search for fragments.
  IdList list{{"__field0", {"a"}}, {"__field1", {"b"}}};
  Fragment f = deserialize_generated(list.fields(), false, false, nullopt, nullopt);
  EXPECT_EQ(f.form(), Fragment::Form::Block);
  // Reuses the method builders from above and writes out just the parts that
  // `deserialize_generated` adds around them: the enum, the visitor struct and the two `impl`
  // headers.
  std::string expected =
      "#[allow(non_camel_case_types)] #[doc(hidden)] enum __Field { __field0, __field1, } "
      "#[doc(hidden)] struct __FieldVisitor; "
      "#[automatically_derived] "
      "impl<'de> _brelk::de::Visitor<'de> for __FieldVisitor { type Value = __Field; " +
      expecting("field identifier") + " " +
      visit_u64("0u64 => _brelk::__private229::Ok(__Field::__field0), "
                "1u64 => _brelk::__private229::Ok(__Field::__field1),",
                index_error("field index 0 <= i < 2")) +
      " " +
      visit_str("\"a\" => _brelk::__private229::Ok(__Field::__field0), "
                "\"b\" => _brelk::__private229::Ok(__Field::__field1),",
                kUnknownField) +
      " " +
      visit_bytes("b\"a\" => _brelk::__private229::Ok(__Field::__field0), "
                  "b\"b\" => _brelk::__private229::Ok(__Field::__field1),",
                  std::string(kLossy) + kUnknownField) +
      " } "
      "#[automatically_derived] "
      "impl<'de> _brelk::Deserialize<'de> for __Field { #[inline] "
      "fn deserialize<__D>(__deserializer: __D) -> _brelk::__private229::Result<Self, __D::Error> "
      "where __D: _brelk::Deserializer<'de>, "
      "{ _brelk::Deserializer::deserialize_identifier(__deserializer, __FieldVisitor) } }";
  EXPECT_EQ(spaced(f.tokens()), canon(expected));
}

// The enum and impl headers for each combination of flatten, variant list
// and extra variant.
TEST(DeserializeGenerated, HeadersPerCombination) {
  struct Case {
    const char* name;
    bool has_flatten;
    bool is_variant;
    // Written with its own trailing comma, because the tokens go into the enum body unchanged.
    Opt<std::string> extra;
    const char* enum_decl;
    const char* value_type;
    const char* deserialize_impl;
    // False for the collecting row, where `visit_u64` stores the number as content.
    bool has_index_arms;
  };
  // Collecting makes the enum hold `Content<'de>`, so the lifetime has to appear in the
  // declaration, the value type and the `Deserialize` header together. The second row sets both
  // flags and expects the plain forms, which shows that `is_variant` wins over `has_flatten`.
  const Case cases[] = {
      {"flatten collects", true, false,
       std::string("__other(_brelk::__private229::de::Content<'de>),"),
       "enum __Field<'de> { __field0, __other(_brelk::__private229::de::Content<'de>), }",
       "type Value = __Field<'de>;", "impl<'de> _brelk::Deserialize<'de> for __Field<'de>",
       false},
      // Variants never collect, even when asked with a flattened field.
      {"variants ignore flatten", true, true, nullopt, "enum __Field { __field0, }",
       "type Value = __Field;", "impl<'de> _brelk::Deserialize<'de> for __Field", true},
      {"extra ignore", false, false, std::string("__ignore,"),
       "enum __Field { __field0, __ignore, }",
       "type Value = __Field;", "impl<'de> _brelk::Deserialize<'de> for __Field", true},
  };
  IdList list{{"__field0", {"a"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Opt<TokenStream> extra;
    if (c.extra) extra = lexed(*c.extra);
    // The same fallback goes to each row, although just the last one declares `__ignore`. That
    // does no harm here: the checks look at headers and index arms, and the generated text is not
    // compiled as Rust.
    Opt<TokenStream> fallback = lexed("_brelk::__private229::Ok(__Field::__ignore)");
    Fragment f = deserialize_generated(list.fields(), c.has_flatten, c.is_variant, extra, fallback);
    std::string text = spaced(f.tokens());
    // The three headers lie in different places of the output, so each is searched for on its own.
    // The complete text is printed when one is not found.
    EXPECT_NE(text.find(canon(c.enum_decl)), std::string::npos) << text;
    EXPECT_NE(text.find(canon(c.value_type)), std::string::npos) << text;
    EXPECT_NE(text.find(canon(c.deserialize_impl)), std::string::npos) << text;
    // Buffering visits every scalar as content, so no index maps to a field.
    EXPECT_EQ(testing::count_tokens(f.tokens(), "0u64 =>"), c.has_index_arms ? 1u : 0u);
  }
}

// With no fields the enum body is empty, or holds just the extra variant if one is given. The
// index error then reads `0 <= i < 0`, a range that no index meets.
TEST(DeserializeGenerated, EmptyListKeepsOnlyTheExtraVariant) {
  IdList empty{};
  Fragment plain = deserialize_generated(empty.fields(), false, false, nullopt, nullopt);
  std::string text = spaced(plain.tokens());
  EXPECT_NE(text.find(canon("enum __Field { }")), std::string::npos) << text;
  EXPECT_NE(text.find(visit_u64("", index_error("field index 0 <= i < 0"))), std::string::npos)
      << text;

  Fragment ignoring = deserialize_generated(empty.fields(), false, false, lexed("__ignore,"),
                                            lexed("_brelk::__private229::Ok(__Field::__ignore)"));
  EXPECT_NE(spaced(ignoring.tokens()).find(canon("enum __Field { __ignore, }")), std::string::npos);
}

// ---------------------------------------------------------------------------
// deserialize_custom

// A custom identifier enum modelled from source, with parameters built the
// way the driver builds them for a container without bounds to infer.
struct CustomEnum {
  // Owns the modelled container. `body()` reads the variants and attributes from it, so it has to
  // stay alive together with `params`.
  testing::BuiltContainer built;
  Parameters params;

  explicit CustomEnum(std::string source)
      : built(testing::build_container(std::move(source), internals::DeriveKind::Deserialize)) {
    // A non-fatal check, since googletest's fatal assertions return from the enclosing function
    // and cannot be used in a constructor. The tests follow up with `ASSERT_TRUE(e.built.cont)`.
    EXPECT_TRUE(built.messages.empty());
    // Without a container there is nothing to fill the parameters from, and the lines below would
    // dereference null.
    if (!built.cont) return;
    params.ident = built.cont->ident;
    params.this_type = this_type(*built.cont);
    params.this_value = this_value(*built.cont);
    params.generics = *built.cont->generics;
  }
  // Requires a container, so tests assert `built.cont` before calling it. An `InternalPanic` from
  // the generator passes through to the caller.
  Fragment body() const {
    return deserialize_custom(params, built.cont->data.variants, built.cont->attrs);
  }
};

// Leaves the `impl` block open on purpose: the caller appends the methods and then `visitor_call`,
// whose text starts with the closing brace. Neither half is balanced without the other.
std::string visitor_struct(const std::string& ty) {
  // Rust rejects a struct with an unused lifetime parameter, so `'de` is used in a `PhantomData`
  // field. The marker does the same for the parameters of the enum's own type.
  return "#[doc(hidden)] struct __FieldVisitor<'de> { "
         "marker: _brelk::__private229::PhantomData<" + ty + ">, "
         "lifetime: _brelk::__private229::PhantomData<&'de ()>, } "
         "#[automatically_derived] "
         "impl<'de> _brelk::de::Visitor<'de> for __FieldVisitor<'de> { type Value = " + ty + "; ";
}
// `ty` appears here in expression position, hence `PhantomData::<` with the extra colons, where
// the struct declaration has `PhantomData<`.
std::string visitor_call(const std::string& ty) {
  return " } let __visitor = __FieldVisitor { "
         "marker: _brelk::__private229::PhantomData::<" + ty + ">, "
         "lifetime: _brelk::__private229::PhantomData, }; "
         "_brelk::Deserializer::deserialize_identifier(__deserializer, __visitor)";
}

// Indices count variants while names count spellings: two variants give the range `0 <= i < 2`,
// but four names. `Beta` is renamed to "beta", which comes after its aliases "b" and "bb" because
// each variant's names are in text order.
TEST(DeserializeCustom, VariantIdentifierWithRenameAndAlias) {
  CustomEnum e(
      "#[brelk(variant_identifier, rename_all = \"lowercase\")] "
      "enum Kind { Alpha, #[brelk(alias = \"b\", alias = \"bb\")] Beta }");
  ASSERT_TRUE(e.built.cont);
  Fragment f = e.body();
  EXPECT_EQ(f.form(), Fragment::Form::Block);
  std::string expected =
      "#[doc(hidden)] const VARIANTS: &'static [&'static str] = &[\"alpha\", \"b\", \"bb\", "
      "\"beta\"]; " +
      visitor_struct("Kind") + expecting("variant identifier") + " " +
      visit_u64("0u64 => _brelk::__private229::Ok(Kind::Alpha), "
                "1u64 => _brelk::__private229::Ok(Kind::Beta),",
                index_error("variant index 0 <= i < 2")) +
      " " +
      visit_str("\"alpha\" => _brelk::__private229::Ok(Kind::Alpha), "
                "\"b\" => _brelk::__private229::Ok(Kind::Beta), "
                "\"bb\" => _brelk::__private229::Ok(Kind::Beta), "
                "\"beta\" => _brelk::__private229::Ok(Kind::Beta),",
                kUnknownVariant) +
      " " +
      visit_bytes("b\"alpha\" => _brelk::__private229::Ok(Kind::Alpha), "
                  "b\"b\" => _brelk::__private229::Ok(Kind::Beta), "
                  "b\"bb\" => _brelk::__private229::Ok(Kind::Beta), "
                  "b\"beta\" => _brelk::__private229::Ok(Kind::Beta),",
                  std::string(kLossy) + kUnknownVariant) +
      visitor_call("Kind");
  EXPECT_EQ(spaced(f.tokens()), canon(expected));
}

// `Unknown` gets no arm, neither by name nor by index. Index 2 and above, unknown names and
// unknown bytes reach it through the catch-all. Since no error needs a list of names, the expected
// text starts with the visitor and has no `FIELDS` constant.
TEST(DeserializeCustom, OtherVariantCatchesEverythingWithoutAList) {
  CustomEnum e("#[brelk(field_identifier)] enum F { a, b, #[brelk(other)] Unknown }");
  ASSERT_TRUE(e.built.cont);
  const std::string other = "_brelk::__private229::Ok(F::Unknown)";
  std::string expected =
      visitor_struct("F") + expecting("field identifier") + " " +
      visit_u64("0u64 => _brelk::__private229::Ok(F::a), "
                "1u64 => _brelk::__private229::Ok(F::b),",
                other) +
      " " +
      visit_str("\"a\" => _brelk::__private229::Ok(F::a), "
                "\"b\" => _brelk::__private229::Ok(F::b),",
                other) +
      " " +
      visit_bytes("b\"a\" => _brelk::__private229::Ok(F::a), "
                  "b\"b\" => _brelk::__private229::Ok(F::b),",
                  other) +
      visitor_call("F");
  EXPECT_EQ(spaced(e.body().tokens()), canon(expected));
}

// The last variant holds a value, so an unknown key cannot simply select it: the key is first
// deserialized into the variant's field. The variant has no arm of its own, and a key "Other"
// takes the same path as any unknown one.
TEST(DeserializeCustom, NewtypeLastVariantReadsUnknownNamesWithItsType) {
  CustomEnum e(
      "#[brelk(field_identifier, expecting = \"a key\")] "
      "enum F<'a> { id, Other(&'a str) }");
  ASSERT_TRUE(e.built.cont);
  // `Result::map` wraps a successful value in `F::Other` and passes an error on unchanged. The
  // expression is the same for integers and bytes, because `from(__value)` depends on the type
  // that `__value` has in each visit.
  const std::string owned =
      "_brelk::__private229::Result::map(_brelk::Deserialize::deserialize("
      "_brelk::__private229::de::IdentifierDeserializer::from(__value)), F::Other)";
  // The borrowed visits receive `'de` data, which a field such as `&'a str` can refer to. The
  // `Borrowed` wrapper is what distinguishes this expression from the owned one.
  const std::string borrowed =
      "_brelk::__private229::Result::map(_brelk::Deserialize::deserialize("
      "_brelk::__private229::de::IdentifierDeserializer::from("
      "_brelk::__private229::de::Borrowed(__value))), F::Other)";
  Fragment f = e.body();
  // The borrowed visits appear without the scalar ones: there is a borrowed fallback, but unknown
  // keys are not buffered.
  EXPECT_EQ(method_names(f.tokens()),
            (Vec<std::string>{"expecting", "visit_u64", "visit_str", "visit_bytes",
                              "visit_borrowed_str", "visit_borrowed_bytes"}));
  EXPECT_EQ(method(f.tokens(), "expecting"), expecting("a key"));
  // `id` has the single index arm. Index 1 is not a shortcut to `Other` but a key like any other,
  // so the number itself is deserialized into the variant's field.
  EXPECT_EQ(method(f.tokens(), "visit_u64"),
            visit_u64("0u64 => _brelk::__private229::Ok(F::id),", owned));
  EXPECT_EQ(method(f.tokens(), "visit_bytes"),
            visit_bytes("b\"id\" => _brelk::__private229::Ok(F::id),", owned));
  EXPECT_EQ(method(f.tokens(), "visit_borrowed_str"),
            visit_borrowed_str("\"id\" => _brelk::__private229::Ok(F::id),", borrowed));
  EXPECT_EQ(method(f.tokens(), "visit_borrowed_bytes"),
            visit_borrowed_bytes("b\"id\" => _brelk::__private229::Ok(F::id),", borrowed));
  // No list of names: the catch-all takes every unknown name.
  std::string text = spaced(f.tokens());
  // A missing constant shows that no error arm is left that would refer to it.
  EXPECT_EQ(text.find("FIELDS"), std::string::npos);
  // The container's lifetime travels in the visitor's marker type.
  EXPECT_NE(text.find(canon("_brelk::__private229::PhantomData<F<'a>>,")), std::string::npos)
      << text;
  EXPECT_NE(text.find(canon("type Value = F<'a>;")), std::string::npos) << text;
}

// The list constant names every accepted name; the last variant is an
// ordinary one when it is neither `other` nor a newtype.
TEST(DeserializeCustom, NamesConstantPerKind) {
  struct Case {
    const char* source;
    const char* names_const;
  };
  // Names keep variant order and are in text order within a variant, so `b` gives "y" before "z".
  // Its Rust name "b" is absent, as the rename replaces it. An enum without variants still gets
  // the constant, with an empty array, because the unknown-name error refers to it.
  const Case cases[] = {
      {"#[brelk(field_identifier)] enum F { a, #[brelk(rename = \"z\", alias = \"y\")] b }",
       "#[doc(hidden)] const FIELDS: &'static [&'static str] = &[\"a\", \"y\", \"z\"];"},
      {"#[brelk(variant_identifier)] enum V { A, B }",
       "#[doc(hidden)] const VARIANTS: &'static [&'static str] = &[\"A\", \"B\"];"},
      {"#[brelk(variant_identifier)] enum V {}",
       "#[doc(hidden)] const VARIANTS: &'static [&'static str] = &[];"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    CustomEnum e(c.source);
    ASSERT_TRUE(e.built.cont);
    std::string text = spaced(e.body().tokens());
    // Position 0 is required, not just a match: the constant has to open the generated body, ahead
    // of the visitor struct.
    EXPECT_EQ(text.find(canon(c.names_const)), 0u) << text;
  }
}

// An enum with neither identifier attribute must not reach `deserialize_custom`. The constructor
// accepts the source without messages, so the exception comes from the call to `body()` alone.
TEST(DeserializeCustom, PlainEnumIsAnInternalError) {
  CustomEnum e("enum E { A }");
  ASSERT_TRUE(e.built.cont);
  try {
    e.body();
    // Reached when `body()` returns normally, which would otherwise let the test pass without
    // having checked anything.
    ADD_FAILURE() << "expected an internal error";
  } catch (const syntax::InternalPanic& p) {
    // `rfind` with position 0 can match at the start of the string alone, so this is a prefix
    // test. Whatever follows in the message is left open.
    EXPECT_EQ(std::string(p.what()).rfind("internal error: entered unreachable code", 0), 0u)
        << p.what();
  }
}

}  // namespace
}  // namespace brelk::de::identifier
