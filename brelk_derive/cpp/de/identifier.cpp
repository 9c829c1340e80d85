// Identifier enums and their visitors: the generated `__Field` enums of
// structs and enums, and the bodies of user enums marked `field_identifier`
// or `variant_identifier`.
#include "de/identifier.h"

#include <string>
#include <utility>

#include "syntax/error.h"
#include "syntax/quote.h"

namespace brelk::de::identifier {

using syntax::Bindings;
using syntax::quote;
using syntax::TokenStream;

namespace {

// The names this file's templates bind, interned once per process (a name
// made from a string literal is hashed and looked up again at every `set`).
struct IdentifierBindingNames {
  syntax::Text arms{"arms"}, as_byte_buf{"as_byte_buf"}, as_bytes{"as_bytes"}, as_str{"as_str"},
      as_string{"as_string"}, borrowed_arm{"borrowed_arm"}, bytes_arms{"bytes_arms"},
      bytes_to_str{"bytes_to_str"}, case_{"case"}, de_impl_generics{"de_impl_generics"},
      de_ty_generics{"de_ty_generics"}, delife{"delife"}, expecting{"expecting"},
      extra_variant{"extra_variant"}, fallback_arm{"fallback_arm"}, idents{"idents"},
      last{"last"}, lifetime{"lifetime"}, message{"message"}, method{"method"}, names{"names"},
      names_const{"names_const"}, names_ident{"names_ident"}, str_arms{"str_arms"},
      this_type{"this_type"}, this_value{"this_value"}, ty{"ty"}, ty_generics{"ty_generics"},
      u64_fallback{"u64_fallback"}, visit_other{"visit_other"}, visitor_impl{"visitor_impl"},
      where_clause{"where_clause"};
};

const IdentifierBindingNames& identifier_names() noexcept {
  static const IdentifierBindingNames names;
  return names;
}

}  // namespace

namespace {

TokenStream identifier_single_token(syntax::Token token) {
  TokenStream out;
  out.push(std::move(token));
  return out;
}

TokenStream identifier_ident_tokens(const syntax::Ident& ident) {
  TokenStream out;
  out.ident(ident.text, ident.span);
  return out;
}

// Appends the match arms
//   #(#labels => _brelk::__private229::Ok(#this_value::#variants),)*
// written directly (they are most of an identifier's tokens, one arm per
// accepted name or index): `labels[k]` is arm k's pattern, `variants[k]`
// its variant.
void append_identifier_arms(const Vec<syntax::Token>& labels, const Vec<syntax::Token>& variants,
                            const TokenStream& this_value, TokenStream& out) {
  const TokenStream& ok = fixed_quote("=> _brelk::__private229::Ok");
  // Each arm is the same number of tokens: grown once, not per arm.
  out.tokens.reserve(out.size() + labels.size() * (ok.size() + this_value.size() + 7));
  for (std::size_t k = 0; k < labels.size(); ++k) {
    out.push(labels[k]);
    out.append(ok);
    const std::size_t open = out.open_group(syntax::Delimiter::Parenthesis);
    out.append(this_value);
    out.punct(':', true);
    out.punct(':');
    out.push(variants[k]);
    out.close_group(open);
    out.punct(',');
  }
}

// The variant an entry's matches produce, as a token.
syntax::Token identifier_variant_token(const FieldWithAliases& field) {
  return syntax::Token::ident(syntax::Text(field.ident.text), field.ident.span);
}

// The match arms of the string and byte visits: one per accepted name, entry
// by entry and within an entry in the set's order, all arms of an entry
// producing its variant.
struct IdentifierNameArms {
  TokenStream str_arms;
  TokenStream bytes_arms;
};

IdentifierNameArms identifier_name_arms(const TokenStream& this_value,
                                        const Vec<FieldWithAliases>& fields) {
  Vec<syntax::Token> names, byte_names, variants;
  for (const FieldWithAliases& field : fields) {
    if (!field.aliases) continue;
    const syntax::Token variant = identifier_variant_token(field);
    for (const internals::Name& name : *field.aliases) {
      names.push_back(cached_str_literal(name.value, name.span));
      // `b"..."`: ASCII kept, every other byte (the UTF-8 encoding of
      // non-ASCII characters included) as a `\xNN` escape.
      byte_names.push_back(cached_byte_str_literal(name.value, name.span));
      variants.push_back(variant);
    }
  }
  IdentifierNameArms arms;
  append_identifier_arms(names, variants, this_value, arms.str_arms);
  append_identifier_arms(byte_names, variants, this_value, arms.bytes_arms);
  return arms;
}

// The thirteen scalar visits of an identifier that buffers unknown keys:
// every scalar becomes `__Field::__other` with the value as content.
TokenStream identifier_visit_other_collect() {
  static const char* const kScalars[][2] = {
      {"bool", "Bool"}, {"i8", "I8"},   {"i16", "I16"}, {"i32", "I32"},
      {"i64", "I64"},   {"u8", "U8"},   {"u16", "U16"}, {"u32", "U32"},
      {"u64", "U64"},   {"f32", "F32"}, {"f64", "F64"}, {"char", "Char"},
  };
  TokenStream out;
  for (const auto& scalar : kScalars) {
    Bindings b;
    b.set_ident(identifier_names().method, std::string("visit_") + scalar[0])
        .set_ident(identifier_names().ty, scalar[0])
        .set_ident(identifier_names().case_, scalar[1]);
    out.append(quote(
        "fn #method<__E>(self, __value: #ty) -> _brelk::__private229::Result<Self::Value, __E> "
        "where __E: _brelk::de::Error, "
        "{ _brelk::__private229::Ok(__Field::__other("
        "_brelk::__private229::de::Content::#case(__value))) }",
        b));
  }
  out.append(fixed_quote(
      "fn visit_unit<__E>(self) -> _brelk::__private229::Result<Self::Value, __E> "
      "where __E: _brelk::de::Error, "
      "{ _brelk::__private229::Ok(__Field::__other(_brelk::__private229::de::Content::Unit)) }"));
  return out;
}

// `visit_u64`: the list position of each entry maps to its variant; any other
// index is the fallback or an out-of-range error naming the list length.
TokenStream identifier_visit_u64(const TokenStream& this_value,
                                 const Vec<FieldWithAliases>& fields, bool is_variant,
                                 const Opt<TokenStream>& fallback) {
  Vec<syntax::Token> indices;
  Vec<syntax::Token> variants;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    indices.push_back(syntax::int_literal(i, "u64"));
    variants.push_back(identifier_variant_token(fields[i]));
  }
  TokenStream arms;
  append_identifier_arms(indices, variants, this_value, arms);

  TokenStream u64_fallback;
  if (fallback) {
    u64_fallback = *fallback;
  } else {
    std::string message = std::string(is_variant ? "variant" : "field") + " index 0 <= i < " +
                          std::to_string(fields.size());
    Bindings b;
    b.set_str(identifier_names().message, message);
    u64_fallback = quote(
        "_brelk::__private229::Err(_brelk::de::Error::invalid_value("
        "_brelk::de::Unexpected::Unsigned(__value), &#message,))",
        b);
  }

  Bindings b;
  b.set(identifier_names().arms, std::move(arms))
      .set(identifier_names().u64_fallback, std::move(u64_fallback));
  return quote(
      "fn visit_u64<__E>(self, __value: u64) -> _brelk::__private229::Result<Self::Value, __E> "
      "where __E: _brelk::de::Error, "
      "{ match __value { "
      "    #arms "
      "    _ => #u64_fallback, "
      "} }",
      std::move(b));
}

}  // namespace

Fragment deserialize_generated(const Vec<FieldWithAliases>& fields, bool has_flatten,
                               bool is_variant, const Opt<TokenStream>& extra_variant,
                               const Opt<TokenStream>& fallback) {
  // Unknown keys of a struct with a flattened field are kept as content for
  // the flattened field, which may borrow from the input: hence `<'de>`.
  bool collect = has_flatten && !is_variant;
  TokenStream lifetime = collect ? fixed_quote("<'de>") : TokenStream();

  TokenStream this_value;
  this_value.ident("__Field");
  Fragment visitor_impl =
      deserialize_identifier(this_value, fields, is_variant, fallback, nullopt, collect, nullopt);

  Vec<TokenStream> idents;
  for (const FieldWithAliases& field : fields) {
    idents.push_back(identifier_ident_tokens(field.ident));
  }

  Bindings b;
  b.set(identifier_names().lifetime, std::move(lifetime))
      .set_list(identifier_names().idents, std::move(idents))
      .set(identifier_names().extra_variant, extra_variant ? *extra_variant : TokenStream())
      .set(identifier_names().visitor_impl, Stmts(std::move(visitor_impl)));
  return Fragment::block(quote(
      "#[allow(non_camel_case_types)] "
      "#[doc(hidden)] "
      "enum __Field #lifetime { #(#idents,)* #extra_variant } "
      "#[doc(hidden)] "
      "struct __FieldVisitor; "
      "#[automatically_derived] "
      "impl<'de> _brelk::de::Visitor<'de> for __FieldVisitor { "
      "    type Value = __Field #lifetime; "
      "    #visitor_impl "
      "} "
      "#[automatically_derived] "
      "impl<'de> _brelk::Deserialize<'de> for __Field #lifetime { "
      "    #[inline] "
      "    fn deserialize<__D>(__deserializer: __D) "
      "        -> _brelk::__private229::Result<Self, __D::Error> "
      "    where __D: _brelk::Deserializer<'de>, "
      "    { _brelk::Deserializer::deserialize_identifier(__deserializer, __FieldVisitor) } "
      "}",
      std::move(b)));
}

Fragment deserialize_custom(const Parameters& params, const Vec<ast::Variant>& variants,
                            const attr::Container& cattrs) {
  bool is_variant = false;
  switch (cattrs.identifier()) {
    case attr::IdentifierKind::Variant:
      is_variant = true;
      break;
    case attr::IdentifierKind::Field:
      is_variant = false;
      break;
    case attr::IdentifierKind::None:
      syntax::unreachable("deserialize_custom on an enum that is not an identifier");
  }

  TokenStream this_type = params.this_type_tokens();
  TokenStream this_value = params.this_value_tokens();

  // A last variant marked `other` catches every unknown identifier as a unit;
  // a last newtype variant receives it as a value of its own field type, read
  // back from the raw identifier (borrowed when it arrived borrowed).
  std::size_t ordinary_count = variants.size();
  Opt<TokenStream> fallback;
  Opt<TokenStream> borrowed_fallback;
  if (!variants.empty()) {
    const ast::Variant& last = variants.back();
    Bindings b;
    b.set(identifier_names().this_value, this_value)
        .set(identifier_names().last, identifier_ident_tokens(last.ident));
    if (last.attrs.other()) {
      ordinary_count = variants.size() - 1;
      fallback = quote("_brelk::__private229::Ok(#this_value::#last)", b);
    } else if (last.style == ast::Shape::Newtype) {
      ordinary_count = variants.size() - 1;
      fallback = quote(
          "_brelk::__private229::Result::map(_brelk::Deserialize::deserialize("
          "_brelk::__private229::de::IdentifierDeserializer::from(__value)), "
          "#this_value::#last)",
          b);
      borrowed_fallback = quote(
          "_brelk::__private229::Result::map(_brelk::Deserialize::deserialize("
          "_brelk::__private229::de::IdentifierDeserializer::from("
          "_brelk::__private229::de::Borrowed(__value))), "
          "#this_value::#last)",
          b);
    }
  }

  Vec<FieldWithAliases> fields;
  for (std::size_t i = 0; i < ordinary_count; ++i) {
    fields.push_back(FieldWithAliases{variants[i].ident, &variants[i].attrs.aliases()});
  }

  // The unknown-name errors list the accepted names; with a fallback there
  // is no such error, so no list.
  TokenStream names_const;
  if (!fallback) {
    Vec<TokenStream> names;
    for (const FieldWithAliases& field : fields) {
      for (const internals::Name& name : *field.aliases) {
        names.push_back(identifier_single_token(cached_str_literal(name.value, name.span)));
      }
    }
    Bindings b;
    b.set_ident(identifier_names().names_ident, is_variant ? "VARIANTS" : "FIELDS")
        .set_list(identifier_names().names, std::move(names));
    names_const = quote(
        "#[doc(hidden)] const #names_ident: &'static [&'static str] = &[ #(#names),* ];", b);
  }

  Opt<std::string> expecting;
  if (const std::string* text = cattrs.expecting()) expecting = *text;
  Fragment visitor_impl = deserialize_identifier(this_value, fields, is_variant, fallback,
                                                 borrowed_fallback, false, expecting);

  Bindings b;
  b.set(identifier_names().names_const, std::move(names_const))
      .set(identifier_names().this_type, std::move(this_type))
      .set(identifier_names().de_impl_generics, params.de_impl_generics())
      .set(identifier_names().de_ty_generics, params.de_ty_generics())
      .set(identifier_names().ty_generics, params.ty_generics())
      .set(identifier_names().where_clause, params.where_clause())
      .set(identifier_names().delife, params.delife())
      .set(identifier_names().visitor_impl, Stmts(std::move(visitor_impl)));
  return Fragment::block(quote(
      "#names_const "
      "#[doc(hidden)] "
      "struct __FieldVisitor #de_impl_generics #where_clause { "
      "    marker: _brelk::__private229::PhantomData<#this_type #ty_generics>, "
      "    lifetime: _brelk::__private229::PhantomData<&#delife ()>, "
      "} "
      "#[automatically_derived] "
      "impl #de_impl_generics _brelk::de::Visitor<#delife> for __FieldVisitor #de_ty_generics "
      "#where_clause { "
      "    type Value = #this_type #ty_generics; "
      "    #visitor_impl "
      "} "
      "let __visitor = __FieldVisitor { "
      "    marker: _brelk::__private229::PhantomData::<#this_type #ty_generics>, "
      "    lifetime: _brelk::__private229::PhantomData, "
      "}; "
      "_brelk::Deserializer::deserialize_identifier(__deserializer, __visitor)",
      std::move(b)));
}

Fragment deserialize_identifier(const TokenStream& this_value,
                                const Vec<FieldWithAliases>& fields, bool is_variant,
                                const Opt<TokenStream>& fallback,
                                const Opt<TokenStream>& borrowed_fallback, bool collect,
                                const Opt<std::string>& expecting) {
  IdentifierNameArms arms = identifier_name_arms(this_value, fields);

  std::string expecting_text =
      expecting ? *expecting : (is_variant ? "variant identifier" : "field identifier");

  // Unknown bytes are named in the error as text; a fallback or a buffered
  // key takes them as they are.
  TokenStream bytes_to_str;
  if (!fallback && !collect) {
    bytes_to_str =
        fixed_quote("let __value = &_brelk::__private229::from_utf8_lossy(__value);");
  }

  TokenStream as_string, as_str, as_byte_buf, as_bytes;
  if (collect) {
    as_string = fixed_quote(
        "let __value = _brelk::__private229::de::Content::String("
        "_brelk::__private229::ToString::to_string(__value));");
    as_str = fixed_quote("let __value = _brelk::__private229::de::Content::Str(__value);");
    as_byte_buf = fixed_quote(
        "let __value = _brelk::__private229::de::Content::ByteBuf(__value.to_vec());");
    as_bytes =
        fixed_quote("let __value = _brelk::__private229::de::Content::Bytes(__value);");
  }

  TokenStream fallback_arm;
  if (fallback) {
    fallback_arm = *fallback;
  } else if (is_variant) {
    fallback_arm = fixed_quote(
        "_brelk::__private229::Err(_brelk::de::Error::unknown_variant(__value, VARIANTS))");
  } else {
    fallback_arm = fixed_quote(
        "_brelk::__private229::Err(_brelk::de::Error::unknown_field(__value, FIELDS))");
  }

  TokenStream visit_other = collect
                                ? identifier_visit_other_collect()
                                : identifier_visit_u64(this_value, fields, is_variant, fallback);

  Bindings b;
  b.set(identifier_names().str_arms, std::move(arms.str_arms))
      .set(identifier_names().bytes_arms, std::move(arms.bytes_arms))
      .set_str(identifier_names().expecting, expecting_text)
      .set(identifier_names().bytes_to_str, std::move(bytes_to_str))
      .set(identifier_names().as_string, std::move(as_string))
      .set(identifier_names().as_str, std::move(as_str))
      .set(identifier_names().as_byte_buf, std::move(as_byte_buf))
      .set(identifier_names().as_bytes, std::move(as_bytes))
      .set(identifier_names().fallback_arm, fallback_arm)
      .set(identifier_names().borrowed_arm, borrowed_fallback ? *borrowed_fallback : fallback_arm)
      .set(identifier_names().visit_other, std::move(visit_other));

  // Keys that arrive borrowed are kept borrowed: as buffered content, or
  // handed to the catch-all variant without a copy. Expanded first, from
  // copies of the bindings, so that the owned visits below can take the
  // arms (one per name, most of the tokens) without copying them.
  TokenStream borrowed_visits;
  if (borrowed_fallback || collect) {
    borrowed_visits = quote(
        "fn visit_borrowed_str<__E>(self, __value: &'de str) "
        "    -> _brelk::__private229::Result<Self::Value, __E> "
        "where __E: _brelk::de::Error, "
        "{ match __value { "
        "    #str_arms "
        "    _ => { #as_str #borrowed_arm } "
        "} } "
        "fn visit_borrowed_bytes<__E>(self, __value: &'de [u8]) "
        "    -> _brelk::__private229::Result<Self::Value, __E> "
        "where __E: _brelk::de::Error, "
        "{ match __value { "
        "    #bytes_arms "
        "    _ => { #bytes_to_str #as_bytes #borrowed_arm } "
        "} }",
        b);
  }

  TokenStream out = quote(
      "fn expecting(&self, __formatter: &mut _brelk::__private229::Formatter) "
      "    -> _brelk::__private229::fmt::Result "
      "{ _brelk::__private229::Formatter::write_str(__formatter, #expecting) } "
      "#visit_other "
      "fn visit_str<__E>(self, __value: &str) -> _brelk::__private229::Result<Self::Value, __E> "
      "where __E: _brelk::de::Error, "
      "{ match __value { "
      "    #str_arms "
      "    _ => { #as_string #fallback_arm } "
      "} } "
      "fn visit_bytes<__E>(self, __value: &[u8]) "
      "    -> _brelk::__private229::Result<Self::Value, __E> "
      "where __E: _brelk::de::Error, "
      "{ match __value { "
      "    #bytes_arms "
      "    _ => { #bytes_to_str #as_byte_buf #fallback_arm } "
      "} }",
      std::move(b));
  out.append(std::move(borrowed_visits));
  return Fragment::block(std::move(out));
}

}  // namespace brelk::de::identifier
