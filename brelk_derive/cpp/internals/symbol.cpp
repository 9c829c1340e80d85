// Keyword comparison.
#include "internals/symbol.h"

#include <cstring>

namespace brelk::internals {

namespace {

// Sizes first, then the bytes: std::string's comparison with a string_view
// is a dozen calls when the core is compiled unoptimised, and the attribute
// readers compare each keyword with up to twenty symbols.
bool same_text(const std::string& text, std::string_view sym) {
  const std::size_t n = sym.size();
  return text.size() == n && std::memcmp(text.data(), sym.data(), n) == 0;
}

}  // namespace

bool operator==(const syntax::Ident& ident, Symbol sym) noexcept { return same_text(ident.text, sym.text()); }

bool operator==(const syntax::Path& path, Symbol sym) noexcept {
  return !path.leading_colon && path.segments.size() == 1 &&
         path.segments[0].args_kind == syntax::PathArgsKind::None &&
         same_text(path.segments[0].ident.text, sym.text());
}

}  // namespace brelk::internals
