// The Deserialize driver: front end, preconditions, lifetimes, and the
// implementation.
#include "de/de.h"

#include <string>
#include <utility>

#include "bound.h"
#include "de/enum_.h"
#include "de/identifier.h"
#include "de/internal.h"
#include "de/struct_.h"
#include "deprecated.h"
#include "dummy.h"
#include "internals/ast.h"
#include "internals/attr.h"
#include "internals/ctxt.h"
#include "internals/receiver.h"
#include "internals/respan.h"
#include "pretend.h"
#include "syntax/quote.h"
#include "this.h"

namespace brelk::de {

using internals::Ctxt;
using internals::DeriveKind;
using syntax::Bindings;
using syntax::quote;
using syntax::quote_spanned;
using syntax::TokenStream;

namespace {

// The names this file's templates bind, interned once per process (a name
// made from a string literal is hashed and looked up again at every `set`).
struct DeBindingNames {
  // Each member's text is the placeholder exactly as a template spells it after `#`: `this_value`
  // fills `#this_value`. Renaming one means changing its template in the same step.
  syntax::Text allow_deprecated{"allow_deprecated"}, de_impl_generics{"de_impl_generics"},
      delife{"delife"}, fields{"fields"}, from_type{"from_type"}, ident{"ident"}, path{"path"},
      remote{"remote"}, this_value{"this_value"}, try_from_type{"try_from_type"},
      ty_generics{"ty_generics"}, vis{"vis"}, where_clause{"where_clause"};
};

// The table is built on the first call, and C++ makes that initialisation happen once even with
// several threads. Because of `noexcept`, an exception while building it would terminate the
// process.
const DeBindingNames& de_names() noexcept {
  static const DeBindingNames names;
  return names;
}

}  // namespace

// Gathers into one set the lifetimes that the fields borrow from the input, so a lifetime used by
// two fields appears once. Skipped fields are left out, as nothing of theirs is read from the
// input. Fields borrowing `'a` and `'b` give the set of both, which later becomes the bounds of
// `'de`.
BorrowedLifetimes borrowed_lifetimes(const ast::Container& cont) {
  BorrowedLifetimes out;
  for (const ast::Field* field : cont.data.all_fields()) {
    if (field->attrs.skip_deserializing()) continue;
    for (const auto& lifetime : field->attrs.borrowed_lifetimes()) out.set.insert(lifetime);
  }
  // A single `'static` is enough to change the kind, whatever else is in the set. The text
  // compared here has no apostrophe, unlike the `"'de"` that `name()` is compared with below.
  for (const auto& lifetime : out.set) {
    if (lifetime.ident.text == "static") {
      out.kind = BorrowedLifetimes::Kind::Static;
      break;
    }
  }
  return out;
}

// A struct whose last field is a slice is unsized and cannot be returned by
// value.
void precondition_sized(const Ctxt& cx, const ast::Container& cont) {
  // The empty check has to come before `back()`, which is undefined on an empty list.
  if (!cont.data.is_struct() || cont.data.fields.empty()) return;
  const syntax::Type& last = internals::ungroup(*cont.data.fields.back().ty);
  if (last.kind == syntax::TypeKind::Slice) {
    cx.error_spanned_by_node(*cont.original, "cannot deserialize a dynamically sized struct");
  }
}

// The generated impl introduces its own `'de`, which a parameter of the same
// name would shadow; with a `'static` borrow no `'de` is introduced.
void precondition_no_de_lifetime(const Ctxt& cx, const ast::Container& cont) {
  // The lifetimes are worked out afresh here because this check runs before `Parameters` exists.
  if (borrowed_lifetimes(cont).is_static()) return;
  for (const auto& param : cont.generics->params.items) {
    if (param.kind != syntax::GenericParamKind::Lifetime) continue;
    if (param.lifetime.lifetime.name() == "'de") {
      cx.error_spanned_by_node(param.lifetime.lifetime,
                               "cannot deserialize when there is a lifetime parameter called 'de");
      // One error is enough, so the search ends at the first match.
      return;
    }
  }
}

// Neither check stops the other. Both record into `cx`, and the caller must look there before it
// generates code.
void precondition(const Ctxt& cx, const ast::Container& cont) {
  precondition_sized(cx, cont);
  precondition_no_de_lifetime(cx, cont);
}

namespace driver_detail {

// Callers pass fixed templates from this file, so a parse failure means a broken template and not
// a mistake in the user's item. That is why it panics instead of returning an error.
syntax::Path parse_runtime_path(const TokenStream& tokens) {
  syntax::Error unused;
  Opt<syntax::Path> path = syntax::parse_path_all(tokens, syntax::kCallSite, &unused);
  if (!path) syntax::internal_panic("cannot parse a runtime path: " + unused.first_message());
  return std::move(*path);
}

// `generics` with `param` as its first parameter, for printing its
// parameter list: the where-clause is left out (the parameter lists never
// print it, and copying it is most of the cost at -O0).
syntax::Generics with_first_param(const syntax::Generics& generics, syntax::GenericParam param) {
  syntax::Generics out;
  out.lt = generics.lt;
  out.gt = generics.gt;
  out.joint = generics.joint;
  // The new parameter has to go in first: Rust wants lifetime parameters ahead of type and const
  // parameters, so `<T>` becomes `<'de, T>`.
  out.params.push(std::move(param));
  for (const syntax::GenericParam& p : generics.params.items) out.params.push(p);
  return out;
}

syntax::GenericParam lifetime_generic_param(syntax::LifetimeParam lifetime) {
  syntax::GenericParam param;
  param.kind = syntax::GenericParamKind::Lifetime;
  param.lifetime = std::move(lifetime);
  return param;
}

}  // namespace driver_detail

// ---------------------------------------------------------------------------
// Lifetimes and parameters

syntax::Lifetime BorrowedLifetimes::de_lifetime() const {
  // The result depends on the kind alone; the set of borrowed lifetimes plays no part.
  // `deserialize_path` relies on this to get by with two cached paths.
  syntax::Lifetime lifetime;
  lifetime.ident = syntax::Ident{is_static() ? "static" : "de", syntax::kCallSite};
  return lifetime;
}

// Returns nothing for a `'static` borrow, since `'static` cannot be declared as a parameter.
// Otherwise the borrowed lifetimes become bounds: a set of `'a` and `'b` gives `'de: 'a + 'b`, so
// input data that lives for `'de` may be stored in fields that need `'a` or `'b`.
Opt<syntax::LifetimeParam> BorrowedLifetimes::de_lifetime_param() const {
  if (is_static()) return nullopt;
  syntax::LifetimeParam param;
  param.lifetime = de_lifetime();
  for (const syntax::Lifetime& bound : set) param.bounds.push(bound);
  return param;
}

// `borrowed` must be set before `generics`, because `build_generics` uses it to choose the
// lifetime in the inferred `Deserialize` bounds. No tokens are rendered here; the accessors below
// do that on first use.
Parameters Parameters::make(const ast::Container& cont) {
  Parameters p;
  p.ident = cont.ident;
  p.this_type = brelk::this_type(cont);
  p.this_value = brelk::this_value(cont);
  p.borrowed = borrowed_lifetimes(cont);
  p.generics = build_generics(cont, p.borrowed);
  p.has_getter = cont.data.has_getter();
  p.is_packed = cont.attrs.is_packed();
  return p;
}

// Takes the last path segment, so `a::b::C` gives `C`. A path without segments gives an empty
// string, which also keeps `back()` off an empty list.
std::string Parameters::type_name() const {
  if (this_type.segments.empty()) return {};
  return this_type.segments.back().ident.text;
}

// Rendered once and kept, like the other token accessors below. The returned reference points into
// this object, and a change to `generics` or `borrowed` after the first call would not show up in
// it.
const TokenStream& Parameters::de_impl_generics() const {
  if (de_impl_generics_) return *de_impl_generics_;
  TokenStream& out = de_impl_generics_.emplace();
  if (Opt<syntax::LifetimeParam> param = borrowed.de_lifetime_param()) {
    // A type without parameters still needs `'de` declared on the impl, so the brackets are
    // written by hand here.
    if (generics.params.empty()) {
      // `<'de>` (with its bounds), printed as `impl_generics_to_tokens`
      // prints a list of that one parameter, without building the list.
      out.push(syntax::Token::punct('<', false, generics.lt.value_or(syntax::kCallSite)));
      syntax::to_tokens(*param, out);
      out.push(syntax::Token::punct('>', false, generics.gt.value_or(syntax::kCallSite)));
      return out;
    }
    // With parameters of its own, `S<T>` gets the list `<'de, T>`, with the bounds on `'de`
    // included.
    syntax::impl_generics_to_tokens(
        driver_detail::with_first_param(generics,
                                        driver_detail::lifetime_generic_param(std::move(*param))),
        out);
  } else {
    // With a `'static` borrow there is no `'de` to declare, so the type's own parameters are
    // printed alone.
    syntax::impl_generics_to_tokens(generics, out);
  }
  return out;
}

// The counterpart of `de_impl_generics` for places where the parameters are used and not declared.
// `S<T>` gives `<'de, T>`, or plain `<T>` when the borrow is `'static`. The two must agree on
// whether `'de` is present, so both decide by the same kind.
void de_type_generics_to_tokens(const syntax::Generics& generics, const BorrowedLifetimes& borrowed,
                                TokenStream& out) {
  if (borrowed.is_static()) return syntax::type_generics_to_tokens(generics, out);
  if (generics.params.empty()) {
    // `<'de>`, as `type_generics_to_tokens` prints that one parameter.
    out.push(syntax::Token::punct('<', false, generics.lt.value_or(syntax::kCallSite)));
    syntax::to_tokens(borrowed.de_lifetime(), out);
    out.push(syntax::Token::punct('>', false, generics.gt.value_or(syntax::kCallSite)));
    return;
  }
  // The lifetime is given no bounds, since Rust accepts bounds where a parameter is declared but
  // not where it is passed as an argument.
  syntax::LifetimeParam bare;
  bare.lifetime = borrowed.de_lifetime();
  syntax::type_generics_to_tokens(
      driver_detail::with_first_param(generics,
                                      driver_detail::lifetime_generic_param(std::move(bare))),
      out);
}

const TokenStream& Parameters::de_ty_generics() const {
  if (!de_ty_generics_) de_type_generics_to_tokens(generics, borrowed, de_ty_generics_.emplace());
  return *de_ty_generics_;
}

// The type's own arguments without `'de`, as needed after the type's name in the impl head: `'de`
// belongs to the impl and not to the user's type.
const TokenStream& Parameters::ty_generics() const {
  if (!ty_generics_) syntax::type_generics_to_tokens(generics, ty_generics_.emplace());
  return *ty_generics_;
}

const TokenStream& Parameters::this_type_tokens() const {
  if (!this_type_tokens_) syntax::to_tokens(this_type, this_type_tokens_.emplace());
  return *this_type_tokens_;
}

const TokenStream& Parameters::this_value_tokens() const {
  if (!this_value_tokens_) syntax::to_tokens(this_value, this_value_tokens_.emplace());
  return *this_value_tokens_;
}

// The bare lifetime, `'de` or `'static`, that goes into `Deserialize<#delife>` and
// `Deserializer<#delife>`.
const TokenStream& Parameters::delife() const {
  if (!delife_) syntax::to_tokens(borrowed.de_lifetime(), delife_.emplace());
  return *delife_;
}

// Comes from the generics that `build_generics` extended, so it holds the inferred and the
// explicit bounds as well as the user's own where-clause.
const TokenStream& Parameters::where_clause() const {
  if (!where_clause_) syntax::where_clause_to_tokens(generics, where_clause_.emplace());
  return *where_clause_;
}

// ---------------------------------------------------------------------------
// Bounds

bool needs_deserialize_bound(const attr::Field& field, const attr::Variant* variant) {
  // In these cases the field's type need not implement `Deserialize`: the field is skipped, a
  // custom function reads it, or an explicit bound takes the place of the inferred one. A field of
  // type `T` with `deserialize_with` thus puts no `T: Deserialize<'de>` on the impl.
  if (field.skip_deserializing() || field.deserialize_with() || field.de_bound()) return false;
  // The same exemptions on a variant cover all its fields. `variant` may be null, and then the
  // field's own attributes decide.
  if (variant &&
      (variant->skip_deserializing() || variant->deserialize_with() || variant->de_bound())) {
    return false;
  }
  return true;
}

bool requires_default(const attr::Field& field, const attr::Variant* /*variant*/) {
  // A default given as a function path produces the value by a call, so it needs no `Default`
  // bound; the trait form does.
  return field.default_().kind == attr::Default::Trait;
}

namespace driver_detail {

// The runtime paths of the inferred bounds, parsed once per process (their
// tokens carry the call site only, so every derive gets the same paths).
const syntax::Path& default_path() {
  static const syntax::Path path = parse_runtime_path(quote("_brelk::__private229::Default"));
  return path;
}

// `_brelk::Deserialize<#delife>` for the deserializer lifetime of `borrowed`.
syntax::Path make_deserialize_path(const BorrowedLifetimes& borrowed) {
  Bindings b;
  b.set(de_names().delife, syntax::tokens_of(borrowed.de_lifetime()));
  return parse_runtime_path(quote("_brelk::Deserialize<#delife>", b));
}

// Both paths are built on the first call, whichever is asked for. Two are enough because the
// lifetime in the path is either `'de` or `'static`.
const syntax::Path& deserialize_path(const BorrowedLifetimes& borrowed) {
  static const syntax::Path de = make_deserialize_path(BorrowedLifetimes{});
  static const syntax::Path static_ =
      make_deserialize_path(BorrowedLifetimes{BorrowedLifetimes::Kind::Static, {}});
  return borrowed.is_static() ? static_ : de;
}

}  // namespace driver_detail

// Turns the user's generics into those of the impl. Explicit field and variant bounds are added
// first, and then either the container's explicit bound or the inferred ones.
syntax::Generics build_generics(const ast::Container& cont, const BorrowedLifetimes& borrowed) {
  // Built in place, step by step: at -O0 every copy of a Generics is a long
  // chain of calls.
  syntax::Generics generics = *cont.generics;
  // Rust does not accept parameter defaults on an impl, so the `= u8` of `struct S<T = u8>` has to
  // go.
  bound::remove_defaults(generics);
  bound::add_where_predicates_from_fields(cont, generics,
                                          [](const attr::Field& f) { return f.de_bound(); });
  bound::add_where_predicates_from_variants(cont, generics,
                                            [](const attr::Variant& v) { return v.de_bound(); });
  // An explicit bound on the container replaces inference altogether, hence the early return. The
  // field and variant bounds added above remain.
  if (const attr::WherePredicates* predicates = cont.attrs.de_bound()) {
    bound::add_where_predicates(generics, *predicates);
    return generics;
  }

  const syntax::Path& default_path = driver_detail::default_path();
  if (cont.attrs.default_().kind == attr::Default::Trait) {
    syntax::Error error;
    Opt<syntax::Generics> bounded = bound::with_self_bound(cont, generics, default_path, &error);
    // Thrown and not returned, because the callers pass plain values up;
    // `expand_derive_deserialize` catches it and turns it into a failed expansion.
    if (!bounded) throw GenerationError{std::move(error)};
    generics = std::move(*bounded);
  }
  // Each call adds bounds for the fields its predicate accepts, so a field that is read and also
  // has a trait default can bring in both `Deserialize` and `Default`.
  bound::add_bound(cont, generics, needs_deserialize_bound,
                   driver_detail::deserialize_path(borrowed));
  bound::add_bound(cont, generics, requires_default, default_path);
  return generics;
}

// ---------------------------------------------------------------------------
// Small predicates

bool has_flatten(const Vec<ast::Field>& fields) {
  // A flattened field that is skipped does not count, since it takes nothing from the input.
  for (const ast::Field& field : fields) {
    if (field.attrs.flatten() && !field.attrs.skip_deserializing()) return true;
  }
  return false;
}

// A newtype variant whose one field is skipped has nothing to read and is handled as a unit
// variant. Reading `fields[0]` is valid because the shape is tested first. Tuple variants keep
// their shape even when some fields are skipped.
ast::Shape effective_style(const ast::Variant& variant) {
  if (variant.style == ast::Shape::Newtype && variant.fields[0].attrs.skip_deserializing()) {
    return ast::Shape::Unit;
  }
  return variant.style;
}

// ---------------------------------------------------------------------------
// Bodies

Fragment deserialize_transparent(const ast::Container& cont, const Parameters& params) {
  if (!cont.data.is_struct()) syntax::unreachable("transparent is only allowed on structs");
  const ast::Field* transparent = cont.data.transparent_field();
  if (!transparent) syntax::unreachable("a transparent struct has a transparent field");

  TokenStream path;
  if (const syntax::QPath* with = transparent->attrs.deserialize_with()) {
    path = syntax::tokens_of(*with);
  } else {
    // The call carries the field's span, so a compile error about a missing `Deserialize` points
    // at that field and not at the derive.
    path = fixed_quote_spanned(field_span(*transparent), "_brelk::Deserialize::deserialize");
  }

  TokenStream fields;
  for (std::size_t i = 0; i < cont.data.fields.size(); ++i) {
    const ast::Field& field = cont.data.fields[i];
    if (i > 0) fields.punct(',');
    // Fields are written as `member: value` inside braces, a form Rust accepts for tuple structs
    // too: a newtype becomes `W { 0: __transparent }`.
    field.member.to_tokens(fields);
    fields.punct(':');
    // Compared by address, so `transparent` must point into this very list and not at a copy.
    if (&field == transparent) {
      fields.ident("__transparent");
      continue;
    }
    const attr::Default& default_value = field.attrs.default_();
    switch (default_value.kind) {
      case attr::Default::Trait:
        fields.append(fixed_quote("_brelk::__private229::Default::default()"));
        break;
      case attr::Default::Function: {
        TokenStream default_path = syntax::tokens_of(default_value.path);
        // The span has to be read before the next line moves the tokens away. It goes on the
        // call's parentheses, so `path()` is located as a whole where the user wrote the path.
        const syntax::SpanId span = default_path.first_span();
        fields.append(std::move(default_path));
        fields.group(syntax::Delimiter::Parenthesis, TokenStream(), span);
        break;
      }
      case attr::Default::None:
        // Without a default the value written is `PhantomData`, so the generated code compiles
        // just for fields of that type.
        fields.append(fixed_quote("_brelk::__private229::PhantomData"));
        break;
    }
  }

  Bindings b;
  b.set(de_names().path, std::move(path))
      .set(de_names().this_value, params.this_value_tokens())
      .set(de_names().fields, std::move(fields));
  return Fragment::block(quote(
      "_brelk::__private229::Result::map(#path(__deserializer), "
      "    |__transparent| #this_value { #fields })",
      std::move(b)));
}

Fragment deserialize_from(const syntax::Type& from_type) {
  Bindings b;
  b.set(de_names().from_type, syntax::tokens_of(from_type));
  // `map` converts a successful value and passes a deserializer error on unchanged.
  return Fragment::block(quote(
      "_brelk::__private229::Result::map( "
      "    <#from_type as _brelk::Deserialize>::deserialize(__deserializer), "
      "    _brelk::__private229::From::from)",
      std::move(b)));
}

Fragment deserialize_try_from(const syntax::Type& try_from_type) {
  Bindings b;
  b.set(de_names().try_from_type, syntax::tokens_of(try_from_type));
  // `and_then` is used because the conversion can fail as well; `Error::custom` turns its error
  // into the deserializer's error type, so both failures come out as one `Result`.
  return Fragment::block(quote(
      "_brelk::__private229::Result::and_then( "
      "    <#try_from_type as _brelk::Deserialize>::deserialize(__deserializer), "
      "    |v| _brelk::__private229::TryFrom::try_from(v).map_err(_brelk::de::Error::custom))",
      std::move(b)));
}

// The first match wins, so the order matters. `transparent`, `from` and `try_from` settle the body
// without regard to the container's shape, and an identifier enum must be caught before the
// general enum case.
Fragment deserialize_body(const ast::Container& cont, const Parameters& params) {
  if (cont.attrs.transparent()) return deserialize_transparent(cont, params);
  if (const syntax::Type* from_type = cont.attrs.type_from()) return deserialize_from(*from_type);
  if (const syntax::Type* try_from_type = cont.attrs.type_try_from()) {
    return deserialize_try_from(*try_from_type);
  }
  if (cont.attrs.identifier() != attr::IdentifierKind::None) {
    // Only enums carry an identifier kind; the checks reject it elsewhere.
    if (!cont.data.is_enum()) syntax::unreachable("identifier kind on a struct");
    return identifier::deserialize_custom(params, cont.data.variants, cont.attrs);
  }
  if (cont.data.is_enum()) return enum_::deserialize(params, cont.data.variants, cont.attrs);
  // Enums have returned by now, so the style is that of a struct. The `Struct` case leaves the
  // switch for the final return.
  switch (cont.data.style) {
    case ast::Shape::Tuple:
    case ast::Shape::Newtype:
      return tuple::deserialize(params, cont.data.fields, cont.attrs, TupleKind::plain());
    case ast::Shape::Unit:
      return unit::deserialize(params, cont.attrs);
    case ast::Shape::Struct:
      break;
  }
  return struct_::deserialize(params, cont.data.fields, cont.attrs, StructKind::plain());
}

// No container gets a `deserialize_in_place` method.
Opt<TokenStream> deserialize_in_place_body(const ast::Container& /*cont*/,
                                           const Parameters& /*params*/) {
  return nullopt;
}

// ---------------------------------------------------------------------------
// The driver

namespace driver_detail {

// Appends the implementation to `out`: the head, then the body where it
// belongs (the template text split at the braces around `#body`, so that
// the body is copied once, not into each enclosing level).
void implementation(const ast::Container& cont, const syntax::DeriveInput& input,
                    const Parameters& params, TokenStream& out) {
  // The body is generated before the head is written. It is moved into `out` further down and must
  // not be used after that.
  Fragment body = deserialize_body(cont, params);

  Bindings b;
  // These bindings serve both branches, and `vis` and `remote` are added for a remote type alone.
  // An absent `allow_deprecated` is bound to an empty stream, so its placeholder adds no tokens.
  b.set(de_names().de_impl_generics, params.de_impl_generics())
      .set(de_names().ty_generics, params.ty_generics())
      .set(de_names().where_clause, params.where_clause())
      .set(de_names().delife, params.delife())
      .set(de_names().allow_deprecated, allow_deprecated(input).value_or(TokenStream()))
      .set(de_names().ident, syntax::tokens_of(cont.ident));

  std::size_t impl_open = 0;
  std::size_t fn_open = 0;
  // Rust forbids implementing a foreign trait for a foreign type. For a remote type the local one
  // therefore gets an inherent `deserialize` function that returns the remote type, with the
  // item's visibility so that it can be called from wherever the item can be named.
  if (const syntax::Path* remote = cont.attrs.remote()) {
    b.set(de_names().vis, input.vis.tokens).set(de_names().remote, syntax::tokens_of(*remote));
    // #[automatically_derived] #allow_deprecated
    // impl #de_impl_generics #ident #ty_generics #where_clause {
    //   #vis fn deserialize<__D>(__deserializer: __D)
    //       -> _brelk::__private229::Result<#remote #ty_generics, __D::Error>
    //   where __D: _brelk::Deserializer<#delife>,
    //   { #used #body }
    // }
    out.append(quote(
        "#[automatically_derived] "
        "#allow_deprecated "
        "impl #de_impl_generics #ident #ty_generics #where_clause",
        b));
    impl_open = out.open_group(syntax::Delimiter::Brace);
    out.append(quote(
        "#vis fn deserialize<__D>(__deserializer: __D) "
        "    -> _brelk::__private229::Result<#remote #ty_generics, __D::Error> "
        "where "
        "  __D: _brelk::Deserializer<#delife>,",
        b));
    fn_open = out.open_group(syntax::Delimiter::Brace);
    // Placed ahead of the body, because the body's final expression is the function's return
    // value.
    out.append(pretend_used(cont, params.is_packed));
  } else {
    // #[automatically_derived] #allow_deprecated
    // impl #de_impl_generics _brelk::Deserialize<#delife> for #ident #ty_generics
    //     #where_clause {
    //   fn deserialize<__D>(__deserializer: __D)
    //       -> _brelk::__private229::Result<Self, __D::Error>
    //   where __D: _brelk::Deserializer<#delife>,
    //   { #body }
    // }
    out.append(quote(
        "#[automatically_derived] "
        "#allow_deprecated "
        "impl #de_impl_generics _brelk::Deserialize<#delife> for #ident #ty_generics "
        "    #where_clause",
        b));
    impl_open = out.open_group(syntax::Delimiter::Brace);
    out.append(quote(
        "fn deserialize<__D>(__deserializer: __D) "
        "    -> _brelk::__private229::Result<Self, __D::Error> "
        "where "
        "  __D: _brelk::Deserializer<#delife>,",
        b));
    fn_open = out.open_group(syntax::Delimiter::Brace);
  }
  out.append(Stmts(std::move(body)));
  // Groups close from the inside out: the function first, then the impl.
  out.close_group(fn_open);
  out.close_group(impl_open);
}

}  // namespace driver_detail

// Runs the whole derive: model, checks, then code. `input` is changed in place first, and the
// model is built from the changed version.
Expansion expand_derive_deserialize(syntax::DeriveInput& input) {
  internals::replace_receiver(input);

  Ctxt cx;
  Opt<ast::Container> cont =
      ast::Container::from_ast(cx, input, DeriveKind::Deserialize, Private::ident());
  if (!cont) {
    // The model builder only gives up after recording why.
    Opt<syntax::Error> error = cx.check();
    if (!error) syntax::unreachable("the container model failed without an error");
    return Expansion::failure(std::move(*error));
  }
  precondition(cx, *cont);
  // The model may come back even though errors were recorded, and the preconditions add theirs to
  // the same context. Stopping here keeps rejected items away from the generators, whose
  // `unreachable` calls count on these checks.
  if (Opt<syntax::Error> error = cx.check()) return Expansion::failure(std::move(*error));

  Opt<syntax::Path> brelk_path;
  // Null when the user named no custom path; `brelk_path` then stays empty.
  if (const syntax::Path* path = cont->attrs.custom_brelk_path()) brelk_path = *path;
  TokenStream out;
  try {
    // Built before anything is written, because `build_generics` can already throw.
    Parameters params = Parameters::make(*cont);
    // The templates call the runtime `_brelk`, so the implementation has to sit between
    // `open_const` and `close_const`. The returned value ties the two calls together.
    const std::size_t open = open_const(brelk_path, out);
    driver_detail::implementation(*cont, input, params, out);
    close_const(open, out);
  } catch (GenerationError& e) {
    // Whatever was already written to `out` is dropped, so a failed expansion carries the error
    // without half an implementation.
    return Expansion::failure(std::move(e.error));
  }
  return Expansion::success(std::move(out));
}

}  // namespace brelk::de
