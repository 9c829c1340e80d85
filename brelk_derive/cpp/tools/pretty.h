// Tokens to readable Rust source, for the CLI.
#pragma once

#include <cstdio>
#include <string>

#include "syntax/token.h"

namespace brelk::syntax {

// Readable Rust source: indented blocks, one statement or item per line.
// Lexing the text again gives the same tokens with the same spacing.
std::string pretty(const TokenStream& tokens);
// The same text written to `file` piece by piece.
void pretty(const TokenStream& tokens, std::FILE* file);

}  // namespace brelk::syntax
