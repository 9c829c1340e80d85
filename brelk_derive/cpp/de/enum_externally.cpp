// Externally tagged enums: the input names the variant (through the format's
// enum access) and the variant's data follows, read by the reader of its
// shape.
#include <string>
#include <utility>

#include "de/enum_.h"
#include "de/struct_.h"
#include "syntax/error.h"
#include "syntax/quote.h"

namespace brelk::de::enum_externally {

using syntax::Bindings;
using syntax::quote;
using syntax::quote_spanned;
using syntax::TokenStream;

namespace {

// The names this file's templates bind, interned once per process (a name
// made from a string literal is hashed and looked up again at every `set`).
struct EnumExternallyBindingNames {
  // Each text has to spell a `#name` placeholder of the templates below exactly, because that name
  // joins a binding to its place. `field` and `arm_body` are bound as lists and the rest as single
  // values.
  syntax::Text arm_body{"arm_body"}, de_impl_generics{"de_impl_generics"},
      de_ty_generics{"de_ty_generics"}, delife{"delife"}, expecting{"expecting"}, field{"field"},
      field_ty{"field_ty"}, func{"func"}, match_variant{"match_variant"}, missing{"missing"},
      this_type{"this_type"}, ty_generics{"ty_generics"}, type_name{"type_name"},
      unwrap_fn{"unwrap_fn"}, variant{"variant"}, variant_visitor{"variant_visitor"},
      variants_const{"variants_const"}, where_clause{"where_clause"}, wrapper{"wrapper"},
      wrapper_ty{"wrapper_ty"};
};

// The static is built on the first call, which C++ guards against concurrent first calls, and
// later calls return the same object.
const EnumExternallyBindingNames& enum_externally_names() noexcept {
  static const EnumExternallyBindingNames names;
  return names;
}

}  // namespace

namespace enum_externally_detail {

// `#this_value::#variant`: the variant in expression position.
TokenStream variant_path(const Parameters& params, const syntax::Ident& variant) {
  // `::` is written as two colon tokens, the first marked as joined to the second so that the pair
  // reads as one path separator. For `Ping` of `Msg` the result is `Msg::Ping`.
  TokenStream out = params.this_value_tokens();
  out.punct(':', true);
  out.punct(':');
  syntax::to_tokens(variant, out);
  return out;
}

}  // namespace enum_externally_detail

// Builds the block in the order `__Field` code, visitor, `VARIANTS`, then the `deserialize_enum`
// call. That call has no semicolon, so its `Result` is the value of the whole block.
Fragment deserialize(const Parameters& params, const Vec<ast::Variant>& variants,
                     const attr::Container& cattrs) {
  // The format is given the name used for deserializing, which a rename can change, while the
  // expecting text below is built from the Rust type name.
  TokenStream type_name;
  type_name.push(cached_str_literal(cattrs.name().deserialize_name().value,
                                    cattrs.name().deserialize_name().span));

  // A custom text replaces the whole message, including the `enum ` prefix.
  std::string expecting = "enum " + params.type_name();
  if (const std::string* custom = cattrs.expecting()) expecting = *custom;
  TokenStream expecting_lit;
  expecting_lit.push(syntax::str_literal(expecting));

  // This must get the full variant list, the same one the loop below indexes, so that the
  // `__Field` names on both sides agree.
  enum_::VariantEnum variant_enum = enum_::prepare_enum_variant_enum(variants);

  // One arm per deserialized variant. They are collected as a list and placed
  // by one repetition: appending each arm to a growing stream would move the
  // whole stream again for every variant of a large enum.
  Vec<TokenStream> fields;
  // Runs parallel to `fields`: entry k of both lists comes from the same variant, since the
  // repetition pairs them by position.
  Vec<TokenStream> arm_bodies;
  for (std::size_t i = 0; i < variants.size(); ++i) {
    const ast::Variant& variant = variants[i];
    // The index still advances over a skipped variant. With A, a skipped B, and C, the arms are
    // for indices 0 and 2.
    if (variant.attrs.skip_deserializing()) continue;
    fields.push_back(field_i_tokens(i));
    // The template puts no comma after `#arm_body`, so whatever has to separate this arm from the
    // next must come with the `Match` form.
    arm_bodies.push_back(Match(deserialize_externally_tagged_variant(params, variant, cattrs)));
  }

  // With nothing to read, `__Field` has no variants: the tag can only be an
  // error, and an empty match on the impossible value says so.
  TokenStream match_variant;
  if (fields.empty()) {
    // `::<__Field>` is spelled out because no arm pattern is left from which Rust could infer the
    // tag type. A read error passes through `map` unchanged.
    match_variant = fixed_quote(
        "_brelk::__private229::Result::map( "
        "    _brelk::de::EnumAccess::variant::<__Field>(__data), "
        "    |(__impossible, _)| match __impossible {})");
  } else {
    Bindings b;
    b.set_list(enum_externally_names().field, std::move(fields))
        .set_list(enum_externally_names().arm_body, std::move(arm_bodies));
    // The `__variant` bound by each arm is the name that the variant readers below expect in
    // scope. The `__Field` patterns also tell Rust which tag type to read.
    match_variant = quote(
        "match _brelk::de::EnumAccess::variant(__data) { "
        "  #(_brelk::__private229::Ok((__Field::#field, __variant)) => #arm_body)* "
        "  _brelk::__private229::Err(__err) => _brelk::__private229::Err(__err), "
        "}",
        b);
  }

  Bindings b;
  b.set(enum_externally_names().variant_visitor, std::move(variant_enum.variant_visitor))
      .set(enum_externally_names().variants_const, std::move(variant_enum.variants_const))
      .set(enum_externally_names().de_impl_generics, params.de_impl_generics())
      .set(enum_externally_names().de_ty_generics, params.de_ty_generics())
      .set(enum_externally_names().ty_generics, params.ty_generics())
      .set(enum_externally_names().where_clause, params.where_clause())
      .set(enum_externally_names().this_type, params.this_type_tokens())
      .set(enum_externally_names().delife, params.delife())
      .set(enum_externally_names().expecting, std::move(expecting_lit))
      .set(enum_externally_names().match_variant, std::move(match_variant))
      .set(enum_externally_names().type_name, std::move(type_name));
  // `BRELK_DE_VISITOR_HEAD` leaves the visitor's impl open, and the lone brace after `visit_enum`
  // closes it. Bindings such as `expecting` and `where_clause`, absent from the text here, serve
  // that head.
  return Fragment::block(quote(
      "#variant_visitor "
      BRELK_DE_VISITOR_HEAD
      "  fn visit_enum<__A>(self, __data: __A) "
      "      -> _brelk::__private229::Result<Self::Value, __A::Error> "
      "  where "
      "    __A: _brelk::de::EnumAccess<#delife>, "
      "  { "
      "    #match_variant "
      "  } "
      "} "
      "#variants_const "
      "_brelk::Deserializer::deserialize_enum( "
      "    __deserializer, "
      "    #type_name, "
      "    VARIANTS, "
      "    __Visitor { "
      "      marker: _brelk::__private229::PhantomData::<#this_type #ty_generics>, "
      "      lifetime: _brelk::__private229::PhantomData, "
      "    }, "
      ")",
      std::move(b)));
}

// The generated code expects `__variant`, the format's access to the variant's data, and yields a
// `Result` of the enum value. A function given on the variant wins over its shape.
Fragment deserialize_externally_tagged_variant(const Parameters& params,
                                               const ast::Variant& variant,
                                               const attr::Container& cattrs) {
  if (const syntax::QPath* with = variant.attrs.deserialize_with()) {
    VariantWrapper wrapper = wrap_deserialize_variant_with(params, variant, *with);
    Bindings b;
    b.set(enum_externally_names().wrapper, std::move(wrapper.wrapper))
        .set(enum_externally_names().wrapper_ty, std::move(wrapper.wrapper_ty))
        .set(enum_externally_names().unwrap_fn, std::move(wrapper.unwrap_fn));
    // Whatever the variant's shape, its data is read as one newtype value of the wrapper type, and
    // the closure then spreads that value over the variant's fields.
    return Fragment::block(quote(
        "#wrapper "
        "_brelk::__private229::Result::map( "
        "    _brelk::de::VariantAccess::newtype_variant::<#wrapper_ty>(__variant), #unwrap_fn)",
        std::move(b)));
  }

  // The declared shape decides here, where the internally tagged reader uses `effective_style`. A
  // newtype variant with a skipped field therefore stays in the newtype case, which handles the
  // skip itself.
  switch (variant.style) {
    case ast::Shape::Struct:
      return struct_::deserialize(params, variant.fields, cattrs,
                                  StructKind::external_variant(variant.ident));
    case ast::Shape::Tuple:
      return tuple::deserialize(params, variant.fields, cattrs,
                                TupleKind::external_variant(variant.ident));
    case ast::Shape::Newtype:
      return deserialize_externally_tagged_newtype_variant(variant.ident, params,
                                                           variant.fields[0], cattrs);
    case ast::Shape::Unit: {
      Bindings b;
      b.set(enum_externally_names().variant,
            enum_externally_detail::variant_path(params, variant.ident));
      return Fragment::block(quote(
          "_brelk::de::VariantAccess::unit_variant(__variant)?; "
          "_brelk::__private229::Ok(#variant)",
          std::move(b)));
    }
  }
  // Every shape returns above, so control gets here only with a value outside the enumeration.
  syntax::unreachable("unknown variant shape");
}

// The order of the tests matters: a skipped field is settled before its `deserialize_with` is
// looked at, so a field with both is not read.
Fragment deserialize_externally_tagged_newtype_variant(const syntax::Ident& variant_ident,
                                                       const Parameters& params,
                                                       const ast::Field& field,
                                                       const attr::Container& cattrs) {
  Bindings b;
  b.set(enum_externally_names().variant,
        enum_externally_detail::variant_path(params, variant_ident));

  // A skipped field leaves nothing to read: the input is a unit variant and
  // the field takes its missing value.
  if (field.attrs.skip_deserializing()) {
    // The missing value stands as a constructor argument in the template, hence the `Expr` form.
    b.set(enum_externally_names().missing, Expr(expr_is_missing(field, cattrs)));
    return Fragment::block(quote(
        "_brelk::de::VariantAccess::unit_variant(__variant)?; "
        "_brelk::__private229::Ok(#variant(#missing))",
        std::move(b)));
  }

  if (const syntax::QPath* with = field.attrs.deserialize_with()) {
    // `newtype_variant` takes a type, not a function, so the user's function is reached through a
    // generated wrapper type, and `.value` takes the result out again.
    DeserializeWithWrapper wrapper = wrap_deserialize_field_with(params, *field.ty, *with);
    b.set(enum_externally_names().wrapper, std::move(wrapper.wrapper))
        .set(enum_externally_names().wrapper_ty, std::move(wrapper.wrapper_ty));
    return Fragment::block(quote(
        "#wrapper "
        "_brelk::__private229::Result::map( "
        "    _brelk::de::VariantAccess::newtype_variant::<#wrapper_ty>(__variant), "
        "    |__wrapper| #variant(__wrapper.value))",
        std::move(b)));
  }

  // The reader points at the field, so a type without `Deserialize` is
  // reported there.
  Bindings f;
  // A separate set of bindings, because the reader path is quoted on its own with the field's span
  // and then placed in the outer template as `#func`.
  f.set(enum_externally_names().field_ty, syntax::tokens_of(*field.ty));
  b.set(enum_externally_names().func, quote_spanned(field_span(field),
                              "_brelk::de::VariantAccess::newtype_variant::<#field_ty>", f));
  // A tuple variant's constructor is itself a function in Rust, so it goes to `map` without a
  // closure. `Data(u8)` of `Msg` gives
  // `Result::map(VariantAccess::newtype_variant::<u8>(__variant), Msg::Data)`, with the `_brelk`
  // paths in front.
  return Fragment::expression(
      quote("_brelk::__private229::Result::map(#func(__variant), #variant)", std::move(b)));
}

VariantWrapper wrap_deserialize_variant_with(const Parameters& params,
                                             const ast::Variant& variant,
                                             const syntax::QPath& deserialize_with) {
  // `(A, B)`, `(A)` or `()`: what the user function returns for the fields.
  TokenStream tys;
  // Commas go between types and not after the last. With one field the group is `(A)`, which Rust
  // reads as plain `A` and not as a one-element tuple.
  for (std::size_t i = 0; i < variant.fields.size(); ++i) {
    if (i > 0) tys.punct(',');
    syntax::to_tokens(*variant.fields[i].ty, tys);
  }
  TokenStream field_tys;
  field_tys.group(syntax::Delimiter::Parenthesis, tys);

  DeserializeWithWrapper wrapper = wrap_deserialize_with(params, field_tys, deserialize_with);
  VariantWrapper out;
  out.wrapper = std::move(wrapper.wrapper);
  out.wrapper_ty = std::move(wrapper.wrapper_ty);
  // `true` makes the closure take the wrapper. The internally tagged reader passes `false`,
  // because it calls the user function directly and maps its bare result.
  out.unwrap_fn = unwrap_to_variant_closure(params, variant, true);
  return out;
}

}  // namespace brelk::de::enum_externally
