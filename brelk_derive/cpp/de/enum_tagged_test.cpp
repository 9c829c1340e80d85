// Internally and adjacently tagged enums, checked on their output tokens:
// the whole block of each representation, the variant readers by shape, the
// missing-content match, the unknown-key policy, the names each piece is
// given, and the spans that compiler errors point at.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "de/enum_.h"
#include "de/enum_adjacently.h"
#include "de/enum_internally.h"
#include "de/internal.h"
#include "syntax/error.h"
#include "syntax/vec.h"
#include "testing/test_support.h"

namespace brelk::de {
namespace {

using syntax::SpanId;
using syntax::TokenStream;
using testing::canon;
using testing::count_tokens;
using testing::spaced;

// A tagged enum snippet modelled for Deserialize, with its parameters.
struct Model {
  // `built` has to stay declared before `params`: members are initialised in declaration order,
  // and `make_params` reads `built`.
  testing::BuiltContainer built;
  Parameters params;

  explicit Model(std::string text)
      : built(testing::build_container(std::move(text), internals::DeriveKind::Deserialize)),
        params(make_params()) {}

  // Runs during construction, so a snippet that does not model cleanly is reported before the test
  // body starts. It uses `EXPECT` because GoogleTest's `ASSERT` macros cannot be used in a
  // function that returns a value.
  Parameters make_params() {
    EXPECT_TRUE(built.messages.empty())
        << built.source->text << ": " << (built.messages.empty() ? "" : built.messages[0].second);
    EXPECT_TRUE(built.cont.has_value());
    return Parameters::make(*built.cont);
  }
  const ast::Container& cont() const { return *built.cont; }
  const Vec<ast::Variant>& variants() const { return built.cont->data.variants; }

  // The block of the container's own representation.
  TokenStream whole() const {
    // Any kind other than `Adjacently` goes to the internal generator, so this is meant for
    // snippets with a `tag`. Tests of other enums call the generators themselves.
    const attr::TagType& tag = cont().attrs.tag();
    Fragment f = tag.kind == attr::TagType::Adjacently
                     ? enum_adjacently::deserialize(params, variants(), cont().attrs, tag.tag,
                                                    tag.content)
                     : enum_internally::deserialize(params, variants(), cont().attrs, tag.tag);
    // Both generators must return a block, since their output starts with items and `let`
    // statements that cannot stand as a bare expression.
    EXPECT_EQ(f.form(), Fragment::Form::Block);
    return f.tokens();
  }
  // The identifier code that both representations put first.
  std::string variant_visitor() const {
    // Generated afresh from the same variants, so the whole-block tests check where this code is
    // placed without repeating its text.
    return spaced(enum_::prepare_enum_variant_enum(variants()).variant_visitor);
  }
  // The source text under a span, for checking where a compiler error would point. Only columns
  // are used, so a snippet has to be a single line.
  std::string covered(SpanId span) const {
    // The call site is a marker and not an entry of the span table, so it must be answered before
    // indexing.
    if (span == syntax::kCallSite) return "<call site>";
    const auto& r = built.source->spans[span];
    // Columns count from 1 and the end is exclusive: columns 5 to 9 give `substr(4, 4)`.
    return built.source->text.substr(r.column - 1, r.end_column - r.column);
  }
};

// The index of the first token with this text, or `ts.size()`.
std::size_t find_text(const TokenStream& ts, std::string_view text, std::size_t from = 0) {
  // The comparison is with a whole token's text, so `de` does not match `de_x`. Callers check the
  // result against `size()` before they index with it.
  for (std::size_t i = from; i < ts.size(); ++i) {
    if (ts[i].text == text) return i;
  }
  return ts.size();
}

// The tokens of `snippet` in the form of `spaced`; the snippet may leave
// groups open (`impl X for Y {`), which the lexer is given closed.
std::string spaced_snippet(std::string_view snippet) {
  // One pass over the characters keeps a stack of the closers still owed. For `impl X for Y {` the
  // stack ends as `}`, which is added for the lexer and dropped again from the tokens.
  std::string text(snippet);
  std::string closers;
  bool in_string = false;
  for (std::size_t i = 0; i < snippet.size(); ++i) {
    const char c = snippet[i];
    // Brackets inside a string literal do not open groups, so they are passed over until the
    // closing quote.
    if (in_string) {
      if (c == '\\') {
        // Steps over the escaped character, so that `\"` does not end the string early.
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '(') {
      closers += ')';
    } else if (c == '[') {
      closers += ']';
    } else if (c == '{') {
      closers += '}';
    } else if ((c == ')' || c == ']' || c == '}') && !closers.empty()) {
      // The closer is already in the snippet, so it is no longer owed. The kind of bracket is not
      // compared here.
      closers.pop_back();
    }
  }
  // Innermost first: `f({` leaves `)}` on the stack, and `})` is appended.
  for (auto it = closers.rbegin(); it != closers.rend(); ++it) text += *it;
  TokenStream ts = testing::lex(text);
  // Each added closer is one token at the very end of the stream, so cutting that many tokens
  // leaves exactly the snippet's own.
  ts.tokens.resize(ts.size() - closers.size());
  return spaced(ts);
}

// Whether the tokens of `snippet` occur in `ts` (on token boundaries).
bool contains(const TokenStream& ts, std::string_view snippet) {
  // The padding spaces let a match begin at the first token or end at the last one, while a
  // snippet still cannot match part of a longer token.
  return (" " + spaced(ts) + " ").find(" " + spaced_snippet(snippet) + " ") != std::string::npos;
}

// ---------------------------------------------------------------------------
// Internally tagged

TEST(DeserializeInternallyTagged, WholeBlock) {
  // The four variants take four routes: a plain unit, a newtype read by its type, a skipped
  // variant that gets no arm, and a newtype with a skipped field, which is read like a unit and
  // filled with its default. The unit readers are blocks and get braces, while the newtype reader
  // is an expression and gets a comma.
  Model m(
      "#[brelk(tag = \"t\")] enum Msg { Ping, Data(u8), #[brelk(skip_deserializing)] Hidden, "
      "Gone(#[brelk(skip_deserializing)] u16) }");
  // The skipped variant keeps its index: the others are 0, 1 and 3.
  EXPECT_EQ(spaced(m.whole()),
            m.variant_visitor() + " " +
                canon("#[doc(hidden)] "
                      "const VARIANTS: &'static [&'static str] = &[\"Ping\", \"Data\", \"Gone\"]; "
                      "let (__tag, __content) = _brelk::Deserializer::deserialize_any( "
                      "    __deserializer, "
                      "    _brelk::__private229::de::TaggedContentVisitor::<__Field>::new( "
                      "        \"t\", \"internally tagged enum Msg\"))?; "
                      "let __deserializer = "
                      "    _brelk::__private229::de::ContentDeserializer::<__D::Error>::new( "
                      "        __content); "
                      "match __tag { "
                      "  __Field::__field0 => { "
                      "    _brelk::Deserializer::deserialize_any(__deserializer, "
                      "        _brelk::__private229::de::InternallyTaggedUnitVisitor::new( "
                      "            \"Msg\", \"Ping\"))?; "
                      "    _brelk::__private229::Ok(Msg::Ping) "
                      "  } "
                      "  __Field::__field1 => _brelk::__private229::Result::map( "
                      "      <u8 as _brelk::Deserialize>::deserialize(__deserializer), Msg::Data), "
                      "  __Field::__field3 => { "
                      "    _brelk::Deserializer::deserialize_any(__deserializer, "
                      "        _brelk::__private229::de::InternallyTaggedUnitVisitor::new( "
                      "            \"Msg\", \"Gone\"))?; "
                      "    _brelk::__private229::Ok(Msg::Gone( "
                      "        _brelk::__private229::Default::default())) "
                      "  } "
                      "}"));
}

// Struct variants are read from the buffered content through `deserialize_any`;
// a flattened field drops the sequence form and the field list.
TEST(DeserializeInternallyTagged, StructVariantReaders) {
  // The two numbers are how often `fn visit_seq` and `const FIELDS` must occur in the output for
  // `source`.
  struct Case {
    const char* source;
    std::size_t visit_seq;
    std::size_t fields_const;
  };
  // The two sources differ only in the flattened second field, so any change in the counts comes
  // from flattening.
  const Case cases[] = {
      {"#[brelk(tag = \"t\")] enum Msg { Rect { w: u32, h: u32 } }", 1, 1},
      {"#[brelk(tag = \"t\")] enum Msg { Rect { w: u32, #[brelk(flatten)] rest: Extra } }", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    Model m(c.source);
    TokenStream out = m.whole();
    EXPECT_EQ(count_tokens(out, "fn visit_seq"), c.visit_seq);
    // The map form has to be there in both cases, whether or not the sequence form is.
    EXPECT_EQ(count_tokens(out, "fn visit_map"), 1u);
    EXPECT_EQ(count_tokens(out, "const FIELDS"), c.fields_const);
    // The variant is read with `deserialize_any` and not as an enum variant, because by then
    // `__deserializer` runs over the content buffered beside the tag.
    EXPECT_EQ(count_tokens(out, "_brelk::Deserializer::deserialize_any(__deserializer, __Visitor {"
                                " marker: _brelk::__private229::PhantomData::<Msg>,"
                                " lifetime: _brelk::__private229::PhantomData, })"),
              1u);
    // The expecting text names the variant by its path, so an error inside the struct says which
    // variant was being read.
    EXPECT_EQ(count_tokens(out, "\"struct variant Msg::Rect\""), 1u);
    // The struct body is the arm's braced block, ending in the dispatch.
    EXPECT_TRUE(contains(out, "match __tag { __Field::__field0 => { #[allow(non_camel_case_types)]"
                              " #[doc(hidden)] enum __Field"));
    // These six characters close, from the inside out, the `deserialize_any` call, the arm's block
    // and the `match`. A comma after the block or a semicolon after the call would change them.
    const std::string s = spaced(out);
    EXPECT_EQ(s.substr(s.size() - 6), " ) } }");
  }
}

// Three containers that differ in one attribute at a time show which names follow the Rust type,
// which follow the custom text, and that the tag is passed on as written.
TEST(DeserializeInternallyTagged, ExpectingTextAndTagName) {
  struct Case {
    const char* source;
    // The runtime visitor's constructor call with both arguments: the tag's key first, then the
    // expecting text.
    const char* visitor_call;
  };
  const Case cases[] = {
      {"#[brelk(tag = \"kind\")] enum Msg { A }",
       "TaggedContentVisitor::<__Field>::new(\"kind\", \"internally tagged enum Msg\")"},
      // A container rename changes the serialized name, not the type name.
      {"#[brelk(tag = \"kind\", rename = \"Message\")] enum Msg { A }",
       "TaggedContentVisitor::<__Field>::new(\"kind\", \"internally tagged enum Msg\")"},
      {"#[brelk(tag = \"kind\", expecting = \"a message\")] enum Msg { A }",
       "TaggedContentVisitor::<__Field>::new(\"kind\", \"a message\")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    Model m(c.source);
    TokenStream out = m.whole();
    // Exactly one call is expected, since the input is read through the tagged visitor once for
    // the whole enum and not once per variant.
    EXPECT_EQ(count_tokens(out, c.visitor_call), 1u);
    // The unit visitor names the type and the variant as written.
    EXPECT_EQ(count_tokens(out, "InternallyTaggedUnitVisitor::new(\"Msg\", \"A\")"), 1u);
  }
}

TEST(DeserializeInternallyTagged, VariantWithDeserializeWith) {
  // The function sits on the variant and replaces the reading of the whole struct, so neither
  // field's type is asked to deserialize itself.
  Model m(
      "#[brelk(tag = \"t\")] enum Msg { "
      "#[brelk(deserialize_with = \"read_rect\")] Rect { w: u32, h: u32 } }");
  // Calls the reader for this one variant, so the expected text holds its code alone, without the
  // tag reading around it.
  Fragment f = enum_internally::deserialize_internally_tagged_variant(m.params, m.variants()[0],
                                                                      m.cont().attrs);
  EXPECT_EQ(f.form(), Fragment::Form::Block);
  // The function returns the fields as a tuple in declaration order, and the closure maps
  // positions to names: `w` takes `.0` and `h` takes `.1`.
  EXPECT_EQ(spaced(f.tokens()),
            canon("_brelk::__private229::Result::map(read_rect(__deserializer), "
                  "|__wrap: (u32, u32)| Msg::Rect { w: __wrap.0, h: __wrap.1 })"));
  // The function and its call point at the attribute's literal.
  const TokenStream& ts = f.tokens();
  // The first `read_rect` token is the function path, and the token after it opens the call's
  // parentheses.
  const std::size_t path = find_text(ts, "read_rect");
  // Covers both reads below: when the name is not found, `path` equals the size and the assertion
  // stops the test.
  ASSERT_LT(path + 1, ts.size());
  // The span is that of the whole string literal, so the covered text includes the quotes.
  EXPECT_EQ(m.covered(ts[path].span), "\"read_rect\"");
  EXPECT_EQ(m.covered(ts[path + 1].span), "\"read_rect\"");
}

TEST(DeserializeInternallyTagged, NoDeserializableVariantGivesEmptyMatch) {
  // There are two ways to have nothing to read: an enum without variants, and one whose only
  // variant is skipped. Both must give the same empty shape.
  for (const char* source : {"#[brelk(tag = \"t\")] enum Never {}",
                             "#[brelk(tag = \"t\")] enum Never { #[brelk(skip_deserializing)] A }"}) {
    SCOPED_TRACE(source);
    Model m(source);
    TokenStream out = m.whole();
    // Rust accepts a match without arms only on a type without values, so this relies on `__Field`
    // being empty as well.
    EXPECT_EQ(count_tokens(out, "match __tag { }"), 1u);
    EXPECT_EQ(count_tokens(out, "= &[];"), 1u);
  }
}

// Tuple variants are rejected before generation; reaching the generator with
// one is an internal error, not output.
TEST(DeserializeInternallyTagged, TupleVariantIsAnInternalError) {
  // The enum has no `tag`, because a tuple variant in an internally tagged enum is refused while
  // the snippet is modelled, and `Model` would already fail. The variant reader is therefore
  // called directly.
  Model m("enum Pair { Both(u8, u8) }");
  // A hand-written `try` is used because the test also checks the message and not just the type of
  // the exception.
  try {
    enum_internally::deserialize_internally_tagged_variant(m.params, m.variants()[0],
                                                           m.cont().attrs);
    // Reached only if the call returns normally, which would otherwise let the test pass without
    // checking anything.
    ADD_FAILURE() << "no internal error";
  } catch (const syntax::InternalPanic& e) {
    EXPECT_EQ(std::string(e.what()),
              "internal error: entered unreachable code: tuple variant in an internally tagged "
              "enum");
  }
}

// ---------------------------------------------------------------------------
// Adjacently tagged

// The whole block with `deny_unknown_fields`, whose key reader is the bare
// two-key visitor.
TEST(DeserializeAdjacentlyTagged, WholeBlock) {
  // With unknown keys denied, a key read is a single seed call. The pieces that recur in the
  // expected block are named first and joined below.
  Model m("#[brelk(tag = \"t\", content = \"c\", deny_unknown_fields)] enum Msg { Ping, Data(u8) }");
  // Occurs five times in the block: the first key, the second key after either the tag or the
  // content, and the check for further keys at the end of both orders.
  const std::string next_key =
      "_brelk::de::MapAccess::next_key_seed(&mut __map, "
      "    _brelk::__private229::de::TagOrContentFieldVisitor { tag: \"t\", content: \"c\", })?";
  // Reads the tag's value as a `__Field`. It is needed in both orders, right after the key when
  // the tag comes first and inside the seed when it comes second.
  const std::string variant_from_map =
      "_brelk::de::MapAccess::next_value_seed(&mut __map, "
      "    _brelk::__private229::de::AdjacentlyTaggedEnumVariantSeed::<__Field> { "
      "      enum_name: \"Msg\", variants: VARIANTS, "
      "      fields_enum: _brelk::__private229::PhantomData "
      "    })?";
  const std::string some_tag =
      "_brelk::__private229::Some(_brelk::__private229::de::TagOrContentField::Tag)";
  const std::string some_content =
      "_brelk::__private229::Some(_brelk::__private229::de::TagOrContentField::Content)";
  const std::string dup_tag =
      "_brelk::__private229::Err(<__A::Error as _brelk::de::Error>::duplicate_field(\"t\"))";
  const std::string dup_content =
      "_brelk::__private229::Err(<__A::Error as _brelk::de::Error>::duplicate_field(\"c\"))";
  const std::string missing_tag =
      "_brelk::__private229::Err(<__A::Error as _brelk::de::Error>::missing_field(\"t\"))";
  // Runs once both values are read. Another tag or content key is a duplicate error, and only the
  // end of the map lets `__ret` out.
  const std::string remaining = "match " + next_key + " { " + some_tag + " => { " + dup_tag +
                                " } " + some_content + " => { " + dup_content +
                                " } _brelk::__private229::None => _brelk::__private229::Ok(__ret), }";
  // `__Seed` carries the already known variant into the reading of the content, which a plain
  // `Deserialize` call has no way to take. With the tag first, the content is read straight from
  // the map. With the content first, it is buffered by `ContentVisitor` and replayed through
  // `ContentDeserializer` once the tag is known. The sequence form accepts the tag first only, and
  // reports length 0 or 1 when an element is missing.
  const std::string expected =
      "#[doc(hidden)] const VARIANTS: &'static [&'static str] = &[\"Ping\", \"Data\"]; "
      "#[doc(hidden)] struct __Seed<'de> { "
      "  variant: __Field, "
      "  marker: _brelk::__private229::PhantomData<Msg>, "
      "  lifetime: _brelk::__private229::PhantomData<&'de ()>, "
      "} "
      "#[automatically_derived] "
      "impl<'de> _brelk::de::DeserializeSeed<'de> for __Seed<'de> { "
      "  type Value = Msg; "
      "  fn deserialize<__D>(self, __deserializer: __D) "
      "      -> _brelk::__private229::Result<Self::Value, __D::Error> "
      "  where __D: _brelk::Deserializer<'de>, { "
      "    match self.variant { "
      "      __Field::__field0 => match _brelk::Deserializer::deserialize_any(__deserializer, "
      "          _brelk::__private229::de::UntaggedUnitVisitor::new(\"Msg\", \"Ping\")) { "
      "        _brelk::__private229::Ok(()) => _brelk::__private229::Ok(Msg::Ping), "
      "        _brelk::__private229::Err(__err) => _brelk::__private229::Err(__err), "
      "      }, "
      "      __Field::__field1 => _brelk::__private229::Result::map( "
      "          <u8 as _brelk::Deserialize>::deserialize(__deserializer), Msg::Data), "
      "    } "
      "  } "
      "} "
      "#[doc(hidden)] struct __Visitor<'de> { "
      "  marker: _brelk::__private229::PhantomData<Msg>, "
      "  lifetime: _brelk::__private229::PhantomData<&'de ()>, "
      "} "
      "#[automatically_derived] "
      "impl<'de> _brelk::de::Visitor<'de> for __Visitor<'de> { "
      "  type Value = Msg; "
      "  fn expecting(&self, __formatter: &mut _brelk::__private229::Formatter) "
      "      -> _brelk::__private229::fmt::Result { "
      "    _brelk::__private229::Formatter::write_str(__formatter, \"adjacently tagged enum Msg\") "
      "  } "
      "  fn visit_map<__A>(self, mut __map: __A) "
      "      -> _brelk::__private229::Result<Self::Value, __A::Error> "
      "  where __A: _brelk::de::MapAccess<'de>, { "
      "    match " + next_key + " { " +
      some_tag + " => { "
      "        let __field = " + variant_from_map + "; "
      "        match " + next_key + " { " +
      some_tag + " => { " + dup_tag + " } " +
      some_content + " => { "
      "            let __ret = _brelk::de::MapAccess::next_value_seed(&mut __map, __Seed { "
      "              variant: __field, "
      "              marker: _brelk::__private229::PhantomData, "
      "              lifetime: _brelk::__private229::PhantomData, "
      "            })?; " + remaining + " } "
      "          _brelk::__private229::None => match __field { "
      "            __Field::__field0 => _brelk::__private229::Ok(Msg::Ping), "
      "            __Field::__field1 => "
      "                _brelk::__private229::de::missing_field(\"c\").map(Msg::Data), "
      "          } "
      "        } "
      "      } " +
      some_content + " => { "
      "        let __content = _brelk::de::MapAccess::next_value_seed( "
      "            &mut __map, _brelk::__private229::de::ContentVisitor::new())?; "
      "        match " + next_key + " { " +
      some_tag + " => { "
      "            let __seed = __Seed { "
      "              variant: " + variant_from_map + ", "
      "              marker: _brelk::__private229::PhantomData, "
      "              lifetime: _brelk::__private229::PhantomData, "
      "            }; "
      "            let __deserializer = "
      "                _brelk::__private229::de::ContentDeserializer::<__A::Error>::new( "
      "                    __content); "
      "            let __ret = _brelk::de::DeserializeSeed::deserialize(__seed, __deserializer)?; " +
      remaining + " } " +
      some_content + " => { " + dup_content + " } "
      "          _brelk::__private229::None => { " + missing_tag + " } "
      "        } "
      "      } "
      "      _brelk::__private229::None => { " + missing_tag + " } "
      "    } "
      "  } "
      "  fn visit_seq<__A>(self, mut __seq: __A) "
      "      -> _brelk::__private229::Result<Self::Value, __A::Error> "
      "  where __A: _brelk::de::SeqAccess<'de>, { "
      "    match _brelk::de::SeqAccess::next_element(&mut __seq) { "
      "      _brelk::__private229::Ok(_brelk::__private229::Some(__variant)) => { "
      "        match _brelk::de::SeqAccess::next_element_seed(&mut __seq, __Seed { "
      "          variant: __variant, "
      "          marker: _brelk::__private229::PhantomData, "
      "          lifetime: _brelk::__private229::PhantomData, "
      "        }, ) { "
      "          _brelk::__private229::Ok(_brelk::__private229::Some(__ret)) => "
      "              _brelk::__private229::Ok(__ret), "
      "          _brelk::__private229::Ok(_brelk::__private229::None) => { "
      "            _brelk::__private229::Err(_brelk::de::Error::invalid_length(1, &self)) "
      "          } "
      "          _brelk::__private229::Err(__err) => _brelk::__private229::Err(__err), "
      "        } "
      "      } "
      "      _brelk::__private229::Ok(_brelk::__private229::None) => { "
      "        _brelk::__private229::Err(_brelk::de::Error::invalid_length(0, &self)) "
      "      } "
      "      _brelk::__private229::Err(__err) => _brelk::__private229::Err(__err), "
      "    } "
      "  } "
      "} "
      "#[doc(hidden)] const FIELDS: &'static [&'static str] = &[\"t\", \"c\"]; "
      "_brelk::Deserializer::deserialize_struct(__deserializer, \"Msg\", FIELDS, __Visitor { "
      "  marker: _brelk::__private229::PhantomData::<Msg>, "
      "  lifetime: _brelk::__private229::PhantomData, "
      "}, )";
  // The identifier code comes first because the items after it refer to `__Field`.
  EXPECT_EQ(spaced(m.whole()), m.variant_visitor() + " " + canon(expected));
}

// Without `deny_unknown_fields` every one of the five key reads skips the
// values of unknown keys; with it the two-key visitor rejects them itself.
TEST(DeserializeAdjacentlyTagged, UnknownKeyPolicy) {
  // The loop reads keys until it meets one of the two it wants. The value of any other key has to
  // be consumed before the next key can be asked for, hence `IgnoredAny` and `continue`. If the
  // map ends first, `__rk` is still `None`, so the surrounding match sees the same three outcomes
  // as with the strict visitor.
  const char* const skipping =
      "{ let mut __rk: _brelk::__private229::Option<_brelk::__private229::de::TagOrContentField> "
      "    = _brelk::__private229::None; "
      "  while let _brelk::__private229::Some(__k) = _brelk::de::MapAccess::next_key_seed( "
      "      &mut __map, "
      "      _brelk::__private229::de::TagContentOtherFieldVisitor { tag: \"t\", content: \"c\", "
      "      })? { "
      "    match __k { "
      "      _brelk::__private229::de::TagContentOtherField::Other => { "
      "        let _ = _brelk::de::MapAccess::next_value::<_brelk::de::IgnoredAny>(&mut __map)?; "
      "        continue; "
      "      }, "
      "      _brelk::__private229::de::TagContentOtherField::Tag => { "
      "        __rk = _brelk::__private229::Some(_brelk::__private229::de::TagOrContentField::Tag); "
      "        break; "
      "      } "
      "      _brelk::__private229::de::TagContentOtherField::Content => { "
      "        __rk = _brelk::__private229::Some( "
      "            _brelk::__private229::de::TagOrContentField::Content); "
      "        break; "
      "      } "
      "    } "
      "  } "
      "  __rk "
      "}";
  // The skipping visitor's name, `TagContentOtherFieldVisitor`, is a different token, so the two
  // counts do not overlap.
  const char* const strict = "TagOrContentFieldVisitor { tag: \"t\", content: \"c\", }";
  struct Case {
    const char* source;
    // Expected occurrences of the skipping loop, of the strict visitor and of `IgnoredAny`, in
    // that order.
    std::size_t skipping, strict, ignored;
  };
  // The five reads must all follow one policy. A mix such as 4 and 1 would let an unknown key pass
  // at one position in the map and fail at another.
  const Case cases[] = {
      {"#[brelk(tag = \"t\", content = \"c\")] enum Msg { A, B(u8) }", 5, 0, 5},
      {"#[brelk(tag = \"t\", content = \"c\", deny_unknown_fields)] enum Msg { A, B(u8) }", 0, 5,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    Model m(c.source);
    TokenStream out = m.whole();
    // The leading `match` requires the loop to be the matched value itself, so a copy placed
    // elsewhere would not count.
    EXPECT_EQ(count_tokens(out, std::string("match ") + skipping), c.skipping);
    EXPECT_EQ(count_tokens(out, strict), c.strict);
    EXPECT_EQ(count_tokens(out, "IgnoredAny"), c.ignored);
  }
}

// What the value is when the map ends after the tag, by the variants present.
TEST(DeserializeAdjacentlyTagged, MissingContent) {
  // The error for a map that ends after the tag. It names the content key `c`, not the tag.
  const std::string err =
      "_brelk::__private229::Err(<__A::Error as _brelk::de::Error>::missing_field(\"c\"))";
  struct Case {
    const char* variants;
    // The code expected for the end of the map, with `Ok` for variants that can do without
    // content. Indices follow the declaration, so in `N(u8), A` the unit variant is `__field1`.
    std::string missing;
  };
  const Case cases[] = {
      // Unit and plain newtype variants only: no catch-all arm.
      {"A, B(Option<u8>)",
       "match __field { __Field::__field0 => _brelk::__private229::Ok(E::A), "
       "__Field::__field1 => _brelk::__private229::de::missing_field(\"c\").map(E::B), }"},
      // A struct, tuple or `deserialize_with` newtype variant needs its content.
      {"A, S { x: u8 }, T(u8, u8)",
       "match __field { __Field::__field0 => _brelk::__private229::Ok(E::A), _ => " + err + " }"},
      {"#[brelk(deserialize_with = \"f\")] N(u8), A",
       "match __field { __Field::__field1 => _brelk::__private229::Ok(E::A), _ => " + err + " }"},
      {"N(#[brelk(deserialize_with = \"f\")] u8), A",
       "match __field { __Field::__field1 => _brelk::__private229::Ok(E::A), _ => " + err + " }"},
      // No variant can do without its content: the error alone.
      {"S { x: u8 }, #[brelk(skip_deserializing)] A", "_brelk::__private229::None => " + err},
      // A skipped field is not read: it takes its missing value.
      {"B(#[brelk(skip_deserializing)] NotDeserialize)",
       "match __field { __Field::__field0 => _brelk::__private229::Ok(E::B( "
       "_brelk::__private229::Default::default())), }"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.variants);
    // All cases share the enum name `E` and the keys `t` and `c`, so a case needs to give only its
    // variants.
    Model m(std::string("#[brelk(tag = \"t\", content = \"c\")] enum E { ") + c.variants + " }");
    TokenStream out = m.whole();
    EXPECT_EQ(count_tokens(out, c.missing), 1u) << spaced(out);
    // `rfind` with position 0 tests for a prefix. A case whose text does not start with `match`
    // expects the error alone, so the output must not look at `__field` here at all.
    if (c.missing.rfind("match", 0) != 0) {
      EXPECT_EQ(count_tokens(out, "match __field"), 0u);
    }
  }
}

TEST(DeserializeAdjacentlyTagged, NoDeserializableVariant) {
  // As in the internally tagged test, one enum has no variants and the other has only a skipped
  // one.
  for (const char* source :
       {"#[brelk(tag = \"t\", content = \"c\")] enum Never {}",
        "#[brelk(tag = \"t\", content = \"c\")] enum Never { #[brelk(skip_deserializing)] A }"}) {
    SCOPED_TRACE(source);
    Model m(source);
    TokenStream out = m.whole();
    // `__Seed` is still generated, and its match on a `__Field` without values needs no arms.
    EXPECT_EQ(count_tokens(out, "match self.variant { }"), 1u);
    // This is the arm where the content came first. Reading the tag can only fail, so the result
    // is matched at once against nothing, and no code for replaying the buffer follows.
    EXPECT_EQ(count_tokens(out,
                           "{ match _brelk::de::MapAccess::next_value_seed(&mut __map, "
                           "_brelk::__private229::de::AdjacentlyTaggedEnumVariantSeed::<__Field> { "
                           "enum_name: \"Never\", variants: VARIANTS, "
                           "fields_enum: _brelk::__private229::PhantomData })? {} }"),
              1u);
    // `let __seed` belongs to that replaying step, so its absence shows that the short form took
    // its place.
    EXPECT_EQ(count_tokens(out, "let __seed"), 0u);
    // The arm where the tag comes first keeps its usual form, including the error for a map that
    // ends before the content.
    EXPECT_EQ(count_tokens(out, "_brelk::__private229::None => _brelk::__private229::Err("
                                "<__A::Error as _brelk::de::Error>::missing_field(\"c\"))"),
              1u);
  }
}

// `deserialize_struct` gets the serialized name; the variant seed and the
// expecting text get the type name (or the custom text).
TEST(DeserializeAdjacentlyTagged, NamesGivenToEachPiece) {
  struct Case {
    const char* attrs;
    // Both expected names are written with their quotes, since they are compared as string literal
    // tokens.
    const char* struct_name;
    const char* expecting;
  };
  // The rows change one thing at a time. `rename` alters only the name given to
  // `deserialize_struct`, and `expecting` alters only the visitor's message.
  const Case cases[] = {
      {"tag = \"t\", content = \"c\"", "\"Msg\"", "\"adjacently tagged enum Msg\""},
      {"tag = \"t\", content = \"c\", rename = \"Message\"", "\"Message\"",
       "\"adjacently tagged enum Msg\""},
      {"tag = \"t\", content = \"c\", expecting = \"a message\"", "\"Msg\"", "\"a message\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attrs);
    Model m(std::string("#[brelk(") + c.attrs + ")] enum Msg { A }");
    TokenStream out = m.whole();
    // The call is matched up to its closing parenthesis, so the order of name, `FIELDS` and
    // visitor is checked too.
    EXPECT_EQ(count_tokens(out, std::string("_brelk::Deserializer::deserialize_struct("
                                            "__deserializer, ") +
                                    c.struct_name +
                                    ", FIELDS, __Visitor { marker: "
                                    "_brelk::__private229::PhantomData::<Msg>, "
                                    "lifetime: _brelk::__private229::PhantomData, }, )"),
              1u);
    // Two occurrences, one for each order of tag and content. Both keep the type name even when
    // the container is renamed.
    EXPECT_EQ(count_tokens(out, "enum_name: \"Msg\","), 2u);
    EXPECT_EQ(count_tokens(out, std::string("write_str(__formatter, ") + c.expecting + ")"), 1u);
    // The list holds the two map keys, tag first, and not the names of any variant's fields.
    EXPECT_EQ(count_tokens(out, "const FIELDS: &'static [&'static str] = &[\"t\", \"c\"];"), 1u);
  }
}

TEST(DeserializeAdjacentlyTagged, GenericsAndBorrowedLifetimes) {
  // `&'a str` borrows from the input, so the input's lifetime has to outlive `'a`. `T` is read by
  // value and needs a `Deserialize` bound instead.
  Model m("#[brelk(tag = \"t\", content = \"c\")] enum Wrap<'a, T> { Borrowed(&'a str), Owned(T) }");
  TokenStream out = m.whole();
  // A declaration carries the bounds, `'de: 'a`, in its parameter list, with `'de` placed before
  // the enum's own parameters.
  EXPECT_EQ(count_tokens(out,
                         "struct __Seed<'de: 'a, 'a, T> where T: _brelk::Deserialize<'de> { "
                         "variant: __Field, "
                         "marker: _brelk::__private229::PhantomData<Wrap<'a, T>>, "
                         "lifetime: _brelk::__private229::PhantomData<&'de ()>, }"),
            1u);
  // Where the seed is used as a type, `__Seed<'de, 'a, T>` repeats the parameters without their
  // bounds. The constructors `Wrap::Borrowed` and `Wrap::Owned` leave out the generics, which Rust
  // infers from `Value`.
  EXPECT_EQ(count_tokens(out,
                         "impl<'de: 'a, 'a, T> _brelk::de::DeserializeSeed<'de> for "
                         "__Seed<'de, 'a, T> where T: _brelk::Deserialize<'de> { "
                         "type Value = Wrap<'a, T>; fn deserialize<__D>(self, __deserializer: __D) "
                         "-> _brelk::__private229::Result<Self::Value, __D::Error> "
                         "where __D: _brelk::Deserializer<'de>, { match self.variant { "
                         "__Field::__field0 => _brelk::__private229::Result::map("
                         "<&'a str as _brelk::Deserialize>::deserialize(__deserializer), "
                         "Wrap::Borrowed), "
                         "__Field::__field1 => _brelk::__private229::Result::map("
                         "<T as _brelk::Deserialize>::deserialize(__deserializer), Wrap::Owned), "
                         "} } }"),
            1u);
  // `contains` is used because the snippet stops inside the open impl block, which
  // `spaced_snippet` can close for the lexer.
  EXPECT_TRUE(contains(out,
                       "impl<'de: 'a, 'a, T> _brelk::de::Visitor<'de> for __Visitor<'de, 'a, T> "
                       "where T: _brelk::Deserialize<'de> { type Value = Wrap<'a, T>;"
                       " fn expecting"));
  // In expression position the type arguments need the `::<` form, unlike in the struct
  // declarations above.
  EXPECT_EQ(count_tokens(out, "__Visitor { marker: _brelk::__private229::PhantomData::<Wrap<'a, T>>,"
                              " lifetime: _brelk::__private229::PhantomData, }"),
            1u);
}

// A newtype's missing content is read through the runtime at the variant, so
// a field type that cannot be missing is reported there; the module name
// stays at the call site.
TEST(DeserializeAdjacentlyTagged, MissingFieldPointsAtTheVariant) {
  // `Data` is the newtype that may lack its content, and the span checks below look for its name
  // in the snippet.
  Model m("#[brelk(tag = \"t\", content = \"c\")] enum E { A, Data(Option<u8>) }");
  TokenStream out = m.whole();
  // The first `missing_field` in the output is the newtype's, because the arm for a map that ends
  // after the tag comes before the ones that report a missing tag.
  const std::size_t func = find_text(out, "missing_field");
  ASSERT_LT(func, out.size());
  // The offsets are unsigned, so a smaller index would wrap around in `func - 9` instead of
  // becoming negative.
  ASSERT_GE(func, 9u);
  // `_brelk : : __private229 : : de : : missing_field`, one token per colon.
  EXPECT_EQ(out[func - 9].text, "_brelk");
  // Counting back from the function name, two colons precede each segment: `de` is at 3,
  // `__private229` at 6 and `_brelk` at 9. The colon at 8 is checked too, since punctuation
  // carries a span of its own.
  EXPECT_EQ(m.covered(out[func - 9].span), "Data");
  EXPECT_EQ(m.covered(out[func - 8].span), "Data");
  EXPECT_EQ(out[func - 6].text, "__private229");
  EXPECT_EQ(m.covered(out[func - 6].span), "<call site>");
  EXPECT_EQ(out[func - 3].text, "de");
  EXPECT_EQ(m.covered(out[func - 3].span), "Data");
  // The function name needs the variant's span as well, or a trait error on the field type would
  // not be shown at `Data`.
  EXPECT_EQ(m.covered(out[func].span), "Data");
  // The content name and the mapping are call-site tokens.
  EXPECT_EQ(m.covered(out[func + 1].span), "<call site>");
}

// ---------------------------------------------------------------------------
// Reached through the enum dispatch

TEST(DeserializeTaggedEnums, ReachedThroughDispatch) {
  struct Case {
    const char* source;
    // A piece of code found in one representation and not in the other, to tell which generator
    // ran.
    const char* marker;
  };
  const Case cases[] = {
      {"#[brelk(tag = \"t\")] enum E { A, B(u8) }",
       "TaggedContentVisitor::<__Field>::new(\"t\", \"internally tagged enum E\")"},
      {"#[brelk(tag = \"t\", content = \"c\")] enum E { A, B(u8) }",
       "TagContentOtherFieldVisitor { tag: \"t\", content: \"c\", }"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    Model m(c.source);
    Fragment f = enum_::deserialize(m.params, m.variants(), m.cont().attrs);
    // The dispatch must add nothing around a representation when no variant is untagged, so the
    // tokens have to be equal and not merely contained.
    EXPECT_EQ(spaced(f.tokens()), spaced(m.whole()));
    // At least one, because the adjacently tagged marker occurs once for every key read.
    EXPECT_GE(count_tokens(f.tokens(), c.marker), 1u);
  }
}

// Tagged variants before untagged ones are tried first, from the buffer.
TEST(DeserializeTaggedEnums, TaggedVariantsBeforeUntaggedOnes) {
  // `A` uses the tag and `B` does not, so the input has to be buffered: it may be read a second
  // time after the tagged attempt fails.
  Model m("#[brelk(tag = \"t\")] enum E { A, #[brelk(untagged)] B(u8) }");
  Fragment f = enum_::deserialize(m.params, m.variants(), m.cont().attrs);
  TokenStream out = f.tokens();
  // The tagged part is generated separately from `A` alone. `A` is first in the enum, so it is
  // `__field0` in both outputs and the texts can be compared.
  const Vec<ast::Variant> tagged = [&] {
    Vec<ast::Variant> v;
    v.push_back(m.variants()[0]);
    return v;
  }();
  TokenStream inner;
  // The braces make the generated block the body of a closure, which is how the dispatch places
  // it.
  inner.group(syntax::Delimiter::Brace,
              enum_internally::deserialize(m.params, tagged, m.cont().attrs, "t").tokens());
  std::string s = spaced(out);
  // The block sits in a closure that is called on the spot. A `?` inside it then leaves only the
  // closure, and the untagged variant can still be tried.
  EXPECT_NE(s.find("( | | " + spaced(inner) + " ) ( )"), std::string::npos) << s;
  // One borrowing reader over the buffer serves both attempts. The tagged block's own
  // `ContentDeserializer` is a different token and is not counted.
  EXPECT_EQ(count_tokens(out, "ContentRefDeserializer"), 1u);
}

}  // namespace
}  // namespace brelk::de
