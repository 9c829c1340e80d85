// Rust lexical grammar: source text to a flat token stream.
#pragma once

#include <string>
#include <string_view>

#include "syntax/error.h"
#include "syntax/opt.h"
#include "syntax/token.h"
#include "syntax/vec.h"

namespace brelk::syntax {

// Line and column (both 1-based, columns counted in characters) of a span's
// first character and of the position just after its last character.
struct SourceRange {
  std::uint32_t line = 0, column = 0, end_line = 0, end_column = 0;
};

// Spans of tokens lexed from a file: the CLI's counterpart of the bridge's
// span table. Index 0 is the call site.
class SpanTable {
 public:
  // `max_id` is below kMaxSpanId only in tests, to reach it with a short input.
  explicit SpanTable(SpanId max_id = kMaxSpanId) : ranges_(1), max_id_(max_id) {}
  // Throws InternalPanic past `max_id`: a token cannot hold a larger id.
  SpanId add(SourceRange r) {
    if (ranges_.size() > max_id_) span_id_overflow(ranges_.size());
    ranges_.push_back(r);
    return static_cast<SpanId>(ranges_.size() - 1);
  }
  const SourceRange& operator[](SpanId id) const { return ranges_.at(id); }
  std::size_t size() const { return ranges_.size(); }

 private:
  Vec<SourceRange> ranges_;
  SpanId max_id_;
};

// Lexes a whole source file. Comments are dropped, doc comments become
// `#[doc = "..."]` (`#![doc = ...]` for inner ones), every token gets its own
// span in `spans`, a group's span covers it from the opening to the closing
// delimiter. A lexical error (unbalanced delimiter, unterminated literal or
// comment, unknown character) fails with a message at its position.
Opt<TokenStream> lex_file(std::string_view source, SpanTable& spans, Error* error);

// Lexes `source` giving every token the one span `span`: used for the
// contents of string literals in attributes and for templates. Doc comments
// and comments are handled as in `lex_file`.
Opt<TokenStream> lex_str(std::string_view source, SpanId span, Error* error);

// Decoded value of a string literal token's text (`"a\n"`, `r#"x"#`), with
// its suffix split off. Returns nullopt when `text` is not a (raw) string
// literal. Byte strings and C strings are not string literals here.
struct StrLit {
  std::string value;
  std::string suffix;
};
Opt<StrLit> parse_str_lit(std::string_view text);

}  // namespace brelk::syntax
