// Semantic checks across container, variant and field attributes.
#include "internals/check.h"

#include "internals/respan.h"

namespace brelk::internals {

using ast::Shape;

namespace {

// Checks that attributes on a container, its variants and its fields make sense together. The
// entry point runs a fixed series of passes; none returns a result, and errors go to the Ctxt, so
// one run can report problems from several passes. The passes take the container as const except
// the transparent check, which also marks the field chosen to stand for the whole struct. Errors
// about the item as a whole are placed on the original derive input, which must therefore be
// non-null; narrower ones point at a variant, field, type or path.
const syntax::DeriveInput& item_of(const ast::Container& cont) { return *cont.original; }

}  // namespace

// A pass that returns early ends only itself, and the later ones still run. `derive` matters only
// to check_transparent, because the fields that qualify there differ between writing and reading.
void check(const Ctxt& cx, ast::Container& container, DeriveKind derive) {
  check_default_on_tuple(cx, container);
  check_remote_generic(cx, container);
  check_getter(cx, container);
  check_flatten(cx, container);
  check_identifier(cx, container);
  check_variant_skip_attrs(cx, container);
  check_internal_tag_field_name_conflict(cx, container);
  check_adjacent_tag_conflict(cx, container);
  check_transparent(cx, container, derive);
  check_from_and_try_from(cx, container);
}

// A tuple struct is read positionally: once a field may be missing (it has a
// default), every later one may be missing too, so it needs a default as well.
void check_default_on_tuple(const Ctxt& cx, const ast::Container& cont) {
  // With a default on the container, no field needs one of its own.
  if (!cont.attrs.default_().is_none()) return;
  if (!cont.data.is_struct() || cont.data.style != Shape::Tuple) return;
  // The first field with a default; the field count while there is none.
  const std::size_t none = cont.data.fields.size();
  std::size_t first_default = none;
  for (std::size_t i = 0; i < cont.data.fields.size(); ++i) {
    const ast::Field& field = cont.data.fields[i];
    // A skipped field is not read from the input, so it neither starts the run of defaults nor has
    // to continue it. For a default on field 0, a skipped field 1 and a plain field 2, the error
    // lands on field 2 and names field 0.
    if (field.attrs.skip_deserializing()) continue;
    if (first_default == none) {
      if (!field.attrs.default_().is_none()) first_default = i;
      continue;
    }
    if (field.attrs.default_().is_none()) {
      cx.error_spanned_by_node(*field.ty,
                               "field must have #[brelk(default)] because previous "
                               "field " +
                                   std::to_string(first_default) + " has #[brelk(default)]");
    }
  }
}

void check_remote_generic(const Ctxt& cx, const ast::Container& cont) {
  const syntax::Path* remote = cont.attrs.remote();
  // Only a container with generic parameters is checked. The test for empty segments must come
  // before back() below, which needs at least one.
  if (!remote || cont.generics->params.empty() || remote->segments.empty()) return;
  // Only the last segment is examined: in `a::B<T>` the arguments of B are what gets reported.
  if (remote->segments.back().args_kind != syntax::PathArgsKind::None) {
    cx.error_spanned_by_node(*remote, "remove generic parameters from this path");
  }
}

void check_getter(const Ctxt& cx, const ast::Container& cont) {
  if (!cont.data.has_getter()) return;
  // The enum test comes first, so an enum that also lacks `remote` gets one error and not two.
  if (cont.data.is_enum()) {
    cx.error_spanned_by_node(item_of(cont), "#[brelk(getter = \"...\")] is not allowed in an enum");
  } else if (!cont.attrs.remote()) {
    cx.error_spanned_by_node(item_of(cont),
                             "#[brelk(getter = \"...\")] can only be used in structs that have "
                             "#[brelk(remote = \"...\")]");
  }
}

void check_flatten(const Ctxt& cx, const ast::Container& cont) {
  // An enum keeps its fields under its variants and a struct holds them directly. Each field is
  // judged by the style of what encloses it, so one struct variant may use flatten while a tuple
  // variant beside it may not.
  if (cont.data.is_enum()) {
    for (const auto& variant : cont.data.variants) {
      for (const auto& field : variant.fields) check_flatten_field(cx, variant.style, field);
    }
  } else {
    for (const auto& field : cont.data.fields) check_flatten_field(cx, cont.data.style, field);
  }
}

void check_flatten_field(const Ctxt& cx, Shape style, const ast::Field& field) {
  if (!field.attrs.flatten()) return;
  switch (style) {
    case Shape::Tuple:
      cx.error_spanned_by_node(*field.original,
                               "#[brelk(flatten)] cannot be used on tuple structs");
      break;
    case Shape::Newtype:
      cx.error_spanned_by_node(*field.original,
                               "#[brelk(flatten)] cannot be used on newtype structs");
      break;
    case Shape::Struct:
    case Shape::Unit:
      break;
  }
}

// An identifier enum names fields or variants; a catch-all (`other`, or a
// trailing newtype variant of a field identifier) must come last.
void check_identifier(const Ctxt& cx, const ast::Container& cont) {
  if (!cont.data.is_enum()) return;
  using attr::IdentifierKind;
  const IdentifierKind kind = cont.attrs.identifier();
  const bool untagged = cont.attrs.tag().kind == attr::TagType::Untagged;
  const auto& variants = cont.data.variants;
  for (std::size_t i = 0; i < variants.size(); ++i) {
    const ast::Variant& variant = variants[i];
    const bool last = i + 1 == variants.size();
    const auto report = [&](const std::string& message) {
      cx.error_spanned_by_node(*variant.original, message);
    };
    // The tests run from general to specific and give at most one message per variant. A variant
    // identifier refuses `other` outright, an untagged enum refuses it only if it is not an
    // identifier, and the rest need a unit variant in last place. A tuple variant marked `other`
    // in the middle is told only about its shape.
    if (variant.attrs.other()) {
      if (kind == IdentifierKind::Variant) {
        report("#[brelk(other)] may not be used on a variant identifier");
      } else if (kind == IdentifierKind::None && untagged) {
        report("#[brelk(other)] cannot appear on untagged enum");
      } else if (variant.style == Shape::Unit) {
        if (!last) report("#[brelk(other)] must be on the last variant");
      } else {
        report("#[brelk(other)] must be on a unit variant");
      }
      // The rules below are for variants without `other`; falling through would let a newtype
      // variant be reported twice.
      continue;
    }
    // Ordinary enums may have variants of any shape, and a unit variant suits both kinds of
    // identifier.
    if (kind == IdentifierKind::None || variant.style == Shape::Unit) continue;
    if (kind == IdentifierKind::Field) {
      if (variant.style == Shape::Newtype) {
        // In a field identifier with variants A, Rest(String) and B, Rest is reported because B
        // follows it; as the last variant it would pass.
        if (!last) report("`" + variant.ident.text + "` must be the last variant");
      } else {
        report("#[brelk(field_identifier)] may only contain unit variants");
      }
    } else {
      report("#[brelk(variant_identifier)] may only contain unit variants");
    }
  }
}

// The serialize and deserialize halves are independent and neither stops at its first error, so
// one variant can collect several. Under serialize_with, a field with both skip_serializing and
// skip_serializing_if produces two. The deserialize half has no counterpart to
// skip_serializing_if, which concerns writing only.
void check_variant_skip_attrs(const Ctxt& cx, const ast::Container& cont) {
  if (!cont.data.is_enum()) return;
  for (const auto& variant : cont.data.variants) {
    const std::string name = variant.ident.text;
    const auto report = [&](const std::string& message) {
      cx.error_spanned_by_node(*variant.original, message);
    };
    if (variant.attrs.serialize_with()) {
      if (variant.attrs.skip_serializing()) {
        report("variant `" + name +
               "` cannot have both #[brelk(serialize_with)] and #[brelk(skip_serializing)]");
      }
      for (const auto& field : variant.fields) {
        const std::string member = member_message(field.member);
        if (field.attrs.skip_serializing()) {
          report("variant `" + name + "` cannot have both #[brelk(serialize_with)] and a field " +
                 member + " marked with #[brelk(skip_serializing)]");
        }
        if (field.attrs.skip_serializing_if()) {
          report("variant `" + name + "` cannot have both #[brelk(serialize_with)] and a field " +
                 member + " marked with #[brelk(skip_serializing_if)]");
        }
      }
    }
    if (variant.attrs.deserialize_with()) {
      if (variant.attrs.skip_deserializing()) {
        report("variant `" + name +
               "` cannot have both #[brelk(deserialize_with)] and #[brelk(skip_deserializing)]");
      }
      for (const auto& field : variant.fields) {
        if (field.attrs.skip_deserializing()) {
          report("variant `" + name + "` cannot have both #[brelk(deserialize_with)] and a field " +
                 member_message(field.member) + " marked with #[brelk(skip_deserializing)]");
        }
      }
    }
  }
}

// An internally tagged variant writes the tag among its own fields, so no
// field may use the tag's name. Only the first conflict is reported.
void check_internal_tag_field_name_conflict(const Ctxt& cx, const ast::Container& cont) {
  if (!cont.data.is_enum()) return;
  const attr::TagType& tag = cont.attrs.tag();
  if (tag.kind != attr::TagType::Internally) return;
  for (const auto& variant : cont.data.variants) {
    // Only struct variants have named fields that could clash, and an untagged variant carries no
    // tag.
    if (variant.style != Shape::Struct || variant.attrs.untagged()) continue;
    for (const auto& field : variant.fields) {
      // A direction counts only if neither the field nor its variant is skipped in it. A field
      // skipped both ways may therefore share the tag's name.
      const bool check_ser = !(field.attrs.skip_serializing() || variant.attrs.skip_serializing());
      const bool check_de =
          !(field.attrs.skip_deserializing() || variant.attrs.skip_deserializing());
      // Writing uses a single name, while reading accepts any alias. With the tag `type`, a field
      // written as `kind` still conflicts if `type` is among its aliases and it is deserialized.
      bool conflict = check_ser && field.attrs.name().serialize_name().value == tag.tag;
      if (!conflict && check_de) {
        for (const Name& alias : field.attrs.aliases()) {
          if (alias.value == tag.tag) conflict = true;
        }
      }
      if (conflict) {
        cx.error_spanned_by_node(
            item_of(cont), "variant field name `" + tag.tag + "` conflicts with internal tag");
        return;
      }
    }
  }
}

void check_adjacent_tag_conflict(const Ctxt& cx, const ast::Container& cont) {
  const attr::TagType& tag = cont.attrs.tag();
  // The tag and the content are two keys side by side, so they need different names; using `t` for
  // both is an error.
  if (tag.kind != attr::TagType::Adjacently || tag.tag != tag.content) return;
  cx.error_spanned_by_node(
      item_of(cont), "enum tags `" + tag.tag + "` for type and content conflict with each other");
}

void check_transparent(const Ctxt& cx, ast::Container& cont, DeriveKind derive) {
  if (!cont.attrs.transparent()) return;
  const syntax::DeriveInput& item = item_of(cont);
  // These three conflicts are reported without returning, so several can appear together, and the
  // search below still runs and may mark a field.
  if (cont.attrs.type_from()) {
    cx.error_spanned_by_node(item,
                             "#[brelk(transparent)] is not allowed with #[brelk(from = \"...\")]");
  }
  if (cont.attrs.type_try_from()) {
    cx.error_spanned_by_node(
        item, "#[brelk(transparent)] is not allowed with #[brelk(try_from = \"...\")]");
  }
  if (cont.attrs.type_into()) {
    cx.error_spanned_by_node(item,
                             "#[brelk(transparent)] is not allowed with #[brelk(into = \"...\")]");
  }
  // Enums and unit structs return at once, since the search below needs a struct's fields and
  // would add a second, misleading error.
  if (cont.data.is_enum()) {
    cx.error_spanned_by_node(item, "#[brelk(transparent)] is not allowed on an enum");
    return;
  }
  if (cont.data.style == Shape::Unit) {
    cx.error_spanned_by_node(item, "#[brelk(transparent)] is not allowed on a unit struct");
    return;
  }

  // Points into the container's own field list, so the mark set below reaches the container. The
  // loop must bind by reference for this to hold.
  ast::Field* transparent_field = nullptr;
  for (auto& field : cont.data.fields) {
    if (!allow_transparent(field, derive)) continue;
    // Marking waits until the whole list has been scanned, so a struct with two candidates is
    // reported and left with no field marked.
    if (transparent_field) {
      cx.error_spanned_by_node(
          item, "#[brelk(transparent)] requires struct to have at most one transparent field");
      return;
    }
    transparent_field = &field;
  }
  if (transparent_field) {
    transparent_field->attrs.mark_transparent();
  } else if (derive == DeriveKind::Serialize) {
    cx.error_spanned_by_node(item,
                             "#[brelk(transparent)] requires at least one field that is not "
                             "skipped");
  } else {
    cx.error_spanned_by_node(item,
                             "#[brelk(transparent)] requires at least one field that is neither "
                             "skipped nor has a default");
  }
}

void check_from_and_try_from(const Ctxt& cx, const ast::Container& cont) {
  if (cont.attrs.type_from() && cont.attrs.type_try_from()) {
    cx.error_spanned_by_node(item_of(cont),
                             "#[brelk(from = \"...\")] and #[brelk(try_from = \"...\")] conflict "
                             "with each other");
  }
}

// Names a field for an error message: a named field `id` gives its name in backquotes, and a tuple
// field with index 1 gives `#1`.
std::string member_message(const ast::Member& member) {
  if (member.is_named()) return "`" + member.ident.text + "`";
  return "#" + std::to_string(member.index);
}

// Tells whether a field can be the one a transparent struct stands for. Other fields are permitted
// as long as they fail this test, so a struct with a value and a PhantomData marker still has a
// single candidate.
bool allow_transparent(const ast::Field& field, DeriveKind derive) {
  const syntax::Type& ty = ungroup(*field.ty);
  // Compares only the last path segment, so `PhantomData<T>` and `std::marker::PhantomData<T>`
  // both match, but an alias under another name does not. The emptiness test protects back().
  if (ty.kind == syntax::TypeKind::Path && !ty.qpath.path.segments.empty() &&
      ty.qpath.path.segments.back().ident.text == "PhantomData") {
    return false;
  }
  if (derive == DeriveKind::Serialize) return !field.attrs.skip_serializing();
  // A field with a default can be filled without input, so it does not compete when reading. With
  // a plain field `a` and a defaulted field `b`, Deserialize picks `a`, while Serialize sees two
  // candidates and check_transparent reports them.
  return !field.attrs.skip_deserializing() && field.attrs.default_().is_none();
}

}  // namespace brelk::internals
