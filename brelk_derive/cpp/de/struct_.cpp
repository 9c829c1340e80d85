// Deserialize bodies for named fields: a visitor that reads the fields from a
// map (keys through a generated field identifier) and, where the input may
// be positional, from a sequence.
#include "de/struct_.h"

#include <string>
#include <utility>

#include "syntax/error.h"
#include "syntax/quote.h"
#include "syntax/vec.h"

namespace brelk::de::struct_ {

using identifier::FieldWithAliases;
using syntax::Bindings;
using syntax::quote;
using syntax::quote_spanned;
using syntax::SpanId;
using syntax::TokenStream;

namespace {

// The names this file's templates bind, interned once per process (a name
// made from a string literal is hashed and looked up again at every `set`).
struct StructBindingNames {
  // A text here has to equal the placeholder as the templates below spell it, without the `#`:
  // `seq_param` fills `#seq_param`.
  syntax::Text de_impl_generics{"de_impl_generics"}, de_ty_generics{"de_ty_generics"},
      delife{"delife"}, dispatch{"dispatch"}, expecting{"expecting"},
      extract_collected{"extract_collected"}, extract_values{"extract_values"},
      field_visitor{"field_visitor"}, fields_const{"fields_const"}, func{"func"},
      ignored_arm{"ignored_arm"}, let_collect{"let_collect"}, let_default{"let_default"},
      let_values{"let_values"}, match_keys{"match_keys"}, name{"name"}, names{"names"},
      path{"path"}, reject_leftovers{"reject_leftovers"}, seq_body{"seq_body"},
      seq_param{"seq_param"}, this_type{"this_type"}, ty{"ty"}, ty_generics{"ty_generics"},
      type_name{"type_name"}, value{"value"}, value_arms{"value_arms"},
      visit_map_body{"visit_map_body"}, visit_seq{"visit_seq"}, visitor_expr{"visitor_expr"},
      visitor_seed{"visitor_seed"}, where_clause{"where_clause"}, wrapper{"wrapper"},
      wrapper_ty{"wrapper_ty"};
};

// The table is built on the first call and shared afterwards; initialization of a function-local
// static is thread-safe. Because of `noexcept`, an exception while the texts are built would end
// the process.
const StructBindingNames& struct_names() noexcept {
  static const StructBindingNames names;
  return names;
}

}  // namespace

namespace struct_detail {

// Read from the map: neither skipped nor flattened.
bool is_deserialized(const ast::Field& field) {
  // A field with both `skip_deserializing` and `flatten` fails this test and the next one, so it
  // counts as skipped: no key is matched for it and it gets its missing value when the struct is
  // built.
  return !field.attrs.skip_deserializing() && !field.attrs.flatten();
}

bool is_flattened(const ast::Field& field) {
  return field.attrs.flatten() && !field.attrs.skip_deserializing();
}

// `let __default: Self::Value = ...;` for a container default, else nothing.
// A function path gives its span to the whole statement, so a function of
// the wrong type is reported at the attribute.
TokenStream let_default(const attr::Container& cattrs) {
  const attr::Default& container_default = cattrs.default_();
  switch (container_default.kind) {
    case attr::Default::None:
      // An empty stream makes the `#let_default` placeholder vanish, leaving no `__default`
      // variable in the generated body.
      return TokenStream();
    case attr::Default::Trait:
      return fixed_quote(
          "let __default: Self::Value = _brelk::__private229::Default::default();");
    case attr::Default::Function: {
      TokenStream path = syntax::tokens_of(container_default.path);
      // The span must be read before `path` is moved into the bindings on the next lines.
      const SpanId span = path.first_span();
      Bindings b;
      b.set(struct_names().path, std::move(path));
      return quote_spanned(span, "let __default: Self::Value = #path();", std::move(b));
    }
  }
  syntax::unreachable("unknown container default");
}

// The value of one map entry for a deserialized field; `ty` is the field's
// type as tokens.
TokenStream read_value(const Parameters& params, const ast::Field& field, const TokenStream& ty) {
  // `next_value` is given a type, not a function, so a `deserialize_with` path needs a generated
  // type that calls it. That type is declared inside its own block, which lets several fields of
  // one struct have such a wrapper without their names clashing. The error is returned unchanged,
  // with no `?` conversion.
  if (const syntax::QPath* with = field.attrs.deserialize_with()) {
    DeserializeWithWrapper wrapper = wrap_deserialize_field_with(params, *field.ty, *with);
    Bindings b;
    b.set(struct_names().wrapper, std::move(wrapper.wrapper))
        .set(struct_names().wrapper_ty, std::move(wrapper.wrapper_ty));
    return quote(
        "{ "
        "  #wrapper "
        "  match _brelk::de::MapAccess::next_value::<#wrapper_ty>(&mut __map) { "
        "    _brelk::__private229::Ok(__wrapper) => __wrapper.value, "
        "    _brelk::__private229::Err(__err) => { "
        "      return _brelk::__private229::Err(__err); "
        "    } "
        "  } "
        "}",
        std::move(b));
  }
  // The path points at the field, so a type without `Deserialize` is
  // reported there.
  // `_brelk::de::MapAccess::next_value::<#ty>` spanned, then `(&mut __map)?`.
  const SpanId span = field_span(field);
  // The closing `>` gets the field's span like the opening part, while the tokens of `ty` keep
  // their own. The trailing `?` makes the result an expression that returns early from the
  // generated `visit_map`, so it must stay inside a function returning a `Result`.
  TokenStream out = fixed_quote_spanned(span, "_brelk::de::MapAccess::next_value::<");
  out.append(ty);
  out.punct('>', false, span);
  out.append(fixed_quote("(&mut __map)?"));
  return out;
}

}  // namespace struct_detail

TokenStream deserialize_field_identifier(const Vec<FieldWithAliases>& fields,
                                         const attr::Container& cattrs, bool has_flatten) {
  // Both options stay empty when unknown fields are denied and nothing is flattened, so the
  // identifier enum gets no catch-all variant. `flatten` is tested first: together with
  // `deny_unknown_fields` it still collects unknown keys, and the rejection waits until the
  // flattened fields have been read.
  Opt<TokenStream> extra_variant;
  Opt<TokenStream> fallback;
  if (has_flatten) {
    // Unknown keys are kept for the flattened fields; the literal `'de` is
    // the identifier enum's own lifetime.
    extra_variant = fixed_quote("__other(_brelk::__private229::de::Content<'de>),");
    fallback = fixed_quote("_brelk::__private229::Ok(__Field::__other(__value))");
  } else if (!cattrs.deny_unknown_fields()) {
    extra_variant = fixed_quote("__ignore,");
    fallback = fixed_quote("_brelk::__private229::Ok(__Field::__ignore)");
  }
  // The variants chosen here must agree with the catch-all arm that `deserialize_map` writes:
  // `__other` is matched by name there, `__ignore` by `_`, and with neither the field arms alone
  // have to cover the enum.
  return Stmts(
      identifier::deserialize_generated(fields, has_flatten, false, extra_variant, fallback));
}

// Produces the body of `visit_map` in three phases: an empty `Option` variable per deserialized
// field, a loop that fills them from the keys in whatever order they arrive, and statements that
// unwrap them or supply missing values. The `has_flatten` argument must be the value given to
// `deserialize_field_identifier`, or the arms will not fit the generated `__Field`.
Fragment deserialize_map(const TokenStream& struct_path, const Parameters& params,
                         const Vec<ast::Field>& fields, const attr::Container& cattrs,
                         bool has_flatten) {
  // About the size each field's pieces take, so that they grow once.
  TokenStream let_values;
  // The reserved sizes are estimates in tokens per field; a longer type or wrapper just makes the
  // vector grow again.
  let_values.tokens.reserve(fields.size() * 20);
  TokenStream value_arms;
  value_arms.tokens.reserve(fields.size() * 56);
  // The fixed pieces of the per-field code, looked up once.
  const TokenStream& let_mut = fixed_quote("let mut");
  const TokenStream& option = fixed_quote(": _brelk::__private229::Option<");
  const TokenStream& none = fixed_quote("> = _brelk::__private229::None;");
  const TokenStream& field_path = fixed_quote("__Field::");
  const TokenStream& arrow = fixed_quote("=>");
  const TokenStream& is_some = fixed_quote("if _brelk::__private229::Option::is_some");
  const TokenStream& err = fixed_quote("return _brelk::__private229::Err");
  const TokenStream& duplicate = fixed_quote("<__A::Error as _brelk::de::Error>::duplicate_field");
  const TokenStream& set_some = fixed_quote("= _brelk::__private229::Some");
  const TokenStream& let = fixed_quote("let");
  const TokenStream& eq_match = fixed_quote("= match");
  const TokenStream& some = fixed_quote("_brelk::__private229::Some");
  const TokenStream& none_arrow = fixed_quote("_brelk::__private229::None =>");
  // Flattened fields clear this flag too, since it looks at `skip_deserializing` alone. The
  // empty-match form further down is therefore never chosen while `__Field` has an `__other`
  // variant.
  bool all_skipped = true;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const ast::Field& field = fields[i];
    if (!field.attrs.skip_deserializing()) all_skipped = false;
    // Skipping keeps the original index. With fields `a`, a skipped `b`, and `c`, the variables
    // are `__field0` and `__field2`, the same names that `deserialize` puts in the identifier
    // list.
    if (!struct_detail::is_deserialized(field)) continue;
    // Written directly (these run for every field), token for token as the
    // templates
    //   let mut #name: _brelk::__private229::Option<#ty> = _brelk::__private229::None;
    // and
    //   __Field::#name => {
    //     if _brelk::__private229::Option::is_some(&#name) {
    //       return _brelk::__private229::Err(
    //           <__A::Error as _brelk::de::Error>::duplicate_field(#deser_name));
    //     }
    //     #name = _brelk::__private229::Some(#read);
    //   }
    const syntax::Text name = field_i_text(i);
    // The type's tokens are printed once and used twice, in the `Option` declaration and in the
    // call to `read_value`.
    const TokenStream ty = syntax::tokens_of(*field.ty);
    let_values.append(let_mut);
    let_values.ident(name);
    let_values.append(option);
    let_values.append(ty);
    let_values.append(none);

    value_arms.append(field_path);
    value_arms.ident(name);
    value_arms.append(arrow);
    // Groups must be closed in the reverse order of opening. `arm`, `then` and `err` stay open
    // across others and so have their own variables, while `open` is reused for parentheses that
    // are closed before the next ones begin.
    const std::size_t arm = value_arms.open_group(syntax::Delimiter::Brace);
    value_arms.append(is_some);
    std::size_t open = value_arms.open_group(syntax::Delimiter::Parenthesis);
    value_arms.punct('&');
    value_arms.ident(name);
    value_arms.close_group(open);
    const std::size_t then = value_arms.open_group(syntax::Delimiter::Brace);
    // This appends the token stream `err` declared before the loop; the index declared on the next
    // line hides that name for the rest of the iteration, so the two lines cannot be swapped.
    value_arms.append(err);
    const std::size_t err = value_arms.open_group(syntax::Delimiter::Parenthesis);
    value_arms.append(duplicate);
    open = value_arms.open_group(syntax::Delimiter::Parenthesis);
    // The message names the field by its main deserialize name, even if the repeated key was
    // spelled as an alias. An alias and the main name lead to the same variable, so an input
    // giving both is reported as a duplicate.
    value_arms.push(cached_str_literal(field.attrs.name().deserialize_name().value,
                                       field.attrs.name().deserialize_name().span));
    value_arms.close_group(open);
    value_arms.close_group(err);
    value_arms.punct(';');
    value_arms.close_group(then);
    value_arms.ident(name);
    value_arms.append(set_some);
    open = value_arms.open_group(syntax::Delimiter::Parenthesis);
    // The value is read only after the duplicate test has passed, so a second occurrence of a key
    // fails before its value is looked at.
    value_arms.append(struct_detail::read_value(params, field, ty));
    value_arms.close_group(open);
    value_arms.punct(';');
    value_arms.close_group(arm);
  }

  TokenStream let_collect;
  TokenStream ignored_arm;
  if (has_flatten) {
    // The entries are wrapped in `Option` so that a flattened field can take one out and leave
    // `None` in its place; what is still `Some` at the end was used by none of them.
    let_collect = fixed_quote(
        "let mut __collect = _brelk::__private229::Vec::<_brelk::__private229::Option<( "
        "    _brelk::__private229::de::Content, _brelk::__private229::de::Content)>>::new();");
    ignored_arm = fixed_quote(
        "__Field::__other(__name) => { "
        "  __collect.push(_brelk::__private229::Some(( "
        "      __name, "
        "      _brelk::de::MapAccess::next_value_seed( "
        "          &mut __map, _brelk::__private229::de::ContentVisitor::new())?))); "
        "}");
  } else if (!cattrs.deny_unknown_fields()) {
    // The value of an unknown key still has to be consumed, or the map would be out of step when
    // the next key is requested. When unknown fields are denied no arm is written at all, and the
    // match is complete with the field variants alone.
    ignored_arm = fixed_quote(
        "_ => { "
        "  let _ = _brelk::de::MapAccess::next_value::<_brelk::de::IgnoredAny>(&mut __map)?; "
        "}");
  }

  // With `deny_unknown_fields` and nothing to read, `__Field` has no
  // variants: a key can only be an error, and an empty match says so.
  TokenStream match_keys;
  if (cattrs.deny_unknown_fields() && all_skipped) {
    // No loop is needed: `next_key` either fails on a key, which `?` returns, or yields `None` for
    // an empty map, and the closure never runs.
    match_keys = fixed_quote(
        "_brelk::__private229::Option::map( "
        "    _brelk::de::MapAccess::next_key::<__Field>(&mut __map)?, "
        "    |__impossible| match __impossible {});");
  } else {
    Bindings b;
    b.set(struct_names().value_arms, std::move(value_arms))
        .set(struct_names().ignored_arm, std::move(ignored_arm));
    match_keys = quote(
        "while let _brelk::__private229::Some(__key) = "
        "    _brelk::de::MapAccess::next_key::<__Field>(&mut __map)? { "
        "  match __key { #value_arms #ignored_arm } "
        "}",
        b);
  }

  TokenStream extract_values;
  extract_values.tokens.reserve(fields.size() * 24);
  TokenStream extract_collected;
  TokenStream inits;
  // This pass visits all the fields, because a struct expression must name the skipped ones as
  // well. For a plain `a`, a skipped `b` and a flattened `c` it yields `a: __field0, b: <missing
  // value>, c: __field2`.
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const ast::Field& field = fields[i];
    if (struct_detail::is_deserialized(field)) {
      // let #name = match #name {
      //   _brelk::__private229::Some(#name) => #name,
      //   _brelk::__private229::None => #missing
      // };
      const syntax::Text name = field_i_text(i);
      // The new variable shadows the `Option` of the same name, so from here on `__field0` stands
      // for the value itself, which is what the struct expression expects.
      extract_values.append(let);
      extract_values.ident(name);
      extract_values.append(eq_match);
      extract_values.ident(name);
      const std::size_t arms = extract_values.open_group(syntax::Delimiter::Brace);
      extract_values.append(some);
      const std::size_t open = extract_values.open_group(syntax::Delimiter::Parenthesis);
      extract_values.ident(name);
      extract_values.close_group(open);
      extract_values.append(arrow);
      extract_values.ident(name);
      extract_values.punct(',');
      extract_values.append(none_arrow);
      append_match(expr_is_missing(field, cattrs), extract_values);
      extract_values.close_group(arms);
      extract_values.punct(';');
    } else if (struct_detail::is_flattened(field)) {
      TokenStream func;
      // A custom function can be called directly here, without a wrapper type, since a
      // deserializer over the collected entries is at hand. The default call carries the field's
      // span so that a type without `Deserialize` is reported there.
      if (const syntax::QPath* with = field.attrs.deserialize_with()) {
        func = syntax::tokens_of(*with);
      } else {
        func = fixed_quote_spanned(field_span(field), "_brelk::de::Deserialize::deserialize");
      }
      Bindings b;
      // The flattened fields borrow `__collect` mutably one after another in declaration order, so
      // an entry taken out by an earlier one is no longer there for a later one. Changing the
      // order of such fields can change the result.
      b.set(struct_names().name, field_i_tokens(i))
          .set(struct_names().ty, syntax::tokens_of(*field.ty))
          .set(struct_names().func, std::move(func));
      extract_collected.append(
          quote("let #name: #ty = #func(_brelk::__private229::de::FlatMapDeserializer( "
                "    &mut __collect, _brelk::__private229::PhantomData))?;",
                b));
    }

    // `#member: #value` (the missing value of a skipped field) or
    // `#member: #name`, written directly.
    if (i > 0) inits.punct(',');
    // One initializer is written per field whatever its kind, which is why the comma above can
    // depend on the index alone.
    field.member.to_tokens(inits);
    inits.punct(':');
    if (field.attrs.skip_deserializing()) {
      append_expr(expr_is_missing(field, cattrs), inits);
    } else {
      inits.ident(field_i_text(i));
    }
  }

  // The flattened fields have taken out the entries they use; whatever is
  // left was not asked for by anybody.
  TokenStream reject_leftovers;
  if (has_flatten && cattrs.deny_unknown_fields()) {
    // Of the two nested `Some` patterns, the outer belongs to the iterator and the inner to the
    // slot. Just the first leftover is reported: if `x` and `y` remain, the error names `x`. A key
    // that cannot be viewed as a string gets the message without a name.
    reject_leftovers = fixed_quote(
        "if let _brelk::__private229::Some(_brelk::__private229::Some((__key, _))) = "
        "    __collect.into_iter().filter(_brelk::__private229::Option::is_some).next() { "
        "  if let _brelk::__private229::Some(__key) = "
        "      _brelk::__private229::de::content_as_str(&__key) { "
        "    return _brelk::__private229::Err( "
        "        _brelk::de::Error::custom(format_args!(\"unknown field `{}`\", &__key))); "
        "  } else { "
        "    return _brelk::__private229::Err( "
        "        _brelk::de::Error::custom(format_args!(\"unexpected map key\"))); "
        "  } "
        "}");
  }

  // The path is copied, then the braces are added; with no fields this gives `S {}`, which is
  // still a valid struct expression.
  TokenStream value = struct_path;
  value.group(syntax::Delimiter::Brace, inits);
  if (params.has_getter) {
    Bindings b;
    b.set(struct_names().this_type, params.this_type_tokens())
        .set(struct_names().ty_generics, params.ty_generics())
        .set(struct_names().value, std::move(value));
    // The target type is spelled out because inference has to pick the conversion; it is the
    // remote type, while `value` is built from the local one.
    value = quote("_brelk::__private229::Into::<#this_type #ty_generics>::into(#value)", b);
  }

  Bindings b;
  // The order in the template below matters. `__default` is declared before the extraction
  // statements and the final struct expression, where missing values are needed, and the leftover
  // check has to follow the flattened reads, or it would reject entries they were about to take.
  b.set(struct_names().let_values, std::move(let_values))
      .set(struct_names().let_collect, std::move(let_collect))
      .set(struct_names().match_keys, std::move(match_keys))
      .set(struct_names().let_default, struct_detail::let_default(cattrs))
      .set(struct_names().extract_values, std::move(extract_values))
      .set(struct_names().extract_collected, std::move(extract_collected))
      .set(struct_names().reject_leftovers, std::move(reject_leftovers))
      .set(struct_names().value, std::move(value));
  return Fragment::block(
      quote("#let_values "
            "#let_collect "
            "#match_keys "
            "#let_default "
            "#extract_values "
            "#extract_collected "
            "#reject_leftovers "
            "_brelk::__private229::Ok(#value)",
            std::move(b)));
}

// Assembles the complete body: the field identifier, the visitor with its methods, an optional
// seed implementation, the `FIELDS` constant, and the call that starts reading. `kind` decides the
// constructor path, whether a sequence is accepted, and which deserializer or variant access
// method receives the visitor.
Fragment deserialize(const Parameters& params, const Vec<ast::Field>& fields,
                     const attr::Container& cattrs, StructKind kind) {
  // A getter means the local mirror is built and then converted.
  TokenStream construct =
      params.has_getter ? syntax::tokens_of(params.ident) : params.this_value_tokens();
  TokenStream struct_path = construct;
  std::string expecting;
  if (kind.kind == StructKind::Plain) {
    expecting = "struct " + params.type_name();
  } else {
    // The first colon is marked as joined to the next so that the two read as one `::`, giving a
    // path such as `Type::Variant`.
    struct_path.punct(':', true);
    struct_path.punct(':');
    syntax::to_tokens(*kind.variant, struct_path);
    expecting = "struct variant " + params.type_name() + "::" + kind.variant->text;
  }
  // The container's custom text replaces the built one for the visitor's `expecting` as well as
  // for the text handed to `deserialize_seq`.
  if (const std::string* custom = cattrs.expecting()) expecting = *custom;

  // The identifier list: deserialized fields only, each keeping the index
  // it has among all fields.
  Vec<FieldWithAliases> field_list;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (!struct_detail::is_deserialized(fields[i])) continue;
    // The entry keeps a pointer to the field's alias list, which is read again for `FIELDS` below,
    // so `fields` must stay alive and unchanged until then.
    field_list.push_back(FieldWithAliases{field_i(i), &fields[i].attrs.aliases()});
  }
  const bool flatten = has_flatten(fields);

  TokenStream field_visitor = deserialize_field_identifier(field_list, cattrs, flatten);

  TokenStream delife = params.delife();
  Bindings b;
  // These bindings serve several templates, so `b` is passed without a move until the last `quote`
  // of the function; moving it earlier would leave the later templates without their values.
  b.set(struct_names().de_impl_generics, params.de_impl_generics())
      .set(struct_names().de_ty_generics, params.de_ty_generics())
      .set(struct_names().ty_generics, params.ty_generics())
      .set(struct_names().where_clause, params.where_clause())
      .set(struct_names().this_type, params.this_type_tokens())
      .set(struct_names().delife, delife);

  // A flattened field takes whatever keys are left over, which a sequence
  // has no notion of; an untagged variant is only ever read from a map.
  TokenStream visit_seq;
  // When the method is left out, the visitor falls back on the trait's own `visit_seq`. An
  // internally tagged variant keeps the method unless it has a flattened field.
  if (kind.kind != StructKind::UntaggedVariant && !flatten) {
    TokenStream seq_param;
    // With nothing to read from the sequence, the parameter is `_`, which avoids compiler warnings
    // about an unused variable and a needless `mut` in the user's crate.
    if (field_list.empty()) {
      seq_param.ident("_");
    } else {
      seq_param.ident("mut");
      seq_param.ident("__seq");
    }
    Bindings s;
    s.set(struct_names().delife, params.delife())
        .set(struct_names().seq_param, std::move(seq_param))
        .set(struct_names().seq_body,
             Stmts(deserialize_seq(struct_path, params, fields, true, cattrs, expecting)));
    visit_seq = quote(
        "#[inline] "
        "fn visit_seq<__A>(self, #seq_param: __A) "
        "    -> _brelk::__private229::Result<Self::Value, __A::Error> "
        "where "
        "  __A: _brelk::de::SeqAccess<#delife>, "
        "{ "
        "  #seq_body "
        "}",
        std::move(s));
  }

  Fragment visit_map_body = deserialize_map(struct_path, params, fields, cattrs, flatten);

  // A flattened variant is read as a newtype whose content is a map, so the
  // visitor must also be a seed.
  TokenStream visitor_seed;
  if (kind.kind == StructKind::ExternalVariant && flatten) {
    visitor_seed = quote(
        "#[automatically_derived] "
        "impl #de_impl_generics _brelk::de::DeserializeSeed<#delife> for __Visitor "
        "    #de_ty_generics #where_clause { "
        "  type Value = #this_type #ty_generics; "
        "  fn deserialize<__D>(self, __deserializer: __D) "
        "      -> _brelk::__private229::Result<Self::Value, __D::Error> "
        "  where "
        "    __D: _brelk::Deserializer<#delife>, "
        "  { "
        "    _brelk::Deserializer::deserialize_map(__deserializer, self) "
        "  } "
        "}",
        b);
  }

  TokenStream fields_const;
  // With a flattened field the full set of names is not known here, and the dispatch forms used in
  // that case do not mention `FIELDS`.
  if (!flatten) {
    TokenStream names;
    for (const FieldWithAliases& entry : field_list) {
      for (const internals::Name& name : *entry.aliases) {
        // The comma depends on whether anything was written yet, not on an index, because the
        // names come from two nested loops. Alias lists `a`, `b` and `c` of two fields become one
        // flat list of three names.
        if (!names.empty()) names.punct(',');
        names.push(cached_str_literal(name.value, name.span));
      }
    }
    Bindings f;
    f.set(struct_names().names, std::move(names));
    fields_const = quote("#[doc(hidden)] const FIELDS: &'static [&'static str] = &[#names];", f);
  }

  TokenStream type_name = name_literal(cattrs.name().deserialize_name());
  // The nested `quote` reads `b` while it is still being filled; this works because the type and
  // its generics were bound earlier. `visitor_expr` must in turn be bound before the dispatch
  // templates that use it.
  b.set(struct_names().type_name, std::move(type_name))
      .set(struct_names().visitor_expr, quote("__Visitor { "
                                 "  marker: _brelk::__private229::PhantomData::<#this_type "
                                 "      #ty_generics>, "
                                 "  lifetime: _brelk::__private229::PhantomData, "
                                 "}",
                                 b));
  TokenStream dispatch;
  switch (kind.kind) {
    case StructKind::Plain:
      // `deserialize_struct` announces a fixed list of fields to the format, which a struct with
      // flattened fields cannot give, so that case asks for a plain map.
      dispatch = flatten ? quote(
                               "_brelk::Deserializer::deserialize_map(__deserializer, "
                               "    #visitor_expr)",
                               b)
                         : quote(
                               "_brelk::Deserializer::deserialize_struct( "
                               "    __deserializer, #type_name, FIELDS, #visitor_expr)",
                               b);
      break;
    case StructKind::ExternalVariant:
      // A flattened variant passes the visitor as a seed, relying on the `DeserializeSeed`
      // implementation generated above under the same condition. The two conditions have to be
      // changed together.
      dispatch = flatten ? quote(
                               "_brelk::de::VariantAccess::newtype_variant_seed( "
                               "    __variant, #visitor_expr)",
                               b)
                         : quote(
                               "_brelk::de::VariantAccess::struct_variant( "
                               "    __variant, FIELDS, #visitor_expr)",
                               b);
      break;
    case StructKind::InternalVariant:
    case StructKind::UntaggedVariant:
      // The input's own shape selects the visit method here. For an untagged variant a sequence
      // finds no generated `visit_seq`, whereas an internally tagged one may accept it.
      dispatch = quote("_brelk::Deserializer::deserialize_any(__deserializer, #visitor_expr)", b);
      break;
  }

  TokenStream expecting_lit;
  expecting_lit.push(syntax::str_literal(expecting));
  b.set(struct_names().field_visitor, std::move(field_visitor))
      .set(struct_names().expecting, std::move(expecting_lit))
      .set(struct_names().visit_seq, std::move(visit_seq))
      .set(struct_names().visit_map_body, Stmts(std::move(visit_map_body)))
      .set(struct_names().visitor_seed, std::move(visitor_seed))
      .set(struct_names().fields_const, std::move(fields_const))
      .set(struct_names().dispatch, std::move(dispatch));
  // The dispatch call comes last and without a semicolon, since it is the value of the whole
  // block. The items before it may be empty streams: a missing `visit_seq`, seed or `FIELDS`
  // leaves valid code.
  return Fragment::block(
      quote("#field_visitor "
            BRELK_DE_VISITOR_HEAD
            "  #visit_seq "
            "  #[inline] "
            "  fn visit_map<__A>(self, mut __map: __A) "
            "      -> _brelk::__private229::Result<Self::Value, __A::Error> "
            "  where "
            "    __A: _brelk::de::MapAccess<#delife>, "
            "  { "
            "    #visit_map_body "
            "  } "
            "} "
            "#visitor_seed "
            "#fields_const "
            "#dispatch",
            std::move(b)));
}

}  // namespace brelk::de::struct_
