// Tokens to text: for messages, tests and the CLI.
#pragma once

#include <string>

#include "syntax/token.h"

namespace brelk::syntax {

// One line, tokens separated as the compiler's `TokenStream::to_string`
// does: a blank between trees, none after a joint punct, groups as
// `( ... )`. Used in messages and golden tests (with whitespace normalised).
std::string to_string(const TokenStream& tokens);

// Readable Rust source: indented blocks, one statement or item per line.
std::string pretty(const TokenStream& tokens);

}  // namespace brelk::syntax
