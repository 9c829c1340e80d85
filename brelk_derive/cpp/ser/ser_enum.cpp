// Serialize bodies of enums: one match arm per variant, written in the
// container's representation (external, internal, adjacent tag, untagged).
#include <string>
#include <utility>

#include "bound.h"
#include "lib.h"
#include "ser/internal.h"
#include "syntax/quote.h"
#include "syntax/vec.h"

namespace brelk::ser {

using syntax::Bindings;
using syntax::quote;
using syntax::quote_spanned;
using syntax::SpanId;
using syntax::TokenStream;

namespace {

// The names this file's templates bind, interned once per process (a name
// made from a string literal is hashed and looked up again at every `set`).
struct SerEnumBindingNames {
  // Each member's text must match a `#name` placeholder in the templates below, so renaming one
  // side means renaming the other. `private_` carries an underscore because `private` is a C++
  // keyword; its text, and so its placeholder, is plain `private`.
  syntax::Text arms{"arms"}, binding{"binding"}, bindings{"bindings"}, content{"content"},
      enum_ident{"enum_ident"}, field_expr{"field_expr"}, field_tys{"field_tys"},
      fields{"fields"}, func{"func"}, inner{"inner"}, len{"len"}, let_mut{"let_mut"},
      members{"members"}, message{"message"}, name{"name"}, path{"path"}, private_{"private"},
      rest{"rest"}, self_var{"self_var"}, stmts{"stmts"}, tag{"tag"}, tag_value{"tag_value"},
      this_type{"this_type"}, this_value{"this_value"}, ty_generics{"ty_generics"},
      type_name{"type_name"}, variant_ident{"variant_ident"}, variant_index{"variant_index"},
      variant_name{"variant_name"}, where_clause{"where_clause"}, wrapper{"wrapper"},
      wrapper_generics{"wrapper_generics"}, wrapper_impl_generics{"wrapper_impl_generics"},
      wrapper_ty_generics{"wrapper_ty_generics"};
};

// The table is a function-local static, so it is built on the first call, with thread-safe
// initialization, and later calls only return the reference. Since the function is noexcept, an
// exception while building the names would terminate the process.
const SerEnumBindingNames& ser_enum_names() noexcept {
  static const SerEnumBindingNames names;
  return names;
}

}  // namespace

namespace {

TokenStream str_tokens(std::string_view value) {
  TokenStream out;
  out.push(cached_str_literal(value));
  return out;
}

TokenStream private_ident() { return ident_tokens(Private::ident()); }

// The expression serializing a newtype variant's field: the binding, or the
// `serialize_with` wrapper around it.
TokenStream newtype_field_expr(const Parameters& params, const ast::Field& field) {
  // The starting expression is the name that the newtype pattern in serialize_variant binds as
  // `__field0`. tuple_binding(0) and that literal pattern have to stay in agreement, or the
  // generated arm would refer to an unbound variable.
  TokenStream expr = tuple_binding(0);
  if (const syntax::QPath* with = field.attrs.serialize_with()) {
    expr = wrap_serialize_field_with(params, *field.ty, *with, expr);
  }
  return expr;
}

// Binds what both wrapper structs (the adjacently tagged content and the
// struct variant's fields) declare and use: their generics, the enum's
// where clause, type generics and type.
void bind_wrapper_generics(Bindings& b, const Parameters& params,
                           const syntax::Generics& wrapper_generics) {
  // The same declaration tokens head both the wrapper struct and its impl, so they are bound
  // twice: passed as they are the first time and moved the second. Swapping those two calls would
  // bind moved-from tokens to the struct header. The where clause, type generics and type come
  // from the enum itself, not from the wrapper.
  TokenStream wrapper_decl_generics, wrapper_ty_generics;
  syntax::impl_generics_to_tokens(wrapper_generics, wrapper_decl_generics);
  syntax::type_generics_to_tokens(wrapper_generics, wrapper_ty_generics);
  b.set(ser_enum_names().wrapper_generics, wrapper_decl_generics)
      .set(ser_enum_names().wrapper_impl_generics, std::move(wrapper_decl_generics))
      .set(ser_enum_names().wrapper_ty_generics, std::move(wrapper_ty_generics))
      .set(ser_enum_names().where_clause, params.where_clause())
      .set(ser_enum_names().ty_generics, params.ty_generics())
      .set(ser_enum_names().this_type, syntax::tokens_of(params.this_type));
}

// Placeholders every representation needs for one variant.
struct VariantNames {
  TokenStream type_name;     // the enum's serialize name
  TokenStream variant_index; // `3u32`
  TokenStream variant_name;  // the variant's serialize name
};

VariantNames variant_names(const ast::Variant& variant, std::uint32_t index,
                           const attr::Container& cattrs) {
  // Both names are the serialize names from the attributes, not the Rust identifiers. The index is
  // written with an explicit `u32` suffix, so its type does not depend on inference in the
  // generated code.
  VariantNames n;
  n.type_name = name_literal(cattrs.name().serialize_name());
  n.variant_index.push(syntax::int_literal(index, "u32"));
  n.variant_name = name_literal(variant.attrs.name().serialize_name());
  return n;
}

// Builds the body for the external representation, where the variant's name and index go to the
// serializer in the same call that opens or writes the data. Unit and newtype variants, and those
// with `serialize_with`, need a single call expression; tuple and struct variants are handed on to
// the shared builders with an ExternalVariant context.
Fragment serialize_externally_tagged_variant(const Parameters& params,
                                             const ast::Variant& variant, std::uint32_t index,
                                             const attr::Container& cattrs) {
  VariantNames n = variant_names(variant, index, cattrs);
  Bindings b;
  // The tokens are passed without std::move because the Tuple and Struct cases below read them
  // from `n` again.
  b.set(ser_enum_names().type_name, n.type_name)
      .set(ser_enum_names().variant_index, n.variant_index)
      .set(ser_enum_names().variant_name, n.variant_name);

  // A variant-level `serialize_with` is tested before the shape, so a variant of any shape is
  // written as a newtype variant whose single value is the wrapper.
  if (const syntax::QPath* with = variant.attrs.serialize_with()) {
    b.set(ser_enum_names().wrapper, wrap_serialize_variant_with(params, *with, variant));
    return Fragment::expression(
        quote("_brelk::Serializer::serialize_newtype_variant( "
              "    __serializer, #type_name, #variant_index, #variant_name, #wrapper,)",
              std::move(b)));
  }
  // The shape used for writing comes from effective_style, while serialize_variant builds the
  // match pattern from variant.style. Keep the two apart when changing either: one decides the
  // output form, the other which names are bound.
  switch (effective_style(variant)) {
    case ast::Shape::Unit:
      return Fragment::expression(
          quote("_brelk::Serializer::serialize_unit_variant( "
                "    __serializer, #type_name, #variant_index, #variant_name,)",
                std::move(b)));
    case ast::Shape::Newtype: {
      const ast::Field& field = variant.fields[0];
      // The called path carries the field's span, so a compiler error about the field's type, such
      // as an unimplemented Serialize, points at the field rather than at the derive.
      b.set(ser_enum_names().func,
            fixed_quote_spanned(field_span(field),
                                      "_brelk::Serializer::serialize_newtype_variant"))
          .set(ser_enum_names().field_expr, newtype_field_expr(params, field));
      return Fragment::expression(
          quote("#func(__serializer, #type_name, #variant_index, #variant_name, #field_expr,)",
                std::move(b)));
    }
    case ast::Shape::Tuple: {
      TupleVariantKind kind;
      kind.kind = TupleVariantKind::ExternalVariant;
      kind.type_name = n.type_name;
      kind.variant_index = n.variant_index;
      kind.variant_name = n.variant_name;
      return serialize_tuple_variant(kind, params, variant.fields);
    }
    case ast::Shape::Struct: {
      // This context gets no type name, because serialize_struct_variant takes it as a separate
      // argument: here the container's serialize name.
      StructVariantKind kind;
      kind.kind = StructVariantKind::ExternalVariant;
      kind.variant_index = n.variant_index;
      kind.variant_name = n.variant_name;
      return serialize_struct_variant(kind, params, variant.fields,
                                      cattrs.name().serialize_name().value);
    }
  }
  syntax::unreachable("unknown variant shape");
}

// Builds the body for the internal representation, where the tag is one more entry next to the
// variant's own fields. The index is taken only to fill VariantNames; no template here uses it.
// Besides the serialize names, the templates receive the Rust names of the enum and the variant as
// string literals.
Fragment serialize_internally_tagged_variant(const Parameters& params,
                                             const ast::Variant& variant, std::uint32_t index,
                                             const attr::Container& cattrs,
                                             const std::string& tag) {
  VariantNames n = variant_names(variant, index, cattrs);
  Bindings b;
  b.set(ser_enum_names().type_name, n.type_name)
      .set(ser_enum_names().variant_name, n.variant_name)
      .set(ser_enum_names().enum_ident, str_tokens(params.type_name()))
      .set(ser_enum_names().variant_ident, str_tokens(variant.ident.text))
      .set(ser_enum_names().tag, str_tokens(tag));

  if (const syntax::QPath* with = variant.attrs.serialize_with()) {
    b.set(ser_enum_names().wrapper, wrap_serialize_variant_with(params, *with, variant));
    return Fragment::expression(
        quote("_brelk::__private229::ser::serialize_tagged_newtype( "
              "    __serializer, #enum_ident, #variant_ident, #tag, #variant_name, #wrapper,)",
              std::move(b)));
  }
  switch (effective_style(variant)) {
    case ast::Shape::Unit:
      // The declared length is 1 because the tag is the only entry a unit variant writes.
      return Fragment::block(quote(
          "let mut __struct = _brelk::Serializer::serialize_struct(__serializer, #type_name, 1)?; "
          "_brelk::ser::SerializeStruct::serialize_field(&mut __struct, #tag, #variant_name)?; "
          "_brelk::ser::SerializeStruct::end(__struct)",
          std::move(b)));
    case ast::Shape::Newtype: {
      const ast::Field& field = variant.fields[0];
      // This path contains a placeholder, so it needs a small set of bindings of its own; the
      // spanned paths in the other representations are fixed text and go through
      // fixed_quote_spanned.
      Bindings fb;
      fb.set(ser_enum_names().private_, private_ident());
      b.set(ser_enum_names().func, quote_spanned(field_span(field),
                                  "_brelk::#private::ser::serialize_tagged_newtype", fb))
          .set(ser_enum_names().field_expr, newtype_field_expr(params, field));
      return Fragment::expression(quote(
          "#func(__serializer, #enum_ident, #variant_ident, #tag, #variant_name, #field_expr,)",
          std::move(b)));
    }
    case ast::Shape::Struct: {
      StructVariantKind kind;
      kind.kind = StructVariantKind::InternalVariant;
      kind.tag = str_tokens(tag);
      kind.variant_name = n.variant_name;
      return serialize_struct_variant(kind, params, variant.fields,
                                      cattrs.name().serialize_name().value);
    }
    // Tuple variants leave the switch and reach the unreachable call: a sequence has no key under
    // which a tag could be stored. The code relies on such enums having been rejected before
    // generation, so arriving here means a broken precondition, not a user error to report.
    case ast::Shape::Tuple:
      break;
  }
  syntax::unreachable("checked in brelk_derive_internals");
}

// Writes only the data, with no variant name or index. It serves wholly untagged enums and also
// single variants marked untagged inside a tagged enum. `cattrs` is needed only for the struct
// name in the Struct case.
Fragment serialize_untagged_variant(const Parameters& params, const ast::Variant& variant,
                                    const attr::Container& cattrs) {
  Bindings b;
  if (const syntax::QPath* with = variant.attrs.serialize_with()) {
    b.set(ser_enum_names().wrapper, wrap_serialize_variant_with(params, *with, variant));
    return Fragment::expression(
        quote("_brelk::Serialize::serialize(#wrapper, __serializer)", std::move(b)));
  }
  switch (effective_style(variant)) {
    case ast::Shape::Unit:
      return Fragment::expression(
          fixed_quote("_brelk::Serializer::serialize_unit(__serializer)"));
    case ast::Shape::Newtype: {
      const ast::Field& field = variant.fields[0];
      b.set(ser_enum_names().func,
            fixed_quote_spanned(field_span(field), "_brelk::Serialize::serialize"))
          .set(ser_enum_names().field_expr, newtype_field_expr(params, field));
      return Fragment::expression(quote("#func(#field_expr, __serializer)", std::move(b)));
    }
    case ast::Shape::Tuple:
      // A default-constructed context stands for the untagged form, here and in the Struct case.
      // The adjacently tagged code relies on the same defaults, so changing the default kind would
      // change both representations.
      return serialize_tuple_variant(TupleVariantKind{}, params, variant.fields);
    case ast::Shape::Struct:
      return serialize_struct_variant(StructVariantKind{}, params, variant.fields,
                                      cattrs.name().serialize_name().value);
  }
  syntax::unreachable("unknown variant shape");
}

// Builds the body for the adjacent representation: a struct with the tag first and the data under
// a second key. Unit and newtype variants without `serialize_with` are written directly. The
// others need their data as one serializable value, so the generated code declares a local struct
// `__AdjacentlyTagged` that borrows the fields and whose Serialize impl contains the inner body.
Fragment serialize_adjacently_tagged_variant(const Parameters& params,
                                             const ast::Variant& variant, std::uint32_t index,
                                             const attr::Container& cattrs,
                                             const std::string& tag, const std::string& content) {
  VariantNames n = variant_names(variant, index, cattrs);
  Bindings tv;
  tv.set(ser_enum_names().type_name, n.type_name)
      .set(ser_enum_names().variant_index, n.variant_index)
      .set(ser_enum_names().variant_name, n.variant_name);
  // The tag's value is a reference to a small struct holding the enum name, variant index and
  // variant name, whereas the internal representation writes just the variant name literal.
  TokenStream tag_value = quote(
      "&_brelk::__private229::ser::AdjacentlyTaggedEnumVariant { "
      "  enum_name: #type_name, "
      "  variant_index: #variant_index, "
      "  variant_name: #variant_name, "
      "}",
      tv);

  Bindings b;
  b.set(ser_enum_names().type_name, n.type_name)
      .set(ser_enum_names().tag, str_tokens(tag))
      .set(ser_enum_names().content, str_tokens(content))
      .set(ser_enum_names().tag_value, tag_value);

  const syntax::QPath* with = variant.attrs.serialize_with();
  ast::Shape style = effective_style(variant);
  // With `serialize_with` both shortcuts are skipped, even for unit and newtype variants, and the
  // wrapper struct is generated. The lengths follow the entries written: 1 for the tag alone, 2
  // for tag and content.
  if (!with) {
    if (style == ast::Shape::Unit) {
      return Fragment::block(quote(
          "let mut __struct = _brelk::Serializer::serialize_struct(__serializer, #type_name, 1)?; "
          "_brelk::ser::SerializeStruct::serialize_field(&mut __struct, #tag, #tag_value)?; "
          "_brelk::ser::SerializeStruct::end(__struct)",
          std::move(b)));
    }
    if (style == ast::Shape::Newtype) {
      const ast::Field& field = variant.fields[0];
      b.set(ser_enum_names().func,
            fixed_quote_spanned(field_span(field),
                                      "_brelk::ser::SerializeStruct::serialize_field"))
          .set(ser_enum_names().field_expr, newtype_field_expr(params, field));
      return Fragment::block(quote(
          "let mut __struct = _brelk::Serializer::serialize_struct(__serializer, #type_name, 2)?; "
          "_brelk::ser::SerializeStruct::serialize_field(&mut __struct, #tag, #tag_value)?; "
          "#func(&mut __struct, #content, #field_expr)?; "
          "_brelk::ser::SerializeStruct::end(__struct)",
          std::move(b)));
    }
  }

  // The empty expression is only an initial value; each branch below replaces it or ends in
  // unreachable. Whatever is chosen becomes the body of `__AdjacentlyTagged::serialize`, so its
  // `__serializer` is that method's parameter and not the one of the enclosing function.
  Fragment inner = Fragment::expression({});
  if (with) {
    Bindings wb;
    wb.set(ser_enum_names().wrapper, wrap_serialize_variant_with(params, *with, variant));
    inner = Fragment::expression(quote("_brelk::Serialize::serialize(#wrapper, __serializer)", wb));
  } else if (style == ast::Shape::Tuple) {
    inner = serialize_tuple_variant(TupleVariantKind{}, params, variant.fields);
  } else if (style == ast::Shape::Struct) {
    // The content struct is named after the variant, unlike the other representations, which pass
    // the container's name. The outer struct already carries the enum's name.
    inner = serialize_struct_variant(StructVariantKind{}, params, variant.fields,
                                     variant.attrs.name().serialize_name().value);
  } else {
    syntax::unreachable("adjacently tagged variant without content");
  }

  // These names follow variant.style because they have to be the ones the match pattern bound. The
  // template uses them twice: to fill `data` from the arm's variables, and to unpack `data` under
  // the same names inside the impl, so that the inner body can use them unchanged.
  Vec<TokenStream> bindings;
  switch (variant.style) {
    case ast::Shape::Struct:
      for (const ast::Field& field : variant.fields) bindings.push_back(field.member.tokens());
      break;
    case ast::Shape::Tuple:
      for (std::size_t i = 0; i < variant.fields.size(); ++i) bindings.push_back(tuple_binding(i));
      break;
    case ast::Shape::Newtype:
      bindings.push_back(tuple_binding(0));
      break;
    case ast::Shape::Unit:
      // A unit variant gets this far only with `serialize_with`, and then `data` is the empty
      // tuple.
      if (!with) syntax::unreachable("a unit variant has no bindings");
      break;
  }

  // The lifetime `'__a` is added only if there is something to borrow. Rust rejects a struct with
  // an unused lifetime parameter, which is what `data: ()` would leave behind.
  syntax::Generics wrapper_generics = bindings.empty()
                                          ? params.generics
                                          : bound::with_lifetime_bound(params.generics, "'__a");
  Vec<TokenStream> field_tys;
  // All fields are listed, including skipped ones, so that the types line up position by position
  // with the bindings in the `data` tuple.
  for (const ast::Field& field : variant.fields) field_tys.push_back(syntax::tokens_of(*field.ty));

  bind_wrapper_generics(b, params, wrapper_generics);
  b.set(ser_enum_names().inner, Stmts(std::move(inner)))
      .set_list(ser_enum_names().field_tys, std::move(field_tys))
      .set_list(ser_enum_names().bindings, std::move(bindings));
  // The comma sits inside the repetition, so one field of type A gives `(&'__a A,)`, a one-element
  // tuple and not a parenthesized type; two fields give `(&'__a A, &'__a B,)`. `phantom` names the
  // enum's full type so that generic parameters not used by this variant's fields still count as
  // used. Unpacking `self.data` through `&self` works because it holds only shared references,
  // which are Copy. Unused variables are allowed because all fields are unpacked, even those the
  // inner body skips.
  return Fragment::block(quote(
      "#[doc(hidden)] "
      "struct __AdjacentlyTagged #wrapper_generics #where_clause { "
      "  data: (#(&'__a #field_tys,)*), "
      "  phantom: _brelk::__private229::PhantomData<#this_type #ty_generics>, "
      "} "
      "#[automatically_derived] "
      "impl #wrapper_impl_generics _brelk::Serialize for __AdjacentlyTagged #wrapper_ty_generics "
      "    #where_clause { "
      "  fn serialize<__S>(&self, __serializer: __S) "
      "      -> _brelk::__private229::Result<__S::Ok, __S::Error> "
      "  where "
      "    __S: _brelk::Serializer, "
      "  { "
      "    #[allow(unused_variables)] "
      "    let (#(#bindings,)*) = self.data; "
      "    #inner "
      "  } "
      "} "
      "let mut __struct = _brelk::Serializer::serialize_struct(__serializer, #type_name, 2)?; "
      "_brelk::ser::SerializeStruct::serialize_field(&mut __struct, #tag, #tag_value)?; "
      "_brelk::ser::SerializeStruct::serialize_field(&mut __struct, #content, "
      "    &__AdjacentlyTagged { "
      "      data: (#(#bindings,)*), "
      "      phantom: _brelk::__private229::PhantomData::<#this_type #ty_generics>, "
      "    })?; "
      "_brelk::ser::SerializeStruct::end(__struct)",
      std::move(b)));
}

// `0 + 1 + if path(binding) { 0 } else { 1 } ...` over the fields that are
// not skipped.
TokenStream variant_len(const Vec<ast::Field>& fields, bool tuple) {
  // The leading `0` keeps the expression valid when nothing is counted. For three tuple fields,
  // the first plain, the second skipped and the third with `skip_serializing_if = "p"`, the result
  // is `0 + 1 + if p(b) { 0 } else { 1 }`, where b is tuple_binding(2): skipped fields add no term
  // but still take up a position. The condition is evaluated when the generated code runs, so the
  // length matches the value being serialized.
  TokenStream len;
  len.literal("0");
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const ast::Field& field = fields[i];
    if (field.attrs.skip_serializing()) continue;
    len.punct('+');
    const syntax::QPath* skip_if = field.attrs.skip_serializing_if();
    if (!skip_if) {
      len.literal("1");
      continue;
    }
    Bindings b;
    b.set(ser_enum_names().path, syntax::tokens_of(*skip_if))
        .set(ser_enum_names().binding, tuple ? tuple_binding(i) : field.member.tokens());
    len.append(quote("if #path(#binding) { 0 } else { 1 }", b));
  }
  return len;
}

}  // namespace

// A count equal to kMaxCount is still accepted. The error is returned rather than thrown;
// serialize_enum turns it into a GenerationError.
Opt<syntax::Error> variant_count_error(std::uint64_t count) {
  if (count <= kMaxCount) return nullopt;
  return syntax::Error(syntax::kCallSite, syntax::kCallSite,
                       "assertion failed: variants.len() as u64 <= u64::from(u32::MAX)");
}

// Entry point for enum bodies: it checks the variant count, collects one arm per variant from
// serialize_variant, and wraps them in a match on the enum value.
Fragment serialize_enum(const Parameters& params, const Vec<ast::Variant>& variants,
                        const attr::Container& cattrs) {
  // This check has to precede the loop, which narrows the position to 32 bits; with too many
  // variants, indices would wrap and repeat.
  if (auto error = variant_count_error(variants.size())) throw GenerationError{std::move(*error)};

  Vec<TokenStream> arms;
  // The index is the declaration position, and skipped variants use one up too. With variants A, B
  // and C where B is skipped, C still gets 2, so skipping a variant does not renumber those after
  // it.
  for (std::size_t i = 0; i < variants.size(); ++i) {
    arms.push_back(serialize_variant(params, variants[i], static_cast<std::uint32_t>(i), cattrs));
  }
  // Rust demands a catch-all arm when matching a non-exhaustive enum from another crate. It
  // matches everything, so it has to stay the last arm; at run time it returns an error instead of
  // output.
  if (params.is_remote && cattrs.non_exhaustive()) {
    arms.push_back(fixed_quote(
        "ref unrecognized => _brelk::__private229::Err(_brelk::ser::Error::custom( "
        "    _brelk::__private229::ser::CannotSerializeVariant(unrecognized))),"));
  }
  Bindings b;
  b.set(ser_enum_names().self_var, ident_tokens(params.value_ident))
      .set_list(ser_enum_names().arms, std::move(arms));
  // The match is on the dereferenced place, and the arms bind with `ref`, so nothing is moved out
  // of the value. For an enum without variants this gives a match with no arms, which Rust accepts
  // on the empty enum itself but not on a reference to it.
  return Fragment::expression(quote("match *#self_var { #(#arms)* }", std::move(b)));
}

// Produces one complete arm in two steps: a pattern that borrows the variant's fields under fixed
// names, then a body from the function for the chosen representation. The bodies refer to those
// names, so pattern and body builders must agree on tuple_binding(i) for positions and
// field.member for named fields.
TokenStream serialize_variant(const Parameters& params, const ast::Variant& variant,
                              std::uint32_t variant_index, const attr::Container& cattrs) {
  Bindings b;
  b.set(ser_enum_names().this_value, syntax::tokens_of(params.this_value))
      .set(ser_enum_names().variant_ident, ident_tokens(variant.ident));

  // A skipped variant still needs an arm, since the generated match must be exhaustive. The arm
  // ignores the fields and returns an error at run time, for example `the enum variant
  // Shape::Hidden cannot be serialized` for a type named Shape. This return comes before any field
  // is bound or any body is built.
  if (variant.attrs.skip_serializing()) {
    TokenStream rest;
    switch (variant.style) {
      case ast::Shape::Unit:
        break;
      case ast::Shape::Newtype:
      case ast::Shape::Tuple:
        rest = fixed_quote("(..)");
        break;
      case ast::Shape::Struct:
        rest = fixed_quote("{ .. }");
        break;
    }
    std::string message = "the enum variant " + params.type_name() +
                          "::" + variant.ident.text + " cannot be serialized";
    b.set(ser_enum_names().rest, std::move(rest))
        .set(ser_enum_names().message, str_tokens(message));
    return quote(
        "#this_value::#variant_ident #rest => _brelk::__private229::Err( "
        "    _brelk::ser::Error::custom(#message)),",
        std::move(b));
  }

  TokenStream pattern;
  // Every field is bound, skipped ones included, so positions in the pattern equal positions in
  // variant.fields. `ref` borrows the fields, and the bodies and wrapper structs depend on the
  // bindings being references.
  switch (variant.style) {
    case ast::Shape::Unit:
      pattern = quote("#this_value::#variant_ident", b);
      break;
    case ast::Shape::Newtype:
      pattern = quote("#this_value::#variant_ident(ref __field0)", b);
      break;
    case ast::Shape::Tuple: {
      Vec<TokenStream> fields;
      for (std::size_t i = 0; i < variant.fields.size(); ++i) fields.push_back(tuple_binding(i));
      b.set_list(ser_enum_names().fields, std::move(fields));
      pattern = quote("#this_value::#variant_ident(#(ref #fields),*)", b);
      break;
    }
    case ast::Shape::Struct: {
      Vec<TokenStream> members;
      for (const ast::Field& field : variant.fields) members.push_back(field.member.tokens());
      b.set_list(ser_enum_names().members, std::move(members));
      pattern = quote("#this_value::#variant_ident { #(ref #members),* }", b);
      break;
    }
  }

  Fragment body = Fragment::expression({});
  const attr::TagType& tag = cattrs.tag();
  // The variant's own untagged attribute wins over the container's tag, so it has to be tested
  // before tag.kind.
  if (variant.attrs.untagged()) {
    body = serialize_untagged_variant(params, variant, cattrs);
  } else {
    switch (tag.kind) {
      case attr::TagType::Externally:
        body = serialize_externally_tagged_variant(params, variant, variant_index, cattrs);
        break;
      case attr::TagType::Internally:
        body = serialize_internally_tagged_variant(params, variant, variant_index, cattrs, tag.tag);
        break;
      case attr::TagType::Adjacently:
        body = serialize_adjacently_tagged_variant(params, variant, variant_index, cattrs, tag.tag,
                                                   tag.content);
        break;
      case attr::TagType::Untagged:
        body = serialize_untagged_variant(params, variant, cattrs);
        break;
    }
  }

  TokenStream arm = std::move(pattern);
  // The `true` joins `=` to the following `>`, so that the two are read as the single token `=>`.
  arm.punct('=', true);
  arm.punct('>');
  append_match(body, arm);
  return arm;
}

// Shared by the representations that write tuple data. Only the external kind reads the names and
// index from the context; any other kind is written as a plain tuple.
Fragment serialize_tuple_variant(const TupleVariantKind& context, const Parameters& params,
                                 const Vec<ast::Field>& fields) {
  bool external = context.kind == TupleVariantKind::ExternalVariant;
  // The trait chosen here has to match the template below: the statements call its methods on the
  // `__brelk_state` that the template opens and ends.
  Vec<TokenStream> stmts = serialize_tuple_struct_visitor(
      fields, params, true,
      external ? TupleTrait::SerializeTupleVariant : TupleTrait::SerializeTuple);

  Bindings b;
  // `mut` is emitted only if some field is actually written. Otherwise the state goes straight
  // from opening to `end`, and the compiler would warn about an unneeded `mut`.
  b.set(ser_enum_names().let_mut, mut_if(any_serialized_field(fields)))
      .set(ser_enum_names().len, variant_len(fields, true))
      .set_list(ser_enum_names().stmts, std::move(stmts));
  if (external) {
    b.set(ser_enum_names().type_name, context.type_name)
        .set(ser_enum_names().variant_index, context.variant_index)
        .set(ser_enum_names().variant_name, context.variant_name);
    return Fragment::block(quote(
        "let #let_mut __brelk_state = _brelk::Serializer::serialize_tuple_variant( "
        "    __serializer, #type_name, #variant_index, #variant_name, #len)?; "
        "#(#stmts)* "
        "_brelk::ser::SerializeTupleVariant::end(__brelk_state)",
        std::move(b)));
  }
  return Fragment::block(quote(
      "let #let_mut __brelk_state = _brelk::Serializer::serialize_tuple(__serializer, #len)?; "
      "#(#stmts)* "
      "_brelk::ser::SerializeTuple::end(__brelk_state)",
      std::move(b)));
}

// Shared by all representations for struct data. `name` is what the serializer gets as the struct
// or enum name, and the callers choose it: the variant's name for adjacently tagged content, the
// container's in the other cases.
Fragment serialize_struct_variant(const StructVariantKind& context, const Parameters& params,
                                  const Vec<ast::Field>& fields, const std::string& name) {
  // One flattened field is enough to switch the whole variant to a map, because the number of
  // entries it contributes is unknown when this code is generated.
  for (const ast::Field& field : fields) {
    if (field.attrs.flatten()) {
      return serialize_struct_variant_with_flatten(context, params, fields, name);
    }
  }
  bool external = context.kind == StructVariantKind::ExternalVariant;
  Vec<TokenStream> stmts = serialize_struct_visitor(
      fields, params, true,
      external ? StructTrait::SerializeStructVariant : StructTrait::SerializeStruct);

  Bindings b;
  // All placeholders are bound whatever the kind, although a context fills only those its own
  // template uses. A template that starts using another placeholder therefore also needs the
  // callers to set that context field.
  b.set(ser_enum_names().let_mut, mut_if(any_serialized_field(fields)))
      .set(ser_enum_names().len, variant_len(fields, false))
      .set(ser_enum_names().name, str_tokens(name))
      .set(ser_enum_names().variant_index, context.variant_index)
      .set(ser_enum_names().variant_name, context.variant_name)
      .set(ser_enum_names().tag, context.tag)
      .set_list(ser_enum_names().stmts, std::move(stmts));
  switch (context.kind) {
    case StructVariantKind::ExternalVariant:
      return Fragment::block(quote(
          "let #let_mut __brelk_state = _brelk::Serializer::serialize_struct_variant( "
          "    __serializer, #name, #variant_index, #variant_name, #len,)?; "
          "#(#stmts)* "
          "_brelk::ser::SerializeStructVariant::end(__brelk_state)",
          std::move(b)));
    case StructVariantKind::InternalVariant:
      // The state is always `mut` here, because the tag is written even if all fields are skipped.
      // The tag goes before the field statements and so comes first in the output, and it adds one
      // to the length: two plain fields give `0 + 1 + 1 + 1`, that is 3.
      return Fragment::block(quote(
          "let mut __brelk_state = _brelk::Serializer::serialize_struct( "
          "    __serializer, #name, #len + 1,)?; "
          "_brelk::ser::SerializeStruct::serialize_field( "
          "    &mut __brelk_state, #tag, #variant_name,)?; "
          "#(#stmts)* "
          "_brelk::ser::SerializeStruct::end(__brelk_state)",
          std::move(b)));
    case StructVariantKind::UntaggedVariant:
      break;
  }
  return Fragment::block(quote(
      "let #let_mut __brelk_state = _brelk::Serializer::serialize_struct( "
      "    __serializer, #name, #len,)?; "
      "#(#stmts)* "
      "_brelk::ser::SerializeStruct::end(__brelk_state)",
      std::move(b)));
}

// Called when at least one field is flattened. All three kinds write a map opened with length
// `None`, since the number of entries is known only once the flattened values are serialized. The
// internal and untagged kinds write it directly; the external kind has to wrap it first.
Fragment serialize_struct_variant_with_flatten(const StructVariantKind& context,
                                               const Parameters& params,
                                               const Vec<ast::Field>& fields,
                                               const std::string& name) {
  Vec<TokenStream> stmts =
      serialize_struct_visitor(fields, params, true, StructTrait::SerializeMap);
  Bindings b;
  b.set(ser_enum_names().let_mut, mut_if(any_serialized_field(fields)))
      .set(ser_enum_names().name, str_tokens(name))
      .set(ser_enum_names().variant_index, context.variant_index)
      .set(ser_enum_names().variant_name, context.variant_name)
      .set(ser_enum_names().tag, context.tag)
      .set_list(ser_enum_names().stmts, std::move(stmts));
  switch (context.kind) {
    case StructVariantKind::InternalVariant:
      // As in the struct form, the tag entry is written first, and the state is `mut` regardless
      // of the fields.
      return Fragment::block(quote(
          "let mut __brelk_state = _brelk::Serializer::serialize_map( "
          "    __serializer, _brelk::__private229::None)?; "
          "_brelk::ser::SerializeMap::serialize_entry( "
          "    &mut __brelk_state, #tag, #variant_name,)?; "
          "#(#stmts)* "
          "_brelk::ser::SerializeMap::end(__brelk_state)",
          std::move(b)));
    case StructVariantKind::UntaggedVariant:
      return Fragment::block(quote(
          "let #let_mut __brelk_state = _brelk::Serializer::serialize_map( "
          "    __serializer, _brelk::__private229::None)?; "
          "#(#stmts)* "
          "_brelk::ser::SerializeMap::end(__brelk_state)",
          std::move(b)));
    // The external form passes the variant's data as one value to serialize_newtype_variant, so
    // the map needs a type with its own Serialize impl. The code below the switch generates the
    // local struct `__EnumFlatten` for that.
    case StructVariantKind::ExternalVariant:
      break;
  }

  Vec<TokenStream> members, field_tys;
  for (const ast::Field& field : fields) {
    members.push_back(field.member.tokens());
    field_tys.push_back(syntax::tokens_of(*field.ty));
  }
  // The lifetime can be added unconditionally, unlike in the adjacently tagged case: a flattened
  // field exists, so `data` holds at least one reference.
  syntax::Generics wrapper_generics = bound::with_lifetime_bound(params.generics, "'__a");
  bind_wrapper_generics(b, params, wrapper_generics);
  b.set_list(ser_enum_names().members, std::move(members))
      .set_list(ser_enum_names().field_tys, std::move(field_tys));
  // The field statements run inside the impl, not in the match arm. Unpacking `self.data` under
  // the original member names lets them work there unchanged, and the `__serializer` they write to
  // is the one handed to the wrapper. The final call in the arm passes the enum and variant names
  // and the index, with a wrapper built from the arm's borrowed fields as the value.
  return Fragment::block(quote(
      "#[doc(hidden)] "
      "struct __EnumFlatten #wrapper_generics #where_clause { "
      "  data: (#(&'__a #field_tys,)*), "
      "  phantom: _brelk::__private229::PhantomData<#this_type #ty_generics>, "
      "} "
      "#[automatically_derived] "
      "impl #wrapper_impl_generics _brelk::Serialize for __EnumFlatten #wrapper_ty_generics "
      "    #where_clause { "
      "  fn serialize<__S>(&self, __serializer: __S) "
      "      -> _brelk::__private229::Result<__S::Ok, __S::Error> "
      "  where "
      "    __S: _brelk::Serializer, "
      "  { "
      "    let (#(#members,)*) = self.data; "
      "    let #let_mut __brelk_state = _brelk::Serializer::serialize_map( "
      "        __serializer, _brelk::__private229::None)?; "
      "    #(#stmts)* "
      "    _brelk::ser::SerializeMap::end(__brelk_state) "
      "  } "
      "} "
      "_brelk::Serializer::serialize_newtype_variant( "
      "    __serializer, #name, #variant_index, #variant_name, "
      "    &__EnumFlatten { "
      "      data: (#(#members,)*), "
      "      phantom: _brelk::__private229::PhantomData::<#this_type #ty_generics>, "
      "    })",
      std::move(b)));
}

}  // namespace brelk::ser
