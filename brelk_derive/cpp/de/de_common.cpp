// Pieces that several Deserialize bodies share: reading fields from a
// sequence, the value of a missing field, the `deserialize_with` wrapper and
// the closure that builds a variant from what a wrapper read.
#include <string>
#include <utility>

#include "de/internal.h"
#include "syntax/quote.h"
#include "syntax/vec.h"

namespace brelk::de {

using syntax::Bindings;
using syntax::quote;
using syntax::quote_spanned;
using syntax::SpanId;
using syntax::TokenStream;

namespace {

// The names this file's templates bind, interned once per process (a name
// made from a string literal is hashed and looked up again at every `set`).
struct DeCommonBindingNames {
  // Each string is the placeholder that a template writes after `#`, so a name changed here has to
  // change in the templates too. `default_` has the underscore because `default` is a C++ keyword.
  syntax::Text de_impl_generics{"de_impl_generics"}, de_ty_generics{"de_ty_generics"},
      default_{"default"}, delife{"delife"}, member{"member"}, name{"name"}, path{"path"},
      result{"result"}, target_ty{"target_ty"}, this_type{"this_type"}, this_value{"this_value"},
      ty{"ty"}, ty_generics{"ty_generics"}, type_name{"type_name"}, value{"value"}, var{"var"},
      variant{"variant"}, variant_name{"variant_name"}, where_clause{"where_clause"},
      wrapper{"wrapper"}, wrapper_ty{"wrapper_ty"};
};

// The set is built on the first call, and the language makes that initialisation thread-safe. An
// exception while building it would end the process, since the function is noexcept.
const DeCommonBindingNames& de_common_names() noexcept {
  static const DeCommonBindingNames names;
  return names;
}

}  // namespace

namespace common_detail {

// `path()`, the parentheses at the path's first token.
TokenStream call_path(const syntax::QPath& path) {
  // A path `m::f` becomes `m::f()`. Both missing-value functions use this for a field's own
  // `default = "..."`, so an error about the call points at the path the user wrote.
  TokenStream out = syntax::tokens_of(path);
  const SpanId span = out.first_span();
  out.group(syntax::Delimiter::Parenthesis, TokenStream(), span);
  return out;
}

// `"{} with 1 element"` / `"{} with {} elements"`, or the custom text alone.
std::string length_text(const attr::Container& cattrs, const std::string& expecting,
                        std::size_t count) {
  // A custom text replaces the whole message and no count is added to it. Otherwise 1 gives "x
  // with 1 element", while 0 and 3 both take the plural, as in "x with 0 elements".
  if (const std::string* custom = cattrs.expecting()) return *custom;
  if (count == 1) return expecting + " with 1 element";
  return expecting + " with " + std::to_string(count) + " elements";
}

}  // namespace common_detail

// The literal keeps the span stored with the name, so an error can point at where the name came
// from. str_literal_tokens passes no span.
TokenStream name_literal(const internals::Name& name) {
  TokenStream out;
  out.push(cached_str_literal(name.value, name.span));
  return out;
}

TokenStream str_literal_tokens(const std::string& text) {
  TokenStream out;
  out.push(cached_str_literal(text));
  return out;
}

// Fills the five placeholders for a variant that is read as a unit. `default` stays empty for a
// variant without fields, so `#default` adds nothing and the path stands alone. Otherwise it is
// the missing value of the first field in parentheses, for example `(f())` for `default = "f"`.
// Fields after the first are not looked at.
Bindings unit_variant_bindings(const Parameters& params, const ast::Variant& variant,
                               const attr::Container& cattrs) {
  TokenStream default_value;
  if (!variant.fields.empty()) {
    default_value.group(syntax::Delimiter::Parenthesis,
                        Expr(expr_is_missing(variant.fields[0], cattrs)));
  }
  Bindings b;
  b.set(de_common_names().type_name, str_literal_tokens(params.type_name()))
      .set(de_common_names().variant_name, str_literal_tokens(variant.ident.text))
      .set(de_common_names().this_value, params.this_value_tokens())
      .set(de_common_names().variant, syntax::tokens_of(variant.ident))
      .set(de_common_names().default_, std::move(default_value));
  return b;
}

// The call is left without `?`, so its value is still the Result of the user's function and the
// caller decides how to handle it. wrap_deserialize_with builds the same call but adds the `?`
// itself.
TokenStream call_with_deserializer(const syntax::QPath& path) {
  TokenStream out = syntax::tokens_of(path);
  const SpanId span = out.first_span();
  TokenStream arg;
  arg.ident("__deserializer");
  out.group(syntax::Delimiter::Parenthesis, arg, span);
  return out;
}

// Picks the first token the field has in the source: its visibility, else its name, else its type.
// So `pub a: u8` points at `pub`, `a: u8` at `a`, and a tuple field `Vec<u8>` at `Vec`. The first
// test is needed because a private field has no visibility tokens to take a span from.
SpanId field_span(const ast::Field& field) {
  const syntax::Field& f = *field.original;
  if (!f.vis.tokens.empty()) return f.vis.tokens.first_span();
  if (f.ident) return f.ident->span;
  return syntax::tokens_of(f.ty).first_span();
}

syntax::Ident field_i(std::size_t i) {
  return syntax::Ident{field_i_text(i).str(), syntax::kCallSite};
}

// The spelling is the same on both sides of the limit: 0 to 63 come from the table, and 64 is
// built on the spot as `__field64`. Variables are declared and later used through this name, so
// both places must pass the same index.
syntax::Text field_i_text(std::size_t i) noexcept {
  // The first names interned once per process: every body writes them
  // several times per field.
  constexpr std::size_t kKept = 64;
  // The table is filled on the first call and never deleted, so no destructor runs for it at
  // process exit.
  static const syntax::Text* const kept = [] {
    auto* texts = new syntax::Text[kKept];
    for (std::size_t k = 0; k < kKept; ++k) texts[k] = syntax::Text("__field" + std::to_string(k));
    return texts;
  }();
  if (i < kKept) return kept[i];
  return syntax::Text("__field" + std::to_string(i));
}

TokenStream field_i_tokens(std::size_t i) {
  TokenStream out;
  out.ident(field_i_text(i));
  return out;
}

// ---------------------------------------------------------------------------
// Missing fields

Fragment expr_is_missing(const ast::Field& field, const attr::Container& cattrs) {
  // The first rule that matches decides: the field's own default, then the container's, then an
  // error naming the field. Each result can stand where a value of the field's type is expected,
  // because the error forms leave the function through `?` or `return`.
  const attr::Default& own = field.attrs.default_();
  switch (own.kind) {
    case attr::Default::Trait: {
      TokenStream out =
          fixed_quote_spanned(field_span(field), "_brelk::__private229::Default::default");
      // No span is passed for the parentheses here, while expr_is_missing_seq places them at the
      // field together with the path.
      out.group(syntax::Delimiter::Parenthesis, TokenStream());
      return Fragment::expression(std::move(out));
    }
    case attr::Default::Function:
      return Fragment::expression(common_detail::call_path(own.path));
    case attr::Default::None:
      break;
  }
  // The expression reads a local `__default`, which the surrounding body must have declared first,
  // as deserialize_seq does. The member is a name or a position, giving `__default.a` or
  // `__default.0`.
  if (!cattrs.default_().is_none()) {
    Bindings b;
    b.set(de_common_names().member, field.member.tokens());
    return Fragment::expression(quote("__default.#member", std::move(b)));
  }

  Bindings b;
  b.set(de_common_names().name, name_literal(field.attrs.name().deserialize_name()));
  // This call has the field's own type as its result, so the runtime can supply a value for a type
  // that allows absence, such as an Option, and `?` passes on the error for the others.
  if (!field.attrs.deserialize_with()) {
    // `#missing_field(#name)?`, the path at the field, written directly.
    TokenStream out =
        fixed_quote_spanned(field_span(field), "_brelk::__private229::de::missing_field");
    const std::size_t open = out.open_group(syntax::Delimiter::Parenthesis);
    const internals::Name& name = field.attrs.name().deserialize_name();
    out.push(cached_str_literal(name.value, name.span));
    out.close_group(open);
    out.punct('?');
    return Fragment::expression(std::move(out));
  }
  // The runtime's `missing_field` reads the field's own type, which a
  // `deserialize_with` function does not have to implement `Deserialize`.
  return Fragment::expression(quote(
      "return _brelk::__private229::Err( "
      "    <__A::Error as _brelk::de::Error>::missing_field(#name))",
      std::move(b)));
}

// Convenience form for a single field. It makes a new literal on each call, so deserialize_seq
// builds the literal once and calls the other overload.
TokenStream expr_is_missing_seq(std::size_t index, const ast::Field& field,
                                const attr::Container& cattrs, const std::string& expecting) {
  return expr_is_missing_seq(index, field, cattrs, syntax::str_literal(expecting));
}

// Follows the same order of rules as expr_is_missing, but a sequence that ends early has no field
// name to report. The last resort is therefore an invalid_length error with the index of the
// element that was not there. `index` counts elements read from the sequence, not fields of the
// struct.
TokenStream expr_is_missing_seq(std::size_t index, const ast::Field& field,
                                const attr::Container& cattrs,
                                const syntax::Token& expecting_literal) {
  const attr::Default& own = field.attrs.default_();
  switch (own.kind) {
    case attr::Default::Trait:
      return fixed_quote_spanned(field_span(field),
                                       "_brelk::__private229::Default::default()");
    case attr::Default::Function:
      return common_detail::call_path(own.path);
    case attr::Default::None:
      break;
  }
  Bindings b;
  if (!cattrs.default_().is_none()) {
    b.set(de_common_names().member, field.member.tokens());
    return quote("__default.#member", std::move(b));
  }
  // return _brelk::__private229::Err(
  //     _brelk::de::Error::invalid_length(#index, &#expecting))
  // written directly: this runs for every field of a sequence.
  TokenStream out = fixed_quote("return _brelk::__private229::Err");
  // Groups are closed from the inside out, `args` before `err`. For index 3 the result is `return
  // ...Err(...invalid_length(3usize, &"text"))`, and since `return` never yields a value, it fits
  // a match arm of any type.
  const std::size_t err = out.open_group(syntax::Delimiter::Parenthesis);
  out.append(fixed_quote("_brelk::de::Error::invalid_length"));
  const std::size_t args = out.open_group(syntax::Delimiter::Parenthesis);
  out.push(syntax::int_literal(index, "usize"));
  out.punct(',');
  out.punct('&');
  out.push(expecting_literal);
  out.close_group(args);
  out.close_group(err);
  return out;
}

// ---------------------------------------------------------------------------
// Sequences

Fragment deserialize_seq(const TokenStream& construct_path, const Parameters& params,
                         const Vec<ast::Field>& fields, bool named_fields,
                         const attr::Container& cattrs, const std::string& expecting) {
  // Skipped fields take no element from the sequence, so they must not count towards the length in
  // the message. For `S(u8, skipped u16, String)` the count is 2.
  std::size_t deserialized = 0;
  for (const ast::Field& field : fields) {
    if (!field.attrs.skip_deserializing()) ++deserialized;
  }
  const syntax::Token length_literal =
      syntax::str_literal(common_detail::length_text(cattrs, expecting, deserialized));

  TokenStream body;
  body.tokens.reserve(fields.size() * 40 + 16);  // about a field's statement each
  const attr::Default& container_default = cattrs.default_();
  // `__default` has to be declared before the field statements, because both missing-value
  // functions refer to it whenever the container has a default. Without a container default
  // nothing is declared and nothing refers to it. `Self::Value` means the body has to sit in an
  // impl with that associated type.
  if (container_default.kind == attr::Default::Trait) {
    body.append(fixed_quote(
        "let __default: Self::Value = _brelk::__private229::Default::default();"));
  } else if (container_default.kind == attr::Default::Function) {
    TokenStream path = syntax::tokens_of(container_default.path);
    const SpanId span = path.first_span();
    Bindings b;
    b.set(de_common_names().path, std::move(path));
    body.append(quote_spanned(span, "let __default: Self::Value = #path();", b));
  }

  // The fixed pieces of the per-field code, looked up once.
  const TokenStream& let = fixed_quote("let");
  const TokenStream& eq_match = fixed_quote("= match");
  const TokenStream& seq_arg = fixed_quote("(&mut __seq)?");
  // Runs apart from `i`: `i` numbers the variables over all fields, while this counts only the
  // fields that are read. In `S(u8, skipped u16, String)` the String has `i` 2 and sequence index
  // 1.
  std::size_t index_in_seq = 0;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const ast::Field& field = fields[i];
    const syntax::Text var = field_i_text(i);
    // A skipped field still gets its variable, because the constructor at the end names every
    // field. It does not touch `__seq`, so the next element goes to the next field that is read.
    if (field.attrs.skip_deserializing()) {
      // let #var = #missing;
      body.append(let);
      body.ident(var);
      body.punct('=');
      append_expr(expr_is_missing(field, cattrs), body);
      body.punct(';');
      continue;
    }
    // let #var = match #visit {
    //   _brelk::__private229::Some(__value) => __value,
    //   _brelk::__private229::None => #if_none,
    // };
    // written directly: this runs for every field.
    body.append(let);
    body.ident(var);
    body.append(eq_match);
    // The wrapper struct is declared inside the braces of the match operand. Each field has its
    // own scope that way, and two fields with `deserialize_with` can both declare
    // `__DeserializeWith` without a clash. The `map` then takes the plain value out, so the arms
    // below are the same for both kinds of field.
    if (const syntax::QPath* with = field.attrs.deserialize_with()) {
      DeserializeWithWrapper wrapper = wrap_deserialize_field_with(params, *field.ty, *with);
      Bindings w;
      w.set(de_common_names().wrapper, std::move(wrapper.wrapper))
          .set(de_common_names().wrapper_ty, std::move(wrapper.wrapper_ty));
      body.append(quote(
          "{ "
          "  #wrapper "
          "  _brelk::__private229::Option::map( "
          "      _brelk::de::SeqAccess::next_element::<#wrapper_ty>(&mut __seq)?, "
          "      |__wrap| __wrap.value) "
          "}",
          std::move(w)));
    } else {
      // `_brelk::de::SeqAccess::next_element::<#ty>` at the field, then
      // `(&mut __seq)?`.
      const SpanId span = field_span(field);
      // The opening `<` belongs to the fixed piece, but the type differs per field, so the closing
      // `>` is pushed by hand with the same span.
      body.append(fixed_quote_spanned(span, "_brelk::de::SeqAccess::next_element::<"));
      syntax::to_tokens(*field.ty, body);
      body.punct('>', false, span);
      body.append(seq_arg);
    }
    const std::size_t arms = body.open_group(syntax::Delimiter::Brace);
    body.append(fixed_quote(
        "_brelk::__private229::Some(__value) => __value, _brelk::__private229::None =>"));
    body.append(expr_is_missing_seq(index_in_seq, field, cattrs, length_literal));
    body.punct(',');
    body.close_group(arms);
    body.punct(';');
    // Reached only for fields that were read, since the skipped ones leave the loop body earlier.
    ++index_in_seq;
  }

  // Lists every field in declaration order, skipped ones included: `a: __field0, b: __field1` for
  // named fields, `__field0, __field1` for a tuple.
  TokenStream args;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) args.punct(',');
    if (named_fields) {
      fields[i].member.to_tokens(args);
      args.punct(':');
    }
    args.ident(field_i_text(i));
  }
  TokenStream result = construct_path;
  result.group(named_fields ? syntax::Delimiter::Brace : syntax::Delimiter::Parenthesis, args);
  // With a getter, the constructor builds the local type while the caller expects the remote one,
  // so the value goes through `Into`. For local `L` and remote `a::R` the result is
  // `Into::<a::R<T>>::into(L(__field0))`.
  if (params.has_getter) {
    Bindings b;
    b.set(de_common_names().this_type, params.this_type_tokens())
        .set(de_common_names().ty_generics, params.ty_generics())
        .set(de_common_names().result, std::move(result));
    result = quote("_brelk::__private229::Into::<#this_type #ty_generics>::into(#result)", b);
  }
  Bindings b;
  b.set(de_common_names().result, std::move(result));
  body.append(quote("_brelk::__private229::Ok(#result)", b));
  // The tokens hold `let` statements before the final `Ok`, so they form a block and not an
  // expression.
  return Fragment::block(std::move(body));
}

// ---------------------------------------------------------------------------
// The `deserialize_with` wrapper

DeserializeWithWrapper wrap_deserialize_with(const Parameters& params, const TokenStream& target_ty,
                                             const syntax::QPath& deserialize_with) {
  // `path(__deserializer)?`, the punctuation at the user's path so that a
  // function of the wrong type is reported at the attribute.
  TokenStream value = syntax::tokens_of(deserialize_with);
  const SpanId span = value.first_span();
  TokenStream arg;
  arg.ident("__deserializer");
  value.group(syntax::Delimiter::Parenthesis, arg, span);
  value.punct('?', false, span);

  TokenStream delife = params.delife();
  Bindings b;
  b.set(de_common_names().de_impl_generics, params.de_impl_generics())
      .set(de_common_names().de_ty_generics, params.de_ty_generics())
      .set(de_common_names().ty_generics, params.ty_generics())
      .set(de_common_names().where_clause, params.where_clause())
      .set(de_common_names().this_type, params.this_type_tokens())
      .set(de_common_names().delife, std::move(delife))
      .set(de_common_names().target_ty, target_ty)
      .set(de_common_names().value, std::move(value));
  DeserializeWithWrapper out;
  // Rust rejects a struct with a type or lifetime parameter that no field uses. `phantom` uses the
  // container's generics and `lifetime` uses the deserializer's lifetime, whatever the type of
  // `value` is. `b` is passed without a move because the second template below reads it again.
  out.wrapper = quote(
      "#[doc(hidden)] "
      "struct __DeserializeWith #de_impl_generics #where_clause { "
      "  value: #target_ty, "
      "  phantom: _brelk::__private229::PhantomData<#this_type #ty_generics>, "
      "  lifetime: _brelk::__private229::PhantomData<&#delife ()>, "
      "} "
      "#[automatically_derived] "
      "impl #de_impl_generics _brelk::Deserialize<#delife> for __DeserializeWith #de_ty_generics "
      "    #where_clause { "
      "  fn deserialize<__D>(__deserializer: __D) "
      "      -> _brelk::__private229::Result<Self, __D::Error> "
      "  where "
      "    __D: _brelk::Deserializer<#delife>, "
      "  { "
      "    _brelk::__private229::Ok(__DeserializeWith { "
      "      value: #value, "
      "      phantom: _brelk::__private229::PhantomData, "
      "      lifetime: _brelk::__private229::PhantomData, "
      "    }) "
      "  } "
      "}",
      b);
  // The type as it is written at the place of use, for example `__DeserializeWith<'de, 'a, T>`. It
  // only resolves where the `wrapper` declaration is in scope, so both parts have to be emitted
  // together.
  out.wrapper_ty = quote("__DeserializeWith #de_ty_generics", b);
  return out;
}

// The wrapper's `value` has exactly the field's type, so the user's function must return that type
// in its Result.
DeserializeWithWrapper wrap_deserialize_field_with(const Parameters& params,
                                                   const syntax::Type& field_ty,
                                                   const syntax::QPath& deserialize_with) {
  return wrap_deserialize_with(params, syntax::tokens_of(field_ty), deserialize_with);
}

// ---------------------------------------------------------------------------
// Building a variant from a read value

TokenStream unwrap_to_variant_closure(const Parameters& params, const ast::Variant& variant,
                                      bool wrapped) {
  TokenStream param;
  TokenStream value;
  param.ident("__wrap");
  // A wrapper struct has a known type, so the parameter needs no annotation and the content is its
  // `value` member. Without a wrapper the parameter is the content itself, and its type is spelled
  // out from the variant's fields.
  if (wrapped) {
    value = fixed_quote("__wrap.value");
  } else {
    param.punct(':');
    TokenStream tys;
    for (std::size_t i = 0; i < variant.fields.size(); ++i) {
      if (i > 0) tys.punct(',');
      syntax::to_tokens(*variant.fields[i].ty, tys);
    }
    // In Rust `(u8)` is just `u8`, while `(u8, String)` is a tuple and `()` is the unit type. One
    // field therefore arrives as the bare value, which the cases below depend on.
    param.group(syntax::Delimiter::Parenthesis, tys);
    value.ident("__wrap");
  }

  // `#value.0`, `#value.1`, ...: unsuffixed positions at the call site.
  auto positional = [&](std::size_t i) {
    TokenStream out = value;
    out.punct('.');
    // The suffix is empty because Rust does not accept `0usize` as a tuple position.
    out.push(syntax::int_literal(i, ""));
    return out;
  };

  TokenStream construct = params.this_value_tokens();
  // The first colon is marked as joined to the next one, so that the pair reads as `::`.
  construct.punct(':', true);
  construct.punct(':');
  syntax::to_tokens(variant.ident, construct);
  switch (variant.style) {
    case ast::Shape::Struct: {
      TokenStream members;
      for (std::size_t i = 0; i < variant.fields.size(); ++i) {
        if (i > 0) members.punct(',');
        variant.fields[i].member.to_tokens(members);
        members.punct(':');
        // A single named field takes the whole value, as in `E::One { a: __wrap }`, because there
        // is no tuple to index. Two fields give `a: __wrap.0, b: __wrap.1`.
        members.append(variant.fields.size() == 1 ? value : positional(i));
      }
      construct.group(syntax::Delimiter::Brace, members);
      break;
    }
    // Positions are used whatever the number of fields, so a variant with one unnamed field has to
    // arrive as Newtype, where the value is passed whole.
    case ast::Shape::Tuple: {
      TokenStream elements;
      for (std::size_t i = 0; i < variant.fields.size(); ++i) {
        if (i > 0) elements.punct(',');
        elements.append(positional(i));
      }
      construct.group(syntax::Delimiter::Parenthesis, elements);
      break;
    }
    case ast::Shape::Newtype:
      construct.group(syntax::Delimiter::Parenthesis, value);
      break;
    // The path alone is the value. The closure still takes its parameter, so callers can map over
    // the result as for the other styles.
    case ast::Shape::Unit:
      break;
  }

  TokenStream out;
  out.punct('|');
  out.append(std::move(param));
  out.punct('|');
  out.append(std::move(construct));
  return out;
}

}  // namespace brelk::de
