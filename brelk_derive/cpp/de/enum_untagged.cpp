// Untagged enums: the input is buffered once as content, then every
// deserialized variant is tried in declaration order against a reference
// deserializer over that buffer; the first success wins.
#include "de/enum_untagged.h"

#include <string>
#include <utility>

#include "de/struct_.h"
#include "syntax/error.h"
#include "syntax/quote.h"

namespace brelk::de::enum_untagged {

using syntax::Bindings;
using syntax::quote;
using syntax::quote_spanned;
using syntax::TokenStream;

namespace {

// The names this file's templates bind, interned once per process (a name
// made from a string literal is hashed and looked up again at every `set`).
struct EnumUntaggedBindingNames {
  syntax::Text attempts{"attempts"}, field_ty{"field_ty"}, first_attempt{"first_attempt"},
      func{"func"}, message{"message"}, path{"path"}, this_value{"this_value"},
      unwrap_fn{"unwrap_fn"}, variant{"variant"};
};

const EnumUntaggedBindingNames& enum_untagged_names() noexcept {
  static const EnumUntaggedBindingNames names;
  return names;
}

}  // namespace

namespace enum_untagged_detail {

// A unit variant, or a newtype variant whose only field is skipped (built
// from that field's missing value): the content must be a unit.
Fragment deserialize_unit_variant(const Parameters& params, const ast::Variant& variant,
                                  const attr::Container& cattrs) {
  Bindings b = unit_variant_bindings(params, variant, cattrs);
  return Fragment::expression(quote(
      "match _brelk::Deserializer::deserialize_any( "
      "    __deserializer, "
      "    _brelk::__private229::de::UntaggedUnitVisitor::new(#type_name, #variant_name)) { "
      "  _brelk::__private229::Ok(()) => _brelk::__private229::Ok(#this_value::#variant #default), "
      "  _brelk::__private229::Err(__err) => _brelk::__private229::Err(__err), "
      "}",
      std::move(b)));
}

}  // namespace enum_untagged_detail

Fragment deserialize(const Parameters& params, const Vec<ast::Variant>& variants,
                     const attr::Container& cattrs,
                     const Opt<syntax::TokenStream>& first_attempt) {
  Vec<TokenStream> attempts;
  for (const ast::Variant& variant : variants) {
    if (variant.attrs.skip_deserializing()) continue;
    attempts.push_back(Expr(deserialize_variant(params, variant, cattrs)));
  }

  const std::string* custom = cattrs.expecting();
  const std::string message =
      custom ? *custom : "data did not match any variant of untagged enum " + params.type_name();

  Bindings b;
  b.set(enum_untagged_names().first_attempt, first_attempt ? *first_attempt : TokenStream())
      .set_list(enum_untagged_names().attempts, std::move(attempts))
      .set(enum_untagged_names().message, str_literal_tokens(message));
  return Fragment::block(quote(
      "let __content = _brelk::de::DeserializeSeed::deserialize( "
      "    _brelk::__private229::de::ContentVisitor::new(), __deserializer)?; "
      "let __deserializer = "
      "    _brelk::__private229::de::ContentRefDeserializer::<__D::Error>::new(&__content); "
      "#first_attempt "
      "#( "
      "  if let _brelk::__private229::Ok(__ok) = #attempts { "
      "    return _brelk::__private229::Ok(__ok); "
      "  } "
      ")* "
      "_brelk::__private229::Err(_brelk::de::Error::custom(#message))",
      std::move(b)));
}

Fragment deserialize_variant(const Parameters& params, const ast::Variant& variant,
                             const attr::Container& cattrs) {
  if (const syntax::QPath* path = variant.attrs.deserialize_with()) {
    Bindings b;
    b.set(enum_untagged_names().path, syntax::tokens_of(*path))
        .set(enum_untagged_names().unwrap_fn, unwrap_to_variant_closure(params, variant, false));
    return Fragment::block(quote(
        "_brelk::__private229::Result::map(#path(__deserializer), #unwrap_fn)", std::move(b)));
  }

  switch (effective_style(variant)) {
    case ast::Shape::Struct:
      return struct_::deserialize(params, variant.fields, cattrs,
                                  StructKind::untagged_variant(variant.ident));
    case ast::Shape::Tuple:
      return tuple::deserialize(params, variant.fields, cattrs,
                                TupleKind::untagged_variant(variant.ident));
    case ast::Shape::Newtype:
      return deserialize_newtype_variant(variant.ident, params, variant.fields[0]);
    case ast::Shape::Unit:
      break;
  }
  return enum_untagged_detail::deserialize_unit_variant(params, variant, cattrs);
}

Fragment deserialize_newtype_variant(const syntax::Ident& variant_ident, const Parameters& params,
                                     const ast::Field& field) {
  Bindings b;
  b.set(enum_untagged_names().field_ty, syntax::tokens_of(*field.ty))
      .set(enum_untagged_names().this_value, params.this_value_tokens())
      .set(enum_untagged_names().variant, syntax::tokens_of(variant_ident));
  if (const syntax::QPath* path = field.attrs.deserialize_with()) {
    b.set(enum_untagged_names().path, syntax::tokens_of(*path));
    return Fragment::block(quote(
        "let __value: _brelk::__private229::Result<#field_ty, _> = #path(__deserializer); "
        "_brelk::__private229::Result::map(__value, #this_value::#variant)",
        std::move(b)));
  }
  // The call carries the field's span, so a missing `Deserialize` impl is
  // reported at the field.
  b.set(enum_untagged_names().func,
        quote_spanned(field_span(field), "<#field_ty as _brelk::Deserialize>::deserialize", b));
  return Fragment::expression(
      quote("_brelk::__private229::Result::map(#func(__deserializer), #this_value::#variant)",
            std::move(b)));
}

}  // namespace brelk::de::enum_untagged
