// Internally tagged enums: one pass over the input picks out the tag and
// buffers everything else, then the chosen variant is read from the buffer.
#include "de/enum_internally.h"

#include <string>
#include <utility>

#include "de/enum_.h"
#include "de/enum_untagged.h"
#include "de/struct_.h"
#include "syntax/error.h"
#include "syntax/quote.h"
#include "syntax/vec.h"

namespace brelk::de::enum_internally {

using syntax::Bindings;
using syntax::quote;
using syntax::TokenStream;

namespace {

// The names this file's templates bind, interned once per process (a name
// made from a string literal is hashed and looked up again at every `set`).
struct EnumInternallyBindingNames {
  syntax::Text call{"call"}, expecting{"expecting"}, tag{"tag"}, unwrap_fn{"unwrap_fn"},
      variant_arms{"variant_arms"}, variant_visitor{"variant_visitor"},
      variants_const{"variants_const"};
};

const EnumInternallyBindingNames& enum_internally_names() noexcept {
  static const EnumInternallyBindingNames names;
  return names;
}

}  // namespace

namespace enum_internally_detail {

// What is left beside the tag must be empty-ish (a map without other
// relevant entries, a sequence, a unit); the value carries the skipped
// field's missing value for a newtype variant whose field is skipped.
Fragment deserialize_unit_variant(const Parameters& params, const ast::Variant& variant,
                                  const attr::Container& cattrs) {
  Bindings b = unit_variant_bindings(params, variant, cattrs);
  return Fragment::block(
      quote("_brelk::Deserializer::deserialize_any( "
            "    __deserializer, "
            "    _brelk::__private229::de::InternallyTaggedUnitVisitor::new(#type_name, "
            "#variant_name))?; "
            "_brelk::__private229::Ok(#this_value::#variant #default)",
            std::move(b)));
}

}  // namespace enum_internally_detail

Fragment deserialize(const Parameters& params, const Vec<ast::Variant>& variants,
                     const attr::Container& cattrs, const std::string& tag) {

  enum_::VariantEnum variant_enum = enum_::prepare_enum_variant_enum(variants);

  TokenStream variant_arms;
  for (std::size_t i = 0; i < variants.size(); ++i) {
    const ast::Variant& variant = variants[i];
    if (variant.attrs.skip_deserializing()) continue;
    // `__Field::#index => #body`
    variant_arms.append(fixed_quote("__Field::"));
    variant_arms.ident(field_i_text(i));
    variant_arms.append(fixed_quote("=>"));
    append_match(deserialize_internally_tagged_variant(params, variant, cattrs), variant_arms);
  }

  const std::string* custom = cattrs.expecting();
  const std::string expecting =
      custom ? *custom : "internally tagged enum " + params.type_name();

  Bindings b;
  b.set(enum_internally_names().variant_visitor, std::move(variant_enum.variant_visitor))
      .set(enum_internally_names().variants_const, std::move(variant_enum.variants_const))
      .set(enum_internally_names().tag, str_literal_tokens(tag))
      .set(enum_internally_names().expecting, str_literal_tokens(expecting))
      .set(enum_internally_names().variant_arms, std::move(variant_arms));
  // No catch-all arm: every value of `__Field` names a deserialized variant,
  // and with none of them the enum and the match are both empty.
  return Fragment::block(quote(
      "#variant_visitor "
      "#variants_const "
      "let (__tag, __content) = _brelk::Deserializer::deserialize_any( "
      "    __deserializer, "
      "    _brelk::__private229::de::TaggedContentVisitor::<__Field>::new(#tag, #expecting))?; "
      "let __deserializer = "
      "    _brelk::__private229::de::ContentDeserializer::<__D::Error>::new(__content); "
      "match __tag { #variant_arms }",
      std::move(b)));
}

Fragment deserialize_internally_tagged_variant(const Parameters& params,
                                               const ast::Variant& variant,
                                               const attr::Container& cattrs) {
  if (const syntax::QPath* with = variant.attrs.deserialize_with()) {
    Bindings b;
    b.set(enum_internally_names().call, call_with_deserializer(*with))
        .set(enum_internally_names().unwrap_fn, unwrap_to_variant_closure(params, variant, false));
    return Fragment::block(
        quote("_brelk::__private229::Result::map(#call, #unwrap_fn)", std::move(b)));
  }

  switch (effective_style(variant)) {
    case ast::Shape::Struct:
      return struct_::deserialize(params, variant.fields, cattrs,
                                  StructKind::internal_variant(variant.ident));
    case ast::Shape::Tuple:
      // Deciding the representation rejects tuple variants in an internally
      // tagged enum, so an item that gets here has already failed.
      syntax::unreachable("tuple variant in an internally tagged enum");
    case ast::Shape::Newtype:
      return enum_untagged::deserialize_newtype_variant(variant.ident, params, variant.fields[0]);
    case ast::Shape::Unit:
      return enum_internally_detail::deserialize_unit_variant(params, variant, cattrs);
  }
  syntax::unreachable("unknown variant shape");
}

}  // namespace brelk::de::enum_internally
