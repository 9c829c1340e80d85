// Tokens to text: for messages and tests (the CLI's readable form is
// `pretty`, in tools/pretty.h).
#pragma once

#include <string>

#include "syntax/token.h"

namespace brelk::syntax {

// One line, tokens separated as the compiler's `TokenStream::to_string`
// does: a blank between trees, none after a joint punct, groups as
// `( ... )`. Used in messages and golden tests (with whitespace normalised).
std::string to_string(const TokenStream& tokens);

// The opening and closing character of a delimiter; 0 for `None`.
char open_char(Delimiter d);
char close_char(Delimiter d);

}  // namespace brelk::syntax
