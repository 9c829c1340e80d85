// Keyword comparison.
#include "internals/symbol.h"

namespace brelk::internals {

bool operator==(const syntax::Ident& ident, Symbol sym) { return ident.text == sym.text(); }

bool operator==(const syntax::Path& path, Symbol sym) {
  return !path.leading_colon && path.segments.size() == 1 &&
         path.segments[0].args_kind == syntax::PathArgsKind::None &&
         path.segments[0].ident.text == sym.text();
}

}  // namespace brelk::internals
