// Spanned error values shared by the parser, the error collector and the bridge.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "syntax/token.h"
#include "syntax/vec.h"

namespace brelk::syntax {

// One message with the span range it underlines: from the first character of
// `start` to the end of `end`.
struct ErrorMessage {
  SpanId start = kCallSite;
  SpanId end = kCallSite;
  std::string message;
};

// An error with one or more messages, kept in the order they were added.
class Error {
 public:
  Error() = default;
  Error(SpanId start, SpanId end, std::string message) { push(start, end, std::move(message)); }
  // An error spanning the tokens of `tokens` from first to last.
  static Error spanned_by(const TokenStream& tokens, std::string message);

  void push(SpanId start, SpanId end, std::string message) {
    messages.push_back({start, end, std::move(message)});
  }
  void combine(Error other) {
    for (auto& m : other.messages) messages.push_back(std::move(m));
  }
  bool empty() const { return messages.empty(); }
  // The first message's text, for tests and logs.
  const std::string& first_message() const { return messages.at(0).message; }

  // One `::core::compile_error! { "message" }` per message: the leading path
  // carries the start span and the brace group the end span, so the compiler
  // underlines the whole range.
  TokenStream to_compile_error() const;

  Vec<ErrorMessage> messages;
};

// An internal error: a state the checks were meant to exclude. Thrown inside
// the core and turned into a Rust `panic!` by the bridge (never crosses the C
// ABI as an exception).
class InternalPanic : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Aborts the derive with "internal error: entered unreachable code: <what>".
// The message is a view: a constant one makes no string at the call.
[[noreturn]] void unreachable(std::string_view what);
[[noreturn]] void internal_panic(std::string_view message);

// The debug rendering of a string, as Rust's `{:?}` writes it: in double
// quotes with quotes, backslashes and control characters escaped.
std::string debug_str(std::string_view s);

// The short escape of a character in a string or byte-string literal
// (`\"`, `\\`, `\n`, `\r`, `\t`, `\0`), or null for a character without one.
const char* simple_escape(char32_t c) noexcept;

}  // namespace brelk::syntax
