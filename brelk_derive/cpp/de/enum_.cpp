// Enums: which generator reads an enum, and the variant identifier shared by
// the tagged representations.
#include "de/enum_.h"

#include <utility>

#include "de/enum_adjacently.h"
#include "de/enum_internally.h"
#include "de/enum_untagged.h"
#include "de/identifier.h"
#include "syntax/error.h"
#include "syntax/quote.h"

namespace brelk::de::enum_ {

using identifier::FieldWithAliases;
using syntax::Bindings;
using syntax::quote;
using syntax::TokenStream;

namespace {

// The names this file's templates bind, interned once per process (a name
// made from a string literal is hashed and looked up again at every `set`).
struct EnumBindingNames {
  syntax::Text ident{"ident"}, names{"names"}, tagged{"tagged"};
};

const EnumBindingNames& enum_names() noexcept {
  static const EnumBindingNames names;
  return names;
}

}  // namespace

Fragment deserialize(const Parameters& params, const Vec<ast::Variant>& variants,
                     const attr::Container& cattrs) {
  std::size_t first_untagged = variants.size();
  for (std::size_t i = 0; i < variants.size(); ++i) {
    if (variants[i].attrs.untagged()) {
      first_untagged = i;
      break;
    }
  }
  if (first_untagged == variants.size()) {
    return deserialize_homogeneous_enum(params, variants, cattrs);
  }

  // The model guarantees that nothing tagged follows an untagged variant, so
  // one split gives the two groups.
  const Vec<ast::Variant> tagged(variants.begin(), variants.begin() + first_untagged);
  const Vec<ast::Variant> untagged(variants.begin() + first_untagged, variants.end());

  // The tagged variants are tried first, in a closure so that their reader's
  // `?`s end the attempt rather than the whole function; their error is
  // dropped and the untagged variants get their turn.
  Bindings b;
  b.set(enum_names().tagged, Expr(deserialize_homogeneous_enum(params, tagged, cattrs)));
  TokenStream first_attempt = quote(
      "if let _brelk::__private229::Result::<_, __D::Error>::Ok(__ok) = (|| #tagged)() { "
      "  return _brelk::__private229::Ok(__ok); "
      "}",
      b);
  return enum_untagged::deserialize(params, untagged, cattrs, std::move(first_attempt));
}

Fragment deserialize_homogeneous_enum(const Parameters& params, const Vec<ast::Variant>& variants,
                                      const attr::Container& cattrs) {
  const attr::TagType& tag = cattrs.tag();
  switch (tag.kind) {
    case attr::TagType::Externally:
      return enum_externally::deserialize(params, variants, cattrs);
    case attr::TagType::Internally:
      return enum_internally::deserialize(params, variants, cattrs, tag.tag);
    case attr::TagType::Adjacently:
      return enum_adjacently::deserialize(params, variants, cattrs, tag.tag, tag.content);
    case attr::TagType::Untagged:
      return enum_untagged::deserialize(params, variants, cattrs, Opt<TokenStream>());
  }
  syntax::unreachable("unknown enum representation");
}

VariantEnum prepare_enum_variant_enum(const Vec<ast::Variant>& variants) {
  Vec<FieldWithAliases> list;
  Opt<TokenStream> fallback;
  TokenStream names;
  for (std::size_t i = 0; i < variants.size(); ++i) {
    const ast::Variant& variant = variants[i];
    if (variant.attrs.skip_deserializing()) continue;
    const syntax::Ident ident = field_i(i);
    // Unknown names go to the first deserialized `other` variant.
    if (variant.attrs.other() && !fallback) {
      Bindings b;
      b.set(enum_names().ident, syntax::tokens_of(ident));
      fallback = quote("_brelk::__private229::Ok(__Field::#ident)", b);
    }
    for (const internals::Name& name : variant.attrs.aliases()) {
      if (!names.empty()) names.punct(',');
      names.push(cached_str_literal(name.value, name.span));
    }
    list.push_back(FieldWithAliases{ident, &variant.attrs.aliases()});
  }

  VariantEnum out;
  Bindings b;
  b.set(enum_names().names, std::move(names));
  out.variants_const =
      quote("#[doc(hidden)] const VARIANTS: &'static [&'static str] = &[ #names ];", b);
  out.variant_visitor =
      Stmts(identifier::deserialize_generated(list, false, true, Opt<TokenStream>(), fallback));
  return out;
}

}  // namespace brelk::de::enum_
