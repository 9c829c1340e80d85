// Container attributes: `#[brelk(...)]` on the struct or enum itself, plus
// `#[repr(packed)]` and `#[non_exhaustive]`.
#include "internals/attr.h"

namespace brelk::internals::attr {

using syntax::DataKind;
using syntax::FieldsKind;
using syntax::ParseFailure;
using syntax::ParseNestedMeta;
using syntax::TokenStream;

namespace {

// A misplaced keyword: recorded from the keyword to the last token read for
// it, and the reading goes on.
void misplaced(const Ctxt& cx, ParseNestedMeta& meta, const std::string& message) {
  // The error is recorded, not thrown, so the caller returns normally and the remaining keywords
  // of the same attribute are still read. Callers consume the keyword's value first; the error
  // then covers it and the input stands at the next comma.
  cx.parser_error(meta.error(message));
}

// True for named and tuple structs even when their list is empty: `struct S {}` and `struct S();`
// pass, `struct S;` does not.
bool has_field_list(const syntax::DeriveInput& item) {
  return item.kind == DataKind::Struct && item.fields.kind != FieldsKind::Unit;
}

// Kept apart from `has_field_list` so that `default` can tell three cases: a struct with a field
// list, a unit struct, and an item that is no struct at all.
bool is_unit_struct(const syntax::DeriveInput& item) {
  return item.kind == DataKind::Struct && item.fields.kind == FieldsKind::Unit;
}

// Turns the three keywords into one representation. Each argument carries the tokens of the
// keyword that set it, so a conflict is recorded at every keyword involved. After a conflict the
// result stays the default `Externally`, which gives later code a usable record.
TagType decide_tag(const Ctxt& cx, const syntax::DeriveInput& item,
                   Opt<TokenStream> untagged,
                   Opt<std::pair<TokenStream, std::string>> tag,
                   Opt<std::pair<TokenStream, std::string>> content) {
  TagType out;
  if (untagged) {
    // `untagged` takes effect only when it stands alone. The three branches below just report, and
    // `out` is returned unchanged.
    if (!tag && !content) {
      out.kind = TagType::Untagged;
    } else if (tag && content) {
      const char* msg = "untagged enum cannot have #[brelk(tag = \"...\", content = \"...\")]";
      cx.error_spanned_by(*untagged, msg);
      cx.error_spanned_by(tag->first, msg);
      cx.error_spanned_by(content->first, msg);
    } else if (tag) {
      const char* msg = "enum cannot be both untagged and internally tagged";
      cx.error_spanned_by(*untagged, msg);
      cx.error_spanned_by(tag->first, msg);
    } else {
      const char* msg = "untagged enum cannot have #[brelk(content = \"...\")]";
      cx.error_spanned_by(*untagged, msg);
      cx.error_spanned_by(content->first, msg);
    }
    return out;
  }
  if (tag && content) {
    out.kind = TagType::Adjacently;
    out.tag = std::move(tag->second);
    out.content = std::move(content->second);
  } else if (tag) {
    // Structs with named fields may carry `tag` too, but only enums have variants to check.
    if (item.kind == DataKind::Enum) {
      for (const auto& variant : item.variants.items) {
        // A tuple variant passes with exactly one field: `A(u8)` is accepted, while `A()` with 0
        // fields and `A(u8, u8)` with 2 are reported. Unit and struct variants are not affected.
        if (variant.fields.kind == FieldsKind::Unnamed && variant.fields.fields.size() != 1) {
          cx.error_spanned_by_node(variant,
                                   "#[brelk(tag = \"...\")] cannot be used with tuple variants");
          // One report is enough: only the first offending variant is named, and the kind still
          // becomes `Internally` below.
          break;
        }
      }
    }
    out.kind = TagType::Internally;
    out.tag = std::move(tag->second);
  } else if (content) {
    // `content` without `tag` has no variant name to sit beside, so it is reported and the enum
    // stays `Externally`.
    cx.error_spanned_by(content->first,
                        "#[brelk(tag = \"...\", content = \"...\")] must be used together");
  }
  return out;
}

// Both keywords together are reported whatever the item is, before its kind is looked at. A single
// keyword counts only on an enum; elsewhere it is recorded and the result is `None`.
IdentifierKind decide_identifier(const Ctxt& cx, const syntax::DeriveInput& item,
                                 Opt<TokenStream> field_identifier,
                                 Opt<TokenStream> variant_identifier) {
  if (!field_identifier && !variant_identifier) return IdentifierKind::None;
  if (field_identifier && variant_identifier) {
    const char* msg =
        "#[brelk(field_identifier)] and #[brelk(variant_identifier)] cannot both be set";
    cx.error_spanned_by(*field_identifier, msg);
    cx.error_spanned_by(*variant_identifier, msg);
    return IdentifierKind::None;
  }
  // Exactly one of the two is set from here on, so testing `field_identifier` alone settles which.
  if (item.kind == DataKind::Enum)
    return field_identifier ? IdentifierKind::Field : IdentifierKind::Variant;
  // Spanned by the item's own keyword rather than by the attribute.
  cx.error_at(item.keyword, item.keyword,
              field_identifier ? "#[brelk(field_identifier)] can only be used on an enum"
                               : "#[brelk(variant_identifier)] can only be used on an enum");
  return IdentifierKind::None;
}

// `#[repr(...)]` naming `packed` at its top level (`packed(N)` included).
bool repr_is_packed(const syntax::Attribute& attribute) {
  // A `repr` without a parenthesised list has no arguments to search.
  if (attribute.meta != syntax::MetaKind::List) return false;
  const TokenStream& args = attribute.args;
  // `next_tree` steps over a whole group at once, so words inside nested parentheses are not seen.
  // For `repr(C, packed(2))` the loop visits `C`, the comma and then `packed`, which matches
  // before its `(2)` is reached.
  for (std::size_t i = 0; i < args.size(); i = args.next_tree(i)) {
    if (args[i].is_ident("packed")) return true;
  }
  return false;
}

}  // namespace

Container Container::from_ast(const Ctxt& cx, const syntax::DeriveInput& item) {
  Container out;
  from_ast_into(out, cx, item);
  return out;
}

// Works in three stages: the plain Rust attributes, then all `brelk` keywords into slots, then the
// slots into `out`. `out` must be a default record, because the early return writes only the name
// and the flags found so far.
void Container::from_ast_into(Container& out, const Ctxt& cx, const syntax::DeriveInput& item) {
  // `#[repr(...)]` and `#[non_exhaustive]`, also when a declarative macro
  // substituted them (`#[$m]`, `#[repr($m)]`).
  for (const auto& written : item.attrs) {
    Opt<syntax::Attribute> unwrapped;
    if (written.meta == syntax::MetaKind::Verbatim || written.path == kRepr)
      unwrapped = detail::without_invisible_groups(written);
    // `unwrapped` is empty when there was no group to remove, and the attribute is then used as
    // written. It is declared in the loop body so that this reference stays valid for the whole
    // iteration.
    const syntax::Attribute& attribute = unwrapped ? *unwrapped : written;
    // Only the bare path form counts; the same name with arguments or a value is ignored.
    if (attribute.meta == syntax::MetaKind::Path && attribute.path == kNonExhaustive) {
      out.non_exhaustive_ = true;
    }
    // The flag is set and never cleared, so one `packed` among several `repr` attributes is
    // enough.
    if (attribute.path == kRepr && repr_is_packed(attribute)) out.is_packed_ = true;
  }

  if (!detail::may_have_brelk_meta(item.attrs)) {
    // No keyword to read: every slot would stay empty (and the tag and
    // identifier decisions have nothing to report).
    out.name_.set_plain(unraw_name(item.ident));
    return;
  }

  // Keywords with two sides get one slot per side under the same name. `rename(serialize = "a")`
  // followed by `rename(deserialize = "b")` therefore fills both without a duplicate, while a
  // second serialize value is reported as a duplicate `rename`.
  Attr<Name> ser_name(cx, kRename);
  Attr<Name> de_name(cx, kRename);
  BoolAttr transparent(cx, kTransparent);
  BoolAttr deny_unknown_fields(cx, kDenyUnknownFields);
  Attr<Default> default_value(cx, kDefault);
  Attr<RenameRule> rename_all_ser_rule(cx, kRenameAll);
  Attr<RenameRule> rename_all_de_rule(cx, kRenameAll);
  Attr<RenameRule> rename_all_fields_ser_rule(cx, kRenameAllFields);
  Attr<RenameRule> rename_all_fields_de_rule(cx, kRenameAllFields);
  Attr<WherePredicates> ser_bound(cx, kBound);
  Attr<WherePredicates> de_bound(cx, kBound);
  BoolAttr untagged(cx, kUntagged);
  Attr<std::string> internal_tag(cx, kTag);
  Attr<std::string> content(cx, kContent);
  Attr<syntax::Type> type_from(cx, kFrom);
  Attr<syntax::Type> type_try_from(cx, kTryFrom);
  Attr<syntax::Type> type_into(cx, kInto);
  Attr<syntax::Path> remote(cx, kRemote);
  BoolAttr field_identifier(cx, kFieldIdentifier);
  BoolAttr variant_identifier(cx, kVariantIdentifier);
  Attr<syntax::Path> brelk_path(cx, kCrate);
  Attr<std::string> expecting(cx, kExpecting);

  // Called once per keyword, with `meta` just after the keyword's path. Each branch has to consume
  // its value, or the leftover tokens would meet the parser where it expects a comma. A
  // `ParseFailure` thrown here ends only the current attribute; slots already filled keep their
  // values.
  detail::for_each_brelk_meta(cx, item.attrs, [&](ParseNestedMeta& meta) {
    const syntax::Path& key = meta.path;
    if (key == kRename) {
      auto [ser, de] = get_renames(cx, kRename, meta);
      TokenStream origin = meta.path_tokens();
      if (ser) ser_name.set(origin, Name::from(*ser));
      if (de) de_name.set(origin, Name::from(*de));
    } else if (key == kRenameAll) {
      detail::read_rename_rules(cx, kRenameAll, meta, rename_all_ser_rule, rename_all_de_rule);
    } else if (key == kRenameAllFields) {
      if (item.kind == DataKind::Enum) {
        detail::read_rename_rules(cx, kRenameAllFields, meta, rename_all_fields_ser_rule,
                                  rename_all_fields_de_rule);
      } else {
        // The result is dropped on purpose: the call only moves the input past the value, so that
        // the error spans it and reading can go on.
        get_renames(cx, kRenameAllFields, meta);
        misplaced(cx, meta, "#[brelk(rename_all_fields)] can only be used on enums");
      }
    } else if (key == kTransparent) {
      transparent.set_true(meta.path_tokens());
    } else if (key == kDenyUnknownFields) {
      deny_unknown_fields.set_true(meta.path_tokens());
    } else if (key == kDefault) {
      // The next token separates the path form from the flag form. Both fill the same slot, so
      // `default, default = "f"` is a duplicate.
      if (meta.input.peek_punct('=')) {
        if (auto path = parse_lit_into_expr_path(cx, kDefault, meta)) {
          // The path is parsed before the item is checked, so a malformed value is recorded by the
          // reader and gets no second message about placement.
          if (has_field_list(item)) {
            default_value.set(meta.path_tokens(), Default::function(std::move(*path)));
          } else if (is_unit_struct(item)) {
            cx.error_spanned_by_node(
                item.fields, "#[brelk(default = \"...\")] can only be used on structs that have fields");
          } else {
            misplaced(cx, meta, "#[brelk(default = \"...\")] can only be used on structs");
          }
        }
      } else if (has_field_list(item)) {
        default_value.set(meta.path_tokens(), Default::trait());
      } else if (is_unit_struct(item)) {
        cx.error_spanned_by_node(item.fields,
                                 "#[brelk(default)] can only be used on structs that have fields");
      } else {
        misplaced(cx, meta, "#[brelk(default)] can only be used on structs");
      }
    } else if (key == kBound) {
      auto [ser, de] = get_where_predicates(cx, meta);
      TokenStream origin = meta.path_tokens();
      // `set_opt` skips a side that was not given, leaving its slot free for a later `bound`.
      ser_bound.set_opt(origin, std::move(ser));
      de_bound.set_opt(origin, std::move(de));
    } else if (key == kUntagged) {
      if (item.kind == DataKind::Enum)
        untagged.set_true(meta.path_tokens());
      else
        misplaced(cx, meta, "#[brelk(untagged)] can only be used on enums");
    } else if (key == kTag) {
      if (auto s = get_lit_str(cx, kTag, meta)) {
        // Tuple and unit structs are turned away here, so of the structs only those with named
        // fields can reach `decide_tag` with a tag.
        if (item.kind == DataKind::Enum ||
            (item.kind == DataKind::Struct && item.fields.kind == FieldsKind::Named)) {
          internal_tag.set(meta.path_tokens(), s->value);
        } else {
          misplaced(cx, meta,
                    "#[brelk(tag = \"...\")] can only be used on enums and structs with named fields");
        }
      }
    } else if (key == kContent) {
      if (auto s = get_lit_str(cx, kContent, meta)) {
        if (item.kind == DataKind::Enum)
          content.set(meta.path_tokens(), s->value);
        else
          misplaced(cx, meta, "#[brelk(content = \"...\")] can only be used on enums");
      }
    } else if (key == kFrom) {
      // A value the reader could not use arrives empty and leaves the slot untouched, so a later
      // `from` is not called a duplicate of the bad one.
      type_from.set_opt(meta.path_tokens(), parse_lit_into_ty(cx, kFrom, meta));
    } else if (key == kTryFrom) {
      type_try_from.set_opt(meta.path_tokens(), parse_lit_into_ty(cx, kTryFrom, meta));
    } else if (key == kInto) {
      type_into.set_opt(meta.path_tokens(), parse_lit_into_ty(cx, kInto, meta));
    } else if (key == kRemote) {
      if (auto path = parse_lit_into_path(cx, kRemote, meta)) {
        // Only the bare word `Self` is replaced, by a one-segment path made of the item's
        // identifier. A longer path such as `Self::X` is stored as written.
        if (is_primitive_path(*path, "Self")) {
          syntax::Path own;
          syntax::PathSegment seg;
          seg.ident = item.ident;
          own.segments.push_back(std::move(seg));
          remote.set(meta.path_tokens(), std::move(own));
        } else {
          remote.set(meta.path_tokens(), std::move(*path));
        }
      }
    } else if (key == kFieldIdentifier) {
      // Accepted on any item at this point; `decide_identifier` checks the item's kind once both
      // identifier keywords are known.
      field_identifier.set_true(meta.path_tokens());
    } else if (key == kVariantIdentifier) {
      variant_identifier.set_true(meta.path_tokens());
    } else if (key == kCrate) {
      brelk_path.set_opt(meta.path_tokens(), parse_lit_into_path(cx, kCrate, meta));
    } else if (key == kExpecting) {
      if (auto s = get_lit_str(cx, kExpecting, meta)) expecting.set(meta.path_tokens(), s->value);
    } else {
      // Throws, so the keywords after an unknown one in the same attribute are not read.
      detail::unknown_attribute(meta, "container");
    }
  });

  // The slots are emptied only after every attribute has been read, so the order of keywords does
  // not matter. The base name has its `r#` removed: `struct r#type` starts out as `type`.
  out.name_ = MultiName::from_attrs(Name::from(unraw(item.ident)), ser_name.get(), de_name.get(),
                                    nullptr);
  out.transparent_ = transparent.get();
  out.deny_unknown_fields_ = deny_unknown_fields.get();
  out.default_value_ = default_value.get().value_or(Default::none());
  // The sides are independent: with only `rename_all(serialize = ...)` given, the deserialize rule
  // is `RenameRule::None`.
  out.rename_all_rules_ = {rename_all_ser_rule.get().value_or(RenameRule::None),
                           rename_all_de_rule.get().value_or(RenameRule::None)};
  out.rename_all_fields_rules_ = {rename_all_fields_ser_rule.get().value_or(RenameRule::None),
                                  rename_all_fields_de_rule.get().value_or(RenameRule::None)};
  out.ser_bound_ = ser_bound.get();
  out.de_bound_ = de_bound.get();
  // The tokens travel with the values because conflicts are reported at the keywords. On a struct
  // `untagged` and `content` were never stored, so the outcome there is `Internally` with a tag
  // and `Externally` without.
  out.tag_ = decide_tag(cx, item, untagged.get_with_tokens(), internal_tag.get_with_tokens(),
                        content.get_with_tokens());
  out.type_from_ = type_from.get();
  out.type_try_from_ = type_try_from.get();
  out.type_into_ = type_into.get();
  out.remote_ = remote.get();
  out.identifier_ = decide_identifier(cx, item, field_identifier.get_with_tokens(),
                                      variant_identifier.get_with_tokens());
  out.custom_brelk_path_ = brelk_path.get();
  out.expecting_ = expecting.get();
}

}  // namespace brelk::internals::attr
