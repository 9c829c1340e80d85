// Tokens to readable Rust source, for the CLI.
#pragma once

#include <string>

#include "syntax/token.h"

namespace brelk::syntax {

// Readable Rust source: indented blocks, one statement or item per line.
// Lexing the text again gives the same tokens with the same spacing.
std::string pretty(const TokenStream& tokens);

}  // namespace brelk::syntax
