// The Serialize driver's generation steps: parameters, bounds, field access,
// the `serialize_with` wrapper, the body dispatcher and the implementation.
#include <string>
#include <utility>

#include "bound.h"
#include "deprecated.h"
#include "dummy.h"
#include "lib.h"
#include "pretend.h"
#include "ser/internal.h"
#include "syntax/quote.h"
#include "syntax/vec.h"
#include "this.h"

namespace brelk::ser {

using syntax::Bindings;
using syntax::quote;
using syntax::quote_spanned;
using syntax::SpanId;
using syntax::TokenStream;

namespace {

// The names this file's templates bind, interned once per process (a name
// made from a string literal is hashed and looked up again at every `set`).
struct SerCommonBindingNames {
  // The strings must match the `#name` holes of the templates below. A template may only use a
  // hole that its own `Bindings` has set.
  syntax::Text allow_deprecated{"allow_deprecated"}, field_exprs{"field_exprs"},
      field_tys{"field_tys"}, getter{"getter"}, ident{"ident"}, impl_generics{"impl_generics"},
      inner{"inner"}, member{"member"}, path{"path"}, remote{"remote"}, self_var{"self_var"},
      target{"target"}, this_type{"this_type"}, ty{"ty"}, ty_generics{"ty_generics"}, vis{"vis"},
      where_clause{"where_clause"}, wrapper_impl_generics{"wrapper_impl_generics"},
      wrapper_serialize{"wrapper_serialize"}, wrapper_ty_generics{"wrapper_ty_generics"};
};

// Built on the first call and shared from then on, with the thread-safe initialisation C++ gives
// local statics.
const SerCommonBindingNames& ser_common_names() noexcept {
  static const SerCommonBindingNames names;
  return names;
}

}  // namespace

TokenStream ident_tokens(const syntax::Ident& ident) {
  TokenStream out;
  syntax::to_tokens(ident, out);
  return out;
}

TokenStream name_literal(const internals::Name& name) {
  TokenStream out;
  out.push(cached_str_literal(name.value, name.span));
  return out;
}

TokenStream tuple_binding(std::size_t index) {
  // The first names interned once per process.
  constexpr std::size_t kKept = 64;
  // The table is allocated once and not freed, so it stays usable until the process ends. Index 3
  // is answered from it as `__field3`, while index 64 is past the end and gets a freshly made
  // `__field64` below.
  static const syntax::Text* const kept = [] {
    auto* texts = new syntax::Text[kKept];
    for (std::size_t k = 0; k < kKept; ++k) texts[k] = syntax::Text("__field" + std::to_string(k));
    return texts;
  }();
  TokenStream out;
  out.ident(index < kKept ? kept[index] : syntax::Text("__field" + std::to_string(index)));
  return out;
}

// An empty list gives false, the same as a list whose fields are all skipped.
bool any_serialized_field(const Vec<ast::Field>& fields) {
  for (const ast::Field& field : fields) {
    if (!field.attrs.skip_serializing()) return true;
  }
  return false;
}

namespace {

TokenStream brelk_serialize_path() { return quote("_brelk::Serialize"); }

}  // namespace

// ---------------------------------------------------------------------------
// Parameters

Parameters Parameters::make(const ast::Container& cont) {
  Parameters p;
  // Must come first, since the name of the value below depends on it.
  p.is_remote = cont.attrs.remote() != nullptr;
  // The remote form emits a function with an ordinary first parameter, and Rust reserves `self`
  // for method receivers, hence the other name.
  p.value_ident = syntax::Ident{p.is_remote ? "__self" : "self", syntax::kCallSite};
  p.this_type = brelk::this_type(cont);
  p.this_value = brelk::this_value(cont);
  p.is_packed = cont.attrs.is_packed();
  p.generics = build_generics(cont);
  return p;
}

// For a path `r::S` this is `S`; a path without segments gives an empty string.
std::string Parameters::type_name() const {
  if (this_type.segments.empty()) return {};
  return this_type.segments.back().ident.text;
}

const TokenStream& Parameters::ty_generics() const {
  // Filled through a mutable member on the first call. The returned reference points into this
  // object and must not outlive it.
  if (!ty_generics_) syntax::type_generics_to_tokens(generics, ty_generics_.emplace());
  return *ty_generics_;
}

const TokenStream& Parameters::impl_generics() const {
  if (!impl_generics_) syntax::impl_generics_to_tokens(generics, impl_generics_.emplace());
  return *impl_generics_;
}

const TokenStream& Parameters::where_clause() const {
  if (!where_clause_) syntax::where_clause_to_tokens(generics, where_clause_.emplace());
  return *where_clause_;
}

syntax::Generics build_generics(const ast::Container& cont) {
  // Built in place, step by step: at -O0 every copy of a Generics is a long
  // chain of calls.
  syntax::Generics generics = *cont.generics;
  // Rust does not allow parameter defaults on an `impl`, so `T = u8` has to become `T` before the
  // generics are printed there.
  bound::remove_defaults(generics);
  // Bounds written on fields and variants are added before the container's own bound is examined,
  // so they are kept in either case.
  bound::add_where_predicates_from_fields(cont, generics,
                                          [](const attr::Field& f) { return f.ser_bound(); });
  bound::add_where_predicates_from_variants(cont, generics,
                                            [](const attr::Variant& v) { return v.ser_bound(); });
  // An explicit bound on the container replaces the inferred ones. A non-null pointer is enough,
  // even if the list it points to is empty.
  if (const attr::WherePredicates* predicates = cont.attrs.ser_bound()) {
    bound::add_where_predicates(generics, *predicates);
    return generics;
  }
  // Parsed once per process: its tokens carry the call site only.
  static const syntax::Path serialize = [] {
    // The error is dropped because the parsed text is fixed in this file. A failure can only be an
    // internal mistake, so it panics instead of reaching the user.
    syntax::Error unused;
    Opt<syntax::Path> path =
        syntax::parse_path_all(brelk_serialize_path(), syntax::kCallSite, &unused);
    if (!path) syntax::internal_panic("cannot parse the path `_brelk::Serialize`");
    return std::move(*path);
  }();
  // `needs_serialize_bound` decides which fields take part in inferring `Serialize` bounds.
  bound::add_bound(cont, generics, needs_serialize_bound, serialize);
  return generics;
}

bool needs_serialize_bound(const attr::Field& field, const attr::Variant* variant) {
  // A skipped field is not written, one with `serialize_with` goes through the user's function,
  // and one with its own bound has already stated what it needs. None of them calls for an
  // inferred bound.
  if (field.skip_serializing() || field.serialize_with() || field.ser_bound()) return false;
  // `variant` may be null, and then the field's attributes alone decide. Otherwise the same three
  // exemptions on the variant cover its fields.
  if (variant && (variant->skip_serializing() || variant->serialize_with() || variant->ser_bound()))
    return false;
  return true;
}

// ---------------------------------------------------------------------------
// Small shared pieces

SpanId field_span(const ast::Field& field) {
  const syntax::Field& f = *field.original;
  // For `pub a: u8` the span is that of `pub`, for `a: u8` that of `a`, and for a private tuple
  // field `u8` that of the type.
  if (!f.vis.tokens.empty()) return f.vis.tokens.first_span();
  if (f.ident) return f.ident->span;
  return syntax::tokens_of(f.ty).first_span();
}

TokenStream mut_if(bool is_mut) {
  TokenStream out;
  if (is_mut) out.ident("mut");
  return out;
}

ast::Shape effective_style(const ast::Variant& variant) {
  // A newtype variant whose only field is skipped has nothing left to write, so it is treated as a
  // unit variant. Tuple variants keep their shape even when their fields are skipped. Reading
  // `fields[0]` relies on a newtype having a field.
  if (variant.style == ast::Shape::Newtype && variant.fields[0].attrs.skip_serializing()) {
    return ast::Shape::Unit;
  }
  return variant.style;
}

TokenStream get_member(const Parameters& params, const ast::Field& field,
                       const ast::Member& member) {
  // The common case gives `&self.a`. A packed struct gives `&{self.a}`, a remote one
  // `constrain::<u8>(&__self.a)`, and a packed remote one puts the braced form inside `constrain`.
  if (!params.is_remote && !params.is_packed) {
    if (field.attrs.getter()) syntax::unreachable("getter is only allowed for remote impls");
    // `&#self_var.#member`, written directly: this runs for every field.
    TokenStream out;
    out.punct('&');
    syntax::to_tokens(params.value_ident, out);
    out.punct('.');
    member.to_tokens(out);
    return out;
  }
  Bindings b;
  b.set(ser_common_names().self_var, ident_tokens(params.value_ident))
      .set(ser_common_names().member, member.tokens());
  if (!params.is_remote) {
    if (field.attrs.getter()) syntax::unreachable("getter is only allowed for remote impls");
    // The braces copy the field into an aligned temporary, and the reference is taken to that.
    // Rust rejects a direct reference to a misaligned packed field.
    return quote("&{#self_var.#member}", std::move(b));
  }
  // The type comes from the local declaration, so the expression reading the remote value is held
  // to what the local field states.
  b.set(ser_common_names().ty, syntax::tokens_of(*field.ty));
  // A getter replaces the field access altogether, so the packed distinction below does not matter
  // for it. The call receives `__self`, which is already a reference.
  if (const syntax::QPath* getter = field.attrs.getter()) {
    b.set(ser_common_names().getter, syntax::tokens_of(*getter));
    return quote("_brelk::__private229::ser::constrain::<#ty>(&#getter(#self_var))", std::move(b));
  }
  // `b` is passed without a move here because the outer template still needs its `ty` binding
  // along with the new `inner`.
  b.set(ser_common_names().inner,
        params.is_packed ? quote("&{#self_var.#member}", b) : quote("&#self_var.#member", b));
  return quote("_brelk::__private229::ser::constrain::<#ty>(#inner)", std::move(b));
}

// ---------------------------------------------------------------------------
// The `serialize_with` wrapper

TokenStream wrap_serialize_with(const Parameters& params, const syntax::QPath& serialize_with,
                                const Vec<const syntax::Type*>& field_tys,
                                const Vec<TokenStream>& field_exprs) {
  // With no fields, `values` is `()` and holds no reference. Rust rejects a struct with an unused
  // lifetime parameter, so `'__a` is added only when there is something to borrow.
  syntax::Generics wrapper_generics = field_exprs.empty()
                                          ? params.generics
                                          : bound::with_lifetime_bound(params.generics, "'__a");
  // Kept apart from the generics in `params`: the wrapper's own name may take the extra lifetime,
  // while the derived type named in `phantom` must not.
  TokenStream wrapper_impl_generics, wrapper_ty_generics;
  syntax::impl_generics_to_tokens(wrapper_generics, wrapper_impl_generics);
  syntax::type_generics_to_tokens(wrapper_generics, wrapper_ty_generics);

  // `path(self.values.0, self.values.1, __s)`: the punctuation and `values`
  // point at the user's path, so a function of the wrong type is reported
  // at the attribute.
  TokenStream path = syntax::tokens_of(serialize_with);
  SpanId span = path.first_span();
  TokenStream args;
  for (std::size_t i = 0; i < field_exprs.size(); ++i) {
    args.ident("self");
    args.punct('.', false, span);
    args.ident("values", span);
    args.punct('.', false, span);
    args.push(syntax::int_literal(i, ""));
    args.punct(',', false, span);
  }
  // The serializer comes last, after the comma left by the loop. With no fields the call is just
  // `path(__s)`.
  args.ident("__s");
  TokenStream wrapper_serialize = path;
  wrapper_serialize.group(syntax::Delimiter::Parenthesis, args, span);

  // The types and `field_exprs` fill the same tuple, once as its declaration and once as its
  // value, so the caller must pass both in the same order and number.
  Vec<TokenStream> tys;
  for (const syntax::Type* ty : field_tys) tys.push_back(syntax::tokens_of(*ty));

  Bindings b;
  b.set(ser_common_names().wrapper_impl_generics, std::move(wrapper_impl_generics))
      .set(ser_common_names().wrapper_ty_generics, std::move(wrapper_ty_generics))
      .set(ser_common_names().where_clause, params.where_clause())
      .set(ser_common_names().ty_generics, params.ty_generics())
      .set(ser_common_names().this_type, syntax::tokens_of(params.this_type))
      .set(ser_common_names().wrapper_serialize, std::move(wrapper_serialize))
      .set_list(ser_common_names().field_tys, std::move(tys))
      .set_list(ser_common_names().field_exprs, field_exprs);
  // The comma inside each repetition keeps a single field a tuple, as in `(&'__a u8,)`, which
  // `self.values.0` depends on. `phantom` mentions the derived type with its generics, so that
  // parameters the given field types do not use still count as used in the struct. The surrounding
  // block keeps the helper type local to the expression.
  return quote(
      "&{ "
      "  #[doc(hidden)] "
      "  struct __SerializeWith #wrapper_impl_generics #where_clause { "
      "    values: (#(&'__a #field_tys,)*), "
      "    phantom: _brelk::__private229::PhantomData<#this_type #ty_generics>, "
      "  } "
      "  #[automatically_derived] "
      "  impl #wrapper_impl_generics _brelk::Serialize for __SerializeWith #wrapper_ty_generics "
      "      #where_clause { "
      "    fn serialize<__S>(&self, __s: __S) "
      "        -> _brelk::__private229::Result<__S::Ok, __S::Error> "
      "    where "
      "      __S: _brelk::Serializer, "
      "    { "
      "      #wrapper_serialize "
      "    } "
      "  } "
      "  __SerializeWith { "
      "    values: (#(#field_exprs,)*), "
      "    phantom: _brelk::__private229::PhantomData::<#this_type #ty_generics>, "
      "  } "
      "}",
      std::move(b));
}

TokenStream wrap_serialize_field_with(const Parameters& params, const syntax::Type& field_ty,
                                      const syntax::QPath& serialize_with,
                                      const TokenStream& field_expr) {
  // The one-field case: the user's function is called as `path(self.values.0, __s)`.
  return wrap_serialize_with(params, serialize_with, {&field_ty}, {field_expr});
}

TokenStream wrap_serialize_variant_with(const Parameters& params,
                                        const syntax::QPath& serialize_with,
                                        const ast::Variant& variant) {
  Vec<const syntax::Type*> tys;
  Vec<TokenStream> exprs;
  // Skipped fields are not filtered out here, so the user's function receives an argument for each
  // field of the variant, in declaration order.
  for (std::size_t i = 0; i < variant.fields.size(); ++i) {
    const ast::Field& field = variant.fields[i];
    tys.push_back(field.ty);
    TokenStream expr;
    if (field.member.is_named()) {
      // The expressions are names bound by the pattern of the enclosing match arm. A named field
      // is bound under its own name.
      syntax::to_tokens(field.member.ident, expr);
    } else {
      // Must stay spelled like the result of `tuple_binding`, which supplies the pattern side. The
      // second tuple field is `__field1` in both.
      expr.ident("__field" + std::to_string(i));
    }
    exprs.push_back(std::move(expr));
  }
  return wrap_serialize_with(params, serialize_with, tys, exprs);
}

// ---------------------------------------------------------------------------
// Bodies

Fragment serialize_transparent(const ast::Container& cont, const Parameters& params) {
  // The checks here and below raise an internal panic, not a user error, so callers must have
  // validated the attribute before generating code.
  if (!cont.data.is_struct()) syntax::unreachable("transparent is only allowed on structs");
  const ast::Field* transparent = cont.data.transparent_field();
  if (!transparent) syntax::unreachable("a transparent struct has a transparent field");

  TokenStream path;
  if (const syntax::QPath* with = transparent->attrs.serialize_with()) {
    path = syntax::tokens_of(*with);
  } else {
    // The path takes the field's span, so a field type without `Serialize` is reported at the
    // field instead of at the derive.
    path = fixed_quote_spanned(field_span(*transparent), "_brelk::Serialize::serialize");
  }
  Bindings b;
  b.set(ser_common_names().path, std::move(path))
      .set(ser_common_names().self_var, ident_tokens(params.value_ident))
      .set(ser_common_names().member, transparent->member.tokens());
  // `__serializer` is the parameter name that `serialize_implementation` writes into the function
  // signature. Renaming it there would break the bodies.
  return Fragment::block(quote("#path(&#self_var.#member, __serializer)", std::move(b)));
}

Fragment serialize_into(const Parameters& params, const syntax::Type& type_into) {
  Bindings b;
  b.set(ser_common_names().target, syntax::tokens_of(type_into))
      .set(ser_common_names().self_var, ident_tokens(params.value_ident));
  // `Into::into` consumes its argument, but only a reference to the value is at hand, so it is
  // cloned first. The derived type must therefore implement `Clone` as well as the conversion.
  return Fragment::block(quote(
      "_brelk::Serialize::serialize( "
      "  &_brelk::__private229::Into::<#target>::into( "
      "      _brelk::__private229::Clone::clone(#self_var)), "
      "  __serializer)",
      std::move(b)));
}

Fragment serialize_body(const ast::Container& cont, const Parameters& params) {
  // The order sets the precedence. Both attributes are tested before the data is looked at, so a
  // conversion with `type_into` serves structs and enums alike and ignores their fields.
  if (cont.attrs.transparent()) return serialize_transparent(cont, params);
  if (const syntax::Type* type_into = cont.attrs.type_into()) {
    return serialize_into(params, *type_into);
  }
  if (cont.data.is_enum()) return serialize_enum(params, cont.data.variants, cont.attrs);
  switch (cont.data.style) {
    case ast::Shape::Struct:
      return serialize_struct(params, cont.data.fields, cont.attrs);
    case ast::Shape::Tuple:
      return serialize_tuple_struct(params, cont.data.fields, cont.attrs);
    case ast::Shape::Newtype:
      return serialize_newtype_struct(params, cont.data.fields[0], cont.attrs);
    case ast::Shape::Unit:
      // Leaves the switch for the shared return below, which also gives the function a result on
      // each path.
      break;
  }
  return serialize_unit_struct(cont.attrs);
}

// ---------------------------------------------------------------------------
// The implementation

// The implementation inside the anonymous const, written front to back into
// `out` (the template text split at the braces around `#body`, so that the
// body is copied once, not into each enclosing level).
bool serialize_implementation(const ast::Container& cont, const syntax::DeriveInput& input,
                              TokenStream* out, syntax::Error* error) {
  // Only `GenerationError` is turned into a reported error; an internal panic passes through to
  // the caller.
  try {
    Parameters params = Parameters::make(cont);
    // Generated before `*out` is cleared, so a count-limit error raised here leaves the caller's
    // stream as it was.
    Fragment body = serialize_body(cont, params);

    Bindings b;
    b.set(ser_common_names().impl_generics, params.impl_generics())
        .set(ser_common_names().ty_generics, params.ty_generics())
        .set(ser_common_names().where_clause, params.where_clause())
        .set(ser_common_names().allow_deprecated, allow_deprecated(input).value_or(TokenStream()))
        .set(ser_common_names().ident, ident_tokens(cont.ident));

    // Stays empty without a `crate` attribute, and the wrapper then binds `_brelk` through `extern
    // crate`. With `crate = "::my::rt"` it emits `use ::my::rt as _brelk;` instead.
    Opt<syntax::Path> brelk_path;
    if (const syntax::Path* path = cont.attrs.custom_brelk_path()) brelk_path = *path;
    TokenStream& o = *out;
    o = TokenStream();
    // Each open call returns a position that the matching close call needs. The groups nest as
    // const, impl, function.
    const std::size_t const_open = open_const(brelk_path, o);
    std::size_t impl_open = 0;
    std::size_t fn_open = 0;
    if (params.is_remote) {
      // These two names are bound only for the remote templates. `remote()` is not null here,
      // because `is_remote` was derived from that same test.
      b.set(ser_common_names().vis, input.vis.tokens)
          .set(ser_common_names().remote, syntax::tokens_of(*cont.attrs.remote()));
      // #[automatically_derived] #allow_deprecated
      // impl #impl_generics #ident #ty_generics #where_clause {
      //   #vis fn serialize<__S>(__self: &#remote #ty_generics, __serializer: __S)
      //       -> _brelk::__private229::Result<__S::Ok, __S::Error>
      //   where __S: _brelk::Serializer,
      //   { #used #body }
      // }
      o.append(quote(
          "#[automatically_derived] "
          "#allow_deprecated "
          "impl #impl_generics #ident #ty_generics #where_clause",
          b));
      impl_open = o.open_group(syntax::Delimiter::Brace);
      // Rust forbids implementing a foreign trait for a foreign type, so the remote form is an
      // associated function on the local type that takes the remote value by reference. It carries
      // the visibility of the item, so it can be called wherever that type can be named.
      o.append(quote(
          "#vis fn serialize<__S>( "
          "    __self: &#remote #ty_generics, "
          "    __serializer: __S "
          ") -> _brelk::__private229::Result<__S::Ok, __S::Error> "
          "where "
          "  __S: _brelk::Serializer,",
          b));
      fn_open = o.open_group(syntax::Delimiter::Brace);
      // The body works on the remote type, so the fields and variants of the local one would
      // otherwise look unused to the compiler. These statements go ahead of the body because the
      // body supplies the function's result.
      o.append(pretend_used(cont, params.is_packed));
    } else {
      // #[automatically_derived] #allow_deprecated
      // impl #impl_generics _brelk::Serialize for #ident #ty_generics #where_clause {
      //   fn serialize<__S>(&self, __serializer: __S)
      //       -> _brelk::__private229::Result<__S::Ok, __S::Error>
      //   where __S: _brelk::Serializer,
      //   { #body }
      // }
      o.append(quote(
          "#[automatically_derived] "
          "#allow_deprecated "
          "impl #impl_generics _brelk::Serialize for #ident #ty_generics #where_clause",
          b));
      impl_open = o.open_group(syntax::Delimiter::Brace);
      // This signature has no holes to fill, so it needs no bindings.
      o.append(fixed_quote(
          "fn serialize<__S>(&self, __serializer: __S) "
          "    -> _brelk::__private229::Result<__S::Ok, __S::Error> "
          "where "
          "  __S: _brelk::Serializer,"));
      fn_open = o.open_group(syntax::Delimiter::Brace);
    }
    o.append(Stmts(std::move(body)));
    // Closed from the inside out. Both branches above leave exactly the function and the impl
    // open, so the closing code is shared.
    o.close_group(fn_open);
    o.close_group(impl_open);
    close_const(const_open, o);
    return true;
  } catch (GenerationError& e) {
    *error = std::move(e.error);
    return false;
  }
}

}  // namespace brelk::ser
