// Serialize bodies of unit, newtype, tuple and named-field structs, and the
// per-field statements that struct and tuple variants reuse.
#include <string>
#include <utility>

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
struct SerStructBindingNames {
  // Each name has to equal the `#name` placeholder used in the templates below, since that is how
  // a template finds its value. A new placeholder needs an entry here as well.
  syntax::Text field_expr{"field_expr"}, func{"func"}, len{"len"}, let_mut{"let_mut"}, ser{"ser"},
      serialize{"serialize"}, skip{"skip"}, stmts{"stmts"}, tag{"tag"}, tag_field{"tag_field"},
      type_name{"type_name"};
};

const SerStructBindingNames& ser_struct_names() noexcept {
  // A function-local static is built on first use, and the language makes that initialisation
  // thread-safe. Later calls only return the reference.
  static const SerStructBindingNames names;
  return names;
}

}  // namespace

namespace {

TokenStream type_name_literal(const attr::Container& cattrs) {
  // Takes the serialize-side name, so a `rename` on the container shows up in the generated
  // literal instead of the Rust identifier.
  return name_literal(cattrs.name().serialize_name());
}

// `+ 1`, or `+ if path(expr) { 0 } else { 1 }` for a field skipped at run time.
void append_len_term(TokenStream& len, const syntax::QPath* skip_if, const TokenStream& expr) {
  // The term starts with `+`, so the caller must already have put a first operand into `len`, such
  // as `0` or `false as usize`.
  len.punct('+');
  // Without a predicate the field is certain to be written and counts as 1. `expr` is not read on
  // this path, which is why callers may pass an empty stream.
  if (!skip_if) {
    len.literal("1");
    return;
  }
  // `if #path(#expr) { 0 } else { 1 }`
  len.append(fixed_quote("if"));
  syntax::to_tokens(*skip_if, len);
  // With path `p` and expression `&self.b` the finished term is `+ if p(&self.b) { 0 } else { 1
  // }`.
  len.group(syntax::Delimiter::Parenthesis, expr);
  len.append(fixed_quote("{ 0 } else { 1 }"));
}

}  // namespace

TokenStream serialize_field_path(StructTrait trait, SpanId span) {
  switch (trait) {
    case StructTrait::SerializeMap:
      // `serialize_entry` takes state, key and value in the same order as the two
      // `serialize_field` functions, so callers can write one argument list for whichever path
      // they get.
      return fixed_quote_spanned(span, "_brelk::ser::SerializeMap::serialize_entry");
    case StructTrait::SerializeStruct:
      return fixed_quote_spanned(span, "_brelk::ser::SerializeStruct::serialize_field");
    case StructTrait::SerializeStructVariant:
      return fixed_quote_spanned(span,
                                       "_brelk::ser::SerializeStructVariant::serialize_field");
  }
  syntax::unreachable("unknown struct trait");
}

Opt<TokenStream> skip_field_path(StructTrait trait, SpanId span) {
  switch (trait) {
    case StructTrait::SerializeMap:
      // Maps have no call for a skipped entry. Callers read nullopt as the signal to leave out the
      // `else` branch.
      return nullopt;
    case StructTrait::SerializeStruct:
      return fixed_quote_spanned(span, "_brelk::ser::SerializeStruct::skip_field");
    case StructTrait::SerializeStructVariant:
      return fixed_quote_spanned(span, "_brelk::ser::SerializeStructVariant::skip_field");
  }
  syntax::unreachable("unknown struct trait");
}

TokenStream serialize_element_path(TupleTrait trait, SpanId span) {
  switch (trait) {
    case TupleTrait::SerializeTuple:
      // Plain tuples name this method `serialize_element`; the other two traits call it
      // `serialize_field`. The arguments are the same, state and value without a key.
      return fixed_quote_spanned(span, "_brelk::ser::SerializeTuple::serialize_element");
    case TupleTrait::SerializeTupleStruct:
      return fixed_quote_spanned(span, "_brelk::ser::SerializeTupleStruct::serialize_field");
    case TupleTrait::SerializeTupleVariant:
      return fixed_quote_spanned(span, "_brelk::ser::SerializeTupleVariant::serialize_field");
  }
  syntax::unreachable("unknown tuple trait");
}

Opt<syntax::Error> field_count_error(const std::string& name, std::uint64_t count) {
  // The limit is inclusive: 4294967295 passes and 4294967296 is refused. The error is returned,
  // not thrown, so the caller decides how to raise it.
  if (count <= kMaxCount) return nullopt;
  return syntax::Error(syntax::kCallSite, syntax::kCallSite,
                       "too many fields in " + name + ": " + std::to_string(count) +
                           ", maximum supported count is " + std::to_string(kMaxCount));
}

Fragment serialize_unit_struct(const attr::Container& cattrs) {
  Bindings b;
  b.set(ser_struct_names().type_name, type_name_literal(cattrs));
  // There is no state to open or close, so a single call is the whole body and its result is the
  // function's result.
  return Fragment::expression(
      quote("_brelk::Serializer::serialize_unit_struct(__serializer, #type_name)", std::move(b)));
}

Fragment serialize_newtype_struct(const Parameters& params, const ast::Field& field,
                                  const attr::Container& cattrs) {
  // The skip attributes are not consulted here: a newtype writes its one field even when it is
  // marked as skipped, so `struct T(#[brelk(skip_serializing)] u8)` still passes `&self.0`.
  TokenStream field_expr = get_member(params, field, ast::Member::unnamed(0));
  if (const syntax::QPath* with = field.attrs.serialize_with()) {
    // The wrapper takes the place of the field expression as the value handed to the serializer,
    // so the call built below stays the same with or without `serialize_with`.
    field_expr = wrap_serialize_field_with(params, *field.ty, *with, field_expr);
  }
  Bindings b;
  // The function path carries the field's span, so a compiler message about the call, such as a
  // missing trait bound, lands on the user's field.
  b.set(
       ser_struct_names().func,
       fixed_quote_spanned(field_span(field), "_brelk::Serializer::serialize_newtype_struct"))
      .set(ser_struct_names().type_name, type_name_literal(cattrs))
      .set(ser_struct_names().field_expr, std::move(field_expr));
  return Fragment::expression(quote("#func(__serializer, #type_name, #field_expr)", std::move(b)));
}

Fragment serialize_tuple_struct(const Parameters& params, const Vec<ast::Field>& fields,
                                const attr::Container& cattrs) {
  Vec<TokenStream> stmts =
      serialize_tuple_struct_visitor(fields, params, false, TupleTrait::SerializeTupleStruct);

  // Decides whether the state is declared `mut`. With no field written nothing borrows it mutably,
  // and Rust would warn about an unused `mut` in the user's crate.
  bool any_serialized = false;
  TokenStream len;
  len.literal("0");
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const ast::Field& field = fields[i];
    // This test has to stay the same as the one in the visitor, or the announced length and the
    // emitted statements would disagree.
    if (field.attrs.skip_serializing()) continue;
    any_serialized = true;
    const syntax::QPath* skip_if = field.attrs.skip_serializing_if();
    // The index is the position in the declaration, not the number of fields written so far. A
    // field at position 2 after a skipped one is still read as `self.2`. The predicate call
    // appears twice in the output, here and around the statement, so it runs twice per
    // serialization.
    append_len_term(len, skip_if,
                    skip_if ? get_member(params, field, ast::Member::unnamed(i)) : TokenStream());
  }

  Bindings b;
  b.set(ser_struct_names().let_mut, mut_if(any_serialized))
      .set(ser_struct_names().type_name, type_name_literal(cattrs))
      .set(ser_struct_names().len, std::move(len))
      .set_list(ser_struct_names().stmts, std::move(stmts));
  // The last line of the template has no semicolon, so the result of `end` becomes the value of
  // the block.
  return Fragment::block(quote(
      "let #let_mut __brelk_state = _brelk::Serializer::serialize_tuple_struct( "
      "    __serializer, #type_name, #len)?; "
      "#(#stmts)* "
      "_brelk::ser::SerializeTupleStruct::end(__brelk_state)",
      std::move(b)));
}

Fragment serialize_struct(const Parameters& params, const Vec<ast::Field>& fields,
                          const attr::Container& cattrs) {
  // Checked before any code is generated. The count is that of all declared fields, including
  // skipped ones, and the message uses the serialized name.
  if (auto error = field_count_error(cattrs.name().serialize_name().value, fields.size())) {
    throw GenerationError{std::move(*error)};
  }
  for (const ast::Field& field : fields) {
    // One flattened field that is really written turns the whole struct into a map, because its
    // number of entries is not known in advance. A flattened field that is also skipped has no
    // such effect.
    if (field.attrs.flatten() && !field.attrs.skip_serializing()) {
      return serialize_struct_as_map(params, fields, cattrs);
    }
  }
  return serialize_struct_as_struct(params, fields, cattrs);
}

Fragment serialize_struct_as_struct(const Parameters& params,
                                    const Vec<ast::Field>& fields,
                                    const attr::Container& cattrs) {
  Vec<TokenStream> stmts =
      serialize_struct_visitor(fields, params, false, StructTrait::SerializeStruct);
  TokenStream tag_field = serialize_struct_tag_field(cattrs, StructTrait::SerializeStruct);
  // Has to be read before `tag_field` is moved into the bindings below, since both the length and
  // `mut` depend on it.
  bool has_tag = !tag_field.empty();

  TokenStream len;
  // The flag becomes a number in the generated code: `true as usize` counts the tag as 1 and
  // `false as usize` adds 0. It also gives the `+` terms their first operand, so a tagged struct
  // with one plain field has `true as usize + 1`.
  len.ident(has_tag ? "true" : "false");
  len.ident("as");
  len.ident("usize");
  for (const ast::Field& field : fields) {
    if (field.attrs.skip_serializing()) continue;
    const syntax::QPath* skip_if = field.attrs.skip_serializing_if();
    append_len_term(len, skip_if,
                    skip_if ? get_member(params, field, field.member) : TokenStream());
  }

  Bindings b;
  // Writing the tag borrows the state mutably too, so a tag alone is enough to need `mut`, even
  // when each field is skipped.
  b.set(ser_struct_names().let_mut, mut_if(any_serialized_field(fields) || has_tag))
      .set(ser_struct_names().type_name, type_name_literal(cattrs))
      .set(ser_struct_names().len, std::move(len))
      .set(ser_struct_names().tag_field, std::move(tag_field))
      .set_list(ser_struct_names().stmts, std::move(stmts));
  return Fragment::block(quote(
      "let #let_mut __brelk_state = _brelk::Serializer::serialize_struct( "
      "    __serializer, #type_name, #len)?; "
      "#tag_field "
      "#(#stmts)* "
      "_brelk::ser::SerializeStruct::end(__brelk_state)",
      std::move(b)));
}

Fragment serialize_struct_as_map(const Parameters& params, const Vec<ast::Field>& fields,
                                 const attr::Container& cattrs) {
  Vec<TokenStream> stmts =
      serialize_struct_visitor(fields, params, false, StructTrait::SerializeMap);
  TokenStream tag_field = serialize_struct_tag_field(cattrs, StructTrait::SerializeMap);
  bool has_tag = !tag_field.empty();

  Bindings b;
  b.set(ser_struct_names().let_mut, mut_if(any_serialized_field(fields) || has_tag))
      .set(ser_struct_names().tag_field, std::move(tag_field))
      .set_list(ser_struct_names().stmts, std::move(stmts));
  // The length is passed as None, as flattened fields may add a varying number of entries. The
  // type name is not passed either; it appears only as the value of an internal tag.
  return Fragment::block(quote(
      "let #let_mut __brelk_state = _brelk::Serializer::serialize_map( "
      "    __serializer, _brelk::__private229::None)?; "
      "#tag_field "
      "#(#stmts)* "
      "_brelk::ser::SerializeMap::end(__brelk_state)",
      std::move(b)));
}

Vec<TokenStream> serialize_struct_visitor(const Vec<ast::Field>& fields,
                                                  const Parameters& params, bool in_variant,
                                                  StructTrait trait) {
  // The fixed pieces of the per-field code, looked up once.
  const TokenStream& state = fixed_quote("&mut __brelk_state,");
  const TokenStream& try_end = fixed_quote("?;");
  const TokenStream& if_not = fixed_quote("if !");
  const TokenStream& else_ = fixed_quote("else");
  Vec<TokenStream> out;
  for (const ast::Field& field : fields) {
    // Skipped fields yield no statement, so the result can be shorter than `fields` and its
    // indices do not match theirs.
    if (field.attrs.skip_serializing()) continue;
    // Inside a variant the match pattern has already bound each field to a variable with the
    // member's name, so the name alone is the expression. Elsewhere the value is read through the
    // container.
    TokenStream field_expr =
        in_variant ? field.member.tokens() : get_member(params, field, field.member);
    TokenStream key = name_literal(field.attrs.name().serialize_name());

    // The test that skips the field; empty when none.
    TokenStream skip;
    // Built before `serialize_with` is applied, because the predicate must receive the field
    // itself and not the wrapper that replaces `field_expr` below.
    if (const syntax::QPath* skip_if = field.attrs.skip_serializing_if()) {
      // `#path(#expr)`
      skip = syntax::tokens_of(*skip_if);
      skip.group(syntax::Delimiter::Parenthesis, field_expr);
    }
    if (const syntax::QPath* with = field.attrs.serialize_with()) {
      field_expr = wrap_serialize_field_with(params, *field.ty, *with, field_expr);
    }
    SpanId span = field_span(field);

    TokenStream ser;
    // A flattened field has no key of its own. It serializes itself into the open map through
    // FlatMapSerializer, so its entries land beside those of the other fields. The added `&` gives
    // `&&self.f` for a plain member.
    if (field.attrs.flatten()) {
      Bindings b;
      b.set(ser_struct_names().field_expr, std::move(field_expr));
      b.set(ser_struct_names().serialize,
            fixed_quote_spanned(span, "_brelk::Serialize::serialize"));
      ser = quote(
          "#serialize(&#field_expr, "
          "    _brelk::__private229::ser::FlatMapSerializer(&mut __brelk_state))?;",
          b);
    } else {
      // `#func(&mut __brelk_state, #key, #field_expr)?;`, written directly:
      // this runs for every field.
      ser = serialize_field_path(trait, span);
      const std::size_t open = ser.open_group(syntax::Delimiter::Parenthesis);
      ser.append(state);
      // Copied and not moved, because the `skip_field` call further down needs the key again.
      ser.append(key);
      ser.punct(',');
      ser.append(std::move(field_expr));
      ser.close_group(open);
      ser.append(try_end);
    }

    if (skip.empty()) {
      out.push_back(std::move(ser));
      continue;
    }
    Opt<TokenStream> skip_func = skip_field_path(trait, span);
    if (skip_func) {
      // `if !#skip { #ser } else { #skip_func(&mut __brelk_state, #key)?; }`,
      // written directly.
      TokenStream stmt = if_not;
      stmt.append(std::move(skip));
      stmt.group(syntax::Delimiter::Brace, std::move(ser));
      stmt.append(else_);
      const std::size_t block = stmt.open_group(syntax::Delimiter::Brace);
      stmt.append(std::move(*skip_func));
      const std::size_t open = stmt.open_group(syntax::Delimiter::Parenthesis);
      stmt.append(state);
      stmt.append(key);
      stmt.close_group(open);
      stmt.append(try_end);
      stmt.close_group(block);
      out.push_back(std::move(stmt));
    } else {
      Bindings sb;
      // Map form: when the predicate holds, the entry is just left out, as there is nothing to
      // tell the serializer.
      sb.set(ser_struct_names().skip, std::move(skip)).set(ser_struct_names().ser, std::move(ser));
      out.push_back(quote("if !#skip { #ser }", sb));
    }
  }
  return out;
}

Vec<TokenStream> serialize_tuple_struct_visitor(const Vec<ast::Field>& fields,
                                                        const Parameters& params,
                                                        bool in_variant, TupleTrait trait) {
  // The fixed pieces of the per-field code, looked up once.
  const TokenStream& state = fixed_quote("&mut __brelk_state,");
  const TokenStream& try_end = fixed_quote("?;");
  Vec<TokenStream> out;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const ast::Field& field = fields[i];
    // `i` still advances over a skipped field, so later fields keep their declared index, both as
    // members and as bindings such as `__field2`.
    if (field.attrs.skip_serializing()) continue;
    TokenStream field_expr =
        in_variant ? tuple_binding(i) : get_member(params, field, ast::Member::unnamed(i));

    // The test that skips the field; empty when none.
    TokenStream skip;
    if (const syntax::QPath* skip_if = field.attrs.skip_serializing_if()) {
      // `#path(#expr)`
      skip = syntax::tokens_of(*skip_if);
      // The predicate gets its own copy of the unwrapped expression; `field_expr` may be replaced
      // just below and is moved into the call after that.
      skip.group(syntax::Delimiter::Parenthesis, field_expr);
    }
    if (const syntax::QPath* with = field.attrs.serialize_with()) {
      field_expr = wrap_serialize_field_with(params, *field.ty, *with, field_expr);
    }

    // `#func(&mut __brelk_state, #field_expr)?;`, written directly.
    TokenStream ser = serialize_element_path(trait, field_span(field));
    const std::size_t open = ser.open_group(syntax::Delimiter::Parenthesis);
    ser.append(state);
    ser.append(std::move(field_expr));
    ser.close_group(open);
    ser.append(try_end);
    if (skip.empty()) {
      out.push_back(std::move(ser));
    } else {
      Bindings sb;
      sb.set(ser_struct_names().skip, std::move(skip)).set(ser_struct_names().ser, std::move(ser));
      // Tuples have no call that reports a skipped element, so there is no `else`. The shorter
      // length announced by the caller is what accounts for it.
      out.push_back(quote("if !#skip { #ser }", sb));
    }
  }
  return out;
}

TokenStream serialize_struct_tag_field(const attr::Container& cattrs, StructTrait trait) {
  const attr::TagType& tag = cattrs.tag();
  // An empty stream means that there is no tag to write. Callers test for it to set the length and
  // `mut`, and an empty binding adds nothing to the template.
  if (tag.kind != attr::TagType::Internally) return {};
  Bindings b;
  // The tag belongs to no field, so its call keeps the call-site span. For `tag = "k"` on struct S
  // the statement passes `"k"` as key and `"S"` as value, through either the struct or the map
  // function.
  b.set(ser_struct_names().func, serialize_field_path(trait, syntax::kCallSite))
      .set_str(ser_struct_names().tag, tag.tag)
      .set(ser_struct_names().type_name, type_name_literal(cattrs));
  return quote("#func(&mut __brelk_state, #tag, #type_name)?;", std::move(b));
}

}  // namespace brelk::ser
