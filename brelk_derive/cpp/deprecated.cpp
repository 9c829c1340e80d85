// Whether implementations of an item need `#[allow(deprecated)]`: they name
// the item (and its variants), which warns when any of them is deprecated.
#include "deprecated.h"

#include "fragment.h"
#include "syntax/quote.h"

namespace brelk {
namespace {

// Scans the entries of `#[allow(...)]` for the lint `deprecated`. Entries
// are read as paths separated by commas; the scan stops quietly at the end
// of the list or at the first entry that is not a bare path (`x = 1`,
// `x(...)`), as the compiler's own reading of a nested meta list would.
bool allow_list_names_deprecated(const syntax::TokenStream& args) {
  const auto& t = args.tokens;
  std::size_t i = 0, n = t.size();
  auto at_colon2 = [&](std::size_t k) {
    return k + 1 < n && t[k].is_punct(':') && t[k].joint && t[k + 1].is_punct(':');
  };
  bool hit = false;
  while (i < n) {
    bool leading_colon = at_colon2(i);
    if (leading_colon) i += 2;
    if (i >= n || !t[i].is_ident()) break;
    std::size_t segments = 1;
    bool is_deprecated = t[i].is_ident("deprecated");
    ++i;
    while (at_colon2(i) && i + 2 < n && t[i + 2].is_ident()) {
      i += 3;
      ++segments;
    }
    if (!leading_colon && segments == 1 && is_deprecated) hit = true;
    if (i == n) break;
    if (!t[i].is_punct(',')) break;
    ++i;
  }
  return hit;
}

}  // namespace

bool contains_deprecated(const Vec<syntax::Attribute>& attrs) {
  for (const syntax::Attribute& attr : attrs) {
    if (attr.meta == syntax::MetaKind::Verbatim) continue;
    if (attr.path.is_ident("deprecated")) return true;
    if (attr.meta == syntax::MetaKind::List && attr.path.is_ident("allow") &&
        allow_list_names_deprecated(attr.args)) {
      return true;
    }
  }
  return false;
}

bool should_allow_deprecated(const syntax::DeriveInput& input) {
  if (contains_deprecated(input.attrs)) return true;
  if (input.kind == syntax::DataKind::Enum) {
    for (const syntax::Variant& v : input.variants.items) {
      if (contains_deprecated(v.attrs)) return true;
    }
  }
  return false;
}

Opt<syntax::TokenStream> allow_deprecated(const syntax::DeriveInput& input) {
  if (!should_allow_deprecated(input)) return nullopt;
  return fixed_quote("#[allow(deprecated)]");
}

}  // namespace brelk
