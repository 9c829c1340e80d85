// Variant attributes: `#[brelk(...)]` on one enum variant.
#include "internals/attr.h"

namespace brelk::internals::attr {

using syntax::ParseNestedMeta;
using syntax::TokenStream;

// Reads the `brelk` attributes of one enum variant into a Variant record. from_ast only wraps
// from_ast_into, which takes a shortcut when there is nothing to read and otherwise works in two
// stages. One pass over the meta items fills a collector per setting, and the collectors are then
// emptied into the record. A misplaced `borrow` is reported through the Ctxt while the pass goes
// on, so the record is still filled in.
Variant Variant::from_ast(const Ctxt& cx, const syntax::Variant& variant) {
  Variant out;
  from_ast_into(out, cx, variant);
  return out;
}

void Variant::from_ast_into(Variant& out, const Ctxt& cx, const syntax::Variant& variant) {
  // This path writes only name_, so `out` must arrive freshly constructed, as from_ast passes it;
  // a reused record would keep its old settings.
  if (!detail::may_have_brelk_meta(variant.attrs)) {
    // Nothing to read: the record is its defaults and the name.
    out.name_.set_plain(unraw_name(variant.ident));
    return;
  }

  Attr<Name> ser_name(cx, kRename);
  Attr<Name> de_name(cx, kRename);
  VecAttr<Name> de_aliases(cx, kRename);
  BoolAttr skip_deserializing(cx, kSkipDeserializing);
  BoolAttr skip_serializing(cx, kSkipSerializing);
  Attr<RenameRule> rename_all_ser_rule(cx, kRenameAll);
  Attr<RenameRule> rename_all_de_rule(cx, kRenameAll);
  Attr<WherePredicates> ser_bound(cx, kBound);
  Attr<WherePredicates> de_bound(cx, kBound);
  BoolAttr other(cx, kOther);
  Attr<syntax::QPath> serialize_with(cx, kSerializeWith);
  Attr<syntax::QPath> deserialize_with(cx, kDeserializeWith);
  Attr<BorrowAttribute> borrow(cx, kBorrow);
  BoolAttr untagged(cx, kUntagged);

  detail::for_each_brelk_meta(cx, variant.attrs, [&](ParseNestedMeta& meta) {
    const syntax::Path& key = meta.path;
    TokenStream origin = meta.path_tokens();
    if (key == kRename) {
      // Several deserialize names may come back. The first one becomes de_name, and each of them,
      // the first included, also joins the aliases: for "a" and "b", de_name is "a" and de_aliases
      // receives both.
      auto [ser, de] = get_multiple_renames(cx, meta);
      if (ser) ser_name.set(origin, Name::from(*ser));
      for (const auto& value : de) {
        de_name.set_if_none(Name::from(value));
        de_aliases.insert(origin, Name::from(value));
      }
    } else if (key == kAlias) {
      if (auto s = get_lit_str(cx, kAlias, meta)) de_aliases.insert(origin, Name::from(*s));
    } else if (key == kRenameAll) {
      detail::read_rename_rules(cx, kRenameAll, meta, rename_all_ser_rule, rename_all_de_rule);
    } else if (key == kSkip) {
      // Uses the same collectors as the two one-sided attributes, so `skip` next to
      // `skip_serializing` sets that collector twice.
      skip_serializing.set_true(origin);
      skip_deserializing.set_true(origin);
    } else if (key == kSkipDeserializing) {
      skip_deserializing.set_true(origin);
    } else if (key == kSkipSerializing) {
      skip_serializing.set_true(origin);
    } else if (key == kOther) {
      other.set_true(origin);
    } else if (key == kBound) {
      auto [ser, de] = get_where_predicates(cx, meta);
      ser_bound.set_opt(origin, std::move(ser));
      de_bound.set_opt(origin, std::move(de));
    } else if (key == kWith) {
      if (auto path = parse_lit_into_expr_path(cx, kWith, meta)) {
        // The path is needed twice, so only the second call may move it. Both results go to the
        // collectors that serialize_with and deserialize_with also fill.
        serialize_with.set(origin, detail::with_segment(*path, "serialize"));
        deserialize_with.set(origin, detail::with_segment(std::move(*path), "deserialize"));
      }
    } else if (key == kSerializeWith) {
      serialize_with.set_opt(origin, parse_lit_into_expr_path(cx, kSerializeWith, meta));
    } else if (key == kDeserializeWith) {
      deserialize_with.set_opt(origin, parse_lit_into_expr_path(cx, kDeserializeWith, meta));
    } else if (key == kBorrow) {
      BorrowAttribute attribute{meta.path, nullopt};
      // A bare `borrow` leaves lifetimes as nullopt. The value is parsed before the newtype test
      // so that it is consumed even when the attribute is then refused.
      if (meta.input.peek_punct('=')) attribute.lifetimes = parse_lit_into_lifetimes(cx, meta);
      // `V(T)` passes, while `V`, `V(A, B)` and `V { a: T }` are reported.
      if (variant.fields.kind == syntax::FieldsKind::Unnamed && variant.fields.fields.size() == 1) {
        borrow.set(origin, std::move(attribute));
      } else {
        cx.error_spanned_by_node(variant, "#[brelk(borrow)] may only be used on newtype variants");
      }
    } else if (key == kUntagged) {
      untagged.set_true(origin);
    } else {
      detail::unknown_attribute(meta, "variant");
    }
  });

  Vec<Name> aliases = de_aliases.get();
  out.name_ = MultiName::from_attrs(Name::from(unraw(variant.ident)), ser_name.get(), de_name.get(),
                                    &aliases);
  // None is what RenameAllRules::or_ treats as unset, so a direction without a rule here can still
  // take one from another rule set.
  out.rename_all_rules_ = {rename_all_ser_rule.get().value_or(RenameRule::None),
                           rename_all_de_rule.get().value_or(RenameRule::None)};
  out.ser_bound_ = ser_bound.get();
  out.de_bound_ = de_bound.get();
  out.skip_deserializing_ = skip_deserializing.get();
  out.skip_serializing_ = skip_serializing.get();
  out.other_ = other.get();
  out.serialize_with_ = serialize_with.get();
  out.deserialize_with_ = deserialize_with.get();
  out.borrow_ = borrow.get();
  out.untagged_ = untagged.get();
}

}  // namespace brelk::internals::attr
