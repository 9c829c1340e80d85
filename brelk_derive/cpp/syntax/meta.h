// The nested-meta reader for attribute arguments: `#[brelk(a, b = "x", c(d))]`.
//
// `parse_nested_meta` walks the comma-separated entries inside the
// attribute's parentheses and calls back once per entry with its path and a
// stream positioned just after the path. The callback reads whatever value
// the entry has (`= value` through `value()`, a nested `( ... )` list through
// `ParseNestedMeta::parse_nested_meta`) or nothing for a flag; the reader then
// requires a `,` or the end of the list. Any failure is thrown as
// `ParseFailure` and ends the reading of the whole attribute.
#pragma once

#include <string>

#include "syntax/error.h"
#include "syntax/function_ref.h"
#include "syntax/opt.h"
#include "syntax/parse.h"
#include "syntax/token.h"

namespace brelk::syntax {

// A string literal read from an attribute value, decoded.
struct LitStr {
  Token token;         // the literal as written
  std::string value;   // the unescaped contents
  std::string suffix;  // text after the closing quote, usually empty
  SpanId span() const noexcept { return token.span; }
};

// The string literal `token` decoded, or nullopt when it is not a (raw)
// string literal.
Opt<LitStr> lit_str_of(const Token& token);

// One entry of a nested-meta list.
class ParseNestedMeta {
 public:
  ParseNestedMeta(Path path, ParseStream& input, std::size_t path_end)
      : path(std::move(path)), input(input), path_end_(path_end) {}
  // An entry whose path is read next (by the list reader, in place).
  explicit ParseNestedMeta(ParseStream& input) : input(input), path_end_(input.pos()) {}

  // The entry's path: `rename`, `a::b`.
  Path path;
  // The rest of the list, positioned after the path (and after whatever the
  // callback has read of the value so far).
  ParseStream& input;

  // Requires `=` after the path and gives the stream positioned after it.
  ParseStream& value();
  // Reads a nested `( ... )` list after the path, one callback per entry.
  void parse_nested_meta(const FunctionRef<void(ParseNestedMeta&)>& logic);
  // An error spanning from the path's first identifier to the last token
  // read for this entry so far (its value included).
  Error error(std::string_view message) const;
  // Tokens of the path, for slot origins and messages.
  TokenStream path_tokens() const;

 private:
  friend void parse_nested_meta(ParseStream& in, const FunctionRef<void(ParseNestedMeta&)>& logic);

  std::size_t path_end_;
};

// Reads the comma-separated entries of `in` to its end (a trailing comma is
// allowed), calling `logic` once per entry. Throws ParseFailure.
void parse_nested_meta(ParseStream& in, const FunctionRef<void(ParseNestedMeta&)>& logic);

// Reads the argument list of `attr`, which must be the list form
// `#[path(...)]`: a bare `#[path]` fails with "expected attribute arguments
// in parentheses: #[path(...)]" (spanned by the path), `#[path = v]` with
// "expected parentheses: #[path(...)]" (spanned by the `=`). Throws
// ParseFailure.
void parse_nested_meta(const Attribute& attr, const FunctionRef<void(ParseNestedMeta&)>& logic);

// As above, but returns the failure instead of throwing it.
Opt<Error> try_parse_nested_meta(const Attribute& attr,
                                           const FunctionRef<void(ParseNestedMeta&)>& logic);

}  // namespace brelk::syntax
