// The container model: the one description of the derived item that every
// later stage reads.
#include "internals/ast.h"

#include "internals/check.h"
#include "syntax/quote.h"

namespace brelk::internals::ast {

// Writes the member as it follows the dot in a field access: a name, or a bare index such as `0`.
// A named member takes its span from the identifier, an unnamed one from `span`.
void Member::to_tokens(syntax::TokenStream& out) const {
  if (kind == Kind::Named) {
    syntax::to_tokens(ident, out);
  } else {
    out.literal(std::to_string(index), span);
  }
}

// Fields come in declaration order, for an enum variant by variant. The pointers lead into this
// model, so they are valid only while its field and variant vectors stay unchanged.
Vec<const Field*> Data::all_fields() const {
  Vec<const Field*> out;
  if (kind == Kind::Struct) {
    for (const auto& f : fields) out.push_back(&f);
  } else {
    for (const auto& v : variants) {
      for (const auto& f : v.fields) out.push_back(&f);
    }
  }
  return out;
}

bool Data::has_getter() const {
  for (const Field* f : all_fields()) {
    if (f->attrs.getter()) return true;
  }
  return false;
}

// Gives the first field marked transparent, or null when there is none. An enum has no such field,
// whatever its variants contain.
const Field* Data::transparent_field() const {
  if (!is_struct()) return nullptr;
  for (const Field& field : fields) {
    if (field.attrs.transparent()) return &field;
  }
  return nullptr;
}

// Builds the model in a fixed order: container attributes, then variants and fields, which need
// the container's default, then renaming, then the checks, which see the final names. Errors are
// recorded in `cx`, and apart from a union the container is returned even when there are some, so
// callers must consult `cx` as well. The result keeps pointers into `item`, which must outlive it.
Opt<Container> Container::from_ast(const Ctxt& cx, const syntax::DeriveInput& item,
                                             DeriveKind derive,
                                             const syntax::Ident& private_ident) {
  // Built in place in the result (the one object returned).
  Opt<Container> result;
  Container& container = result.emplace();
  container.ident = item.ident;
  container.generics = &item.generics;
  container.original = &item;
  attr::Container& attrs = container.attrs;
  Data& data = container.data;

  // Attributes are read for every item kind, so a union still reports them.
  attr::Container::from_ast_into(attrs, cx, item);

  switch (item.kind) {
    case syntax::DataKind::Enum:
      data.kind = Data::Kind::Enum;
      data.variants = enum_from_ast(cx, item.variants, attrs.default_(), private_ident);
      break;
    case syntax::DataKind::Struct: {
      data.kind = Data::Kind::Struct;
      // A struct's fields belong to no variant, hence the null variant attributes.
      auto [style, fields] =
          struct_from_ast(cx, item.fields, nullptr, attrs.default_(), private_ident);
      data.style = style;
      data.fields = std::move(fields);
      break;
    }
    case syntax::DataKind::Union:
      cx.error_spanned_by_node(item, "Brelk does not support derive for unions");
      // The references taken above point into the result and dangle from here on, so the function
      // returns at once. An empty result therefore comes with a recorded error.
      result.reset();
      return result;
  }

  if (data.is_enum()) {
    for (auto& variant : data.variants) {
      // In an enum the container's `rename_all` applies to the variant names only. Fields take the
      // rules of their own variant, combined with the container's `rename_all_fields`. In a
      // struct, `rename_all` applies to the fields directly.
      variant.attrs.rename_by_rules(attrs.rename_all_rules());
      const RenameAllRules field_rules =
          variant.attrs.rename_all_rules().or_(attrs.rename_all_fields_rules());
      for (auto& field : variant.fields) field.attrs.rename_by_rules(field_rules);
    }
  } else {
    for (auto& field : data.fields) field.attrs.rename_by_rules(attrs.rename_all_rules());
  }

  check(cx, container, derive);
  return result;
}

Vec<Variant> enum_from_ast(const Ctxt& cx,
                                   const syntax::Punctuated<syntax::Variant>& variants,
                                   const attr::Default& container_default,
                                   const syntax::Ident& private_ident) {
  Vec<Variant> out;
  out.reserve(variants.size());
  for (const auto& variant : variants.items) {
    // Built in its place (reserved above, so `v` stays put).
    Variant& v = out.emplace_back();
    v.ident = variant.ident;
    // Read before the fields, because the field parser is given these attributes.
    attr::Variant::from_ast_into(v.attrs, cx, variant);
    auto [style, fields] =
        struct_from_ast(cx, variant.fields, &v.attrs, container_default, private_ident);
    v.style = style;
    v.fields = std::move(fields);
    v.original = &variant;
  }

  // Untagged variants are tried only after the tagged ones, so they must
  // come last.
  std::size_t last_tagged = out.size();
  // Searches from the back for the last tagged variant. If there is none, `last_tagged` stays at
  // the size and no order is enforced, which also covers an enum without variants.
  for (std::size_t i = out.size(); i-- > 0;) {
    if (!out[i].attrs.untagged()) {
      last_tagged = i;
      break;
    }
  }
  if (last_tagged != out.size()) {
    // An untagged variant before that index is misplaced. For tagged, untagged, tagged, untagged
    // the index is 2, so the variant at 1 is reported and the one at 3 is accepted. Each misplaced
    // variant gets its own error.
    for (std::size_t i = 0; i < last_tagged; ++i) {
      if (out[i].attrs.untagged()) {
        cx.error_spanned_by_node(out[i].ident,
                                 "all variants with the #[brelk(untagged)] attribute must be "
                                 "placed at the end of the enum");
      }
    }
  }
  return out;
}

// The shape follows the delimiters and not just the field count: an unnamed list with one field is
// a newtype, with none or several a tuple, and empty braces still give a struct rather than a
// unit.
std::pair<Shape, Vec<Field>> struct_from_ast(const Ctxt& cx, const syntax::Fields& fields,
                                                     const attr::Variant* variant_attrs,
                                                     const attr::Default& container_default,
                                                     const syntax::Ident& private_ident) {
  switch (fields.kind) {
    case syntax::FieldsKind::Named:
      return {Shape::Struct,
              fields_from_ast(cx, fields.fields, variant_attrs, container_default, private_ident)};
    case syntax::FieldsKind::Unnamed:
      return {fields.fields.size() == 1 ? Shape::Newtype : Shape::Tuple,
              fields_from_ast(cx, fields.fields, variant_attrs, container_default, private_ident)};
    case syntax::FieldsKind::Unit:
      break;
  }
  return {Shape::Unit, {}};
}

Vec<Field> fields_from_ast(const Ctxt& cx, const syntax::Punctuated<syntax::Field>& fields,
                                   const attr::Variant* variant_attrs,
                                   const attr::Default& container_default,
                                   const syntax::Ident& private_ident) {
  Vec<Field> out;
  out.reserve(fields.size());
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const syntax::Field& field = fields.items[i];
    // Built in its place (reserved above): a field's record is large.
    Field& f = out.emplace_back();
    if (field.ident) {
      f.member.ident = *field.ident;
    } else {
      // Only the unnamed case sets the kind; a named field keeps the default of `Member`. The
      // index is the position in the declaration, counting every field.
      f.member.kind = Member::Kind::Unnamed;
      f.member.index = static_cast<std::uint32_t>(i);
    }
    attr::Field::from_ast_into(f.attrs, cx, i, field, variant_attrs, container_default,
                               private_ident);
    // Points at the parsed type instead of copying it, so the syntax tree has to live as long as
    // the field.
    f.ty = &field.ty;
    f.original = &field;
  }
  return out;
}

}  // namespace brelk::internals::ast
