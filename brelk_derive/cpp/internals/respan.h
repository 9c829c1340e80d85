// Token utilities used around `Self` replacement and type inspection.
#pragma once

#include "syntax/parse.h"
#include "syntax/token.h"

namespace brelk::internals {

// Every token of `stream` (both delimiters of every group included) gets `span`.
syntax::TokenStream respan(const syntax::TokenStream& stream, syntax::SpanId span);

// One token with its span set to `span` (for a group entry, that delimiter).
syntax::Token respan_token(syntax::Token token, syntax::SpanId span);

// The token tree starting at `stream[index]` with every span set to `span`,
// appended to `out`. Returns the index just past that tree.
std::size_t respan_token(const syntax::TokenStream& stream, std::size_t index, syntax::SpanId span,
                         syntax::TokenStream& out);

// Looks through invisible groups (a type wrapped by a declarative macro
// expansion) and returns the first type that is not one.
const syntax::Type& ungroup(const syntax::Type& ty);

}  // namespace brelk::internals
