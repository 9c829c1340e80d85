// Field attributes: `#[brelk(...)]` on one field, implicit borrowing, and the
// runtime functions for borrowed `Cow` fields.
#include "internals/attr.h"

#include <string>

namespace brelk::internals::attr {

using syntax::ParseNestedMeta;
using syntax::TokenStream;

namespace {

// `_brelk::<private>::de::<function>`, every segment but the private one
// at the call site.
syntax::QPath runtime_de_path(const syntax::Ident& private_ident, const char* function) {
  syntax::QPath out;
  for (const syntax::Ident& ident :
       {syntax::Ident{"_brelk", syntax::kCallSite}, private_ident,
        syntax::Ident{"de", syntax::kCallSite}, syntax::Ident{function, syntax::kCallSite}}) {
    syntax::PathSegment seg;
    seg.ident = ident;
    out.path.push(std::move(seg));
  }
  return out;
}

// Records every listed lifetime the field's type does not have.
void report_missing_lifetimes(const Ctxt& cx, const std::string& name, const syntax::Field& field,
                              const LifetimeSet& listed, const LifetimeSet& borrowable) {
  // One error is recorded per listed lifetime that is absent, each on the whole field node. With
  // `'a + 'c` listed and `'a`, `'b` in the type, the result is one message for `'c`; the unlisted
  // `'b` is no error.
  for (const auto& lifetime : listed) {
    if (borrowable.count(lifetime) == 0) {
      cx.error_spanned_by_node(
          field, "field `" + name + "` does not have lifetime " + lifetime.name());
    }
  }
}

}  // namespace

Field Field::from_ast(const Ctxt& cx, std::size_t index, const syntax::Field& field,
                      const Variant* variant, const Default& container_default,
                      const syntax::Ident& private_ident) {
  Field out;
  from_ast_into(out, cx, index, field, variant, container_default, private_ident);
  return out;
}

// Attributes are gathered in slots and copied to `out` at the end. `out` must come in
// default-constructed, as from_ast passes it, because the early return writes just the name and
// the borrowed lifetimes.
void Field::from_ast_into(Field& out, const Ctxt& cx, std::size_t index,
                          const syntax::Field& field, const Variant* variant,
                          const Default& container_default, const syntax::Ident& private_ident) {
  // The variant is null for struct fields. A `borrow` written on a variant acts on the field
  // inside it, so it forces the full path below even when the field has no attributes of its own.
  const BorrowAttribute* borrow = variant ? variant->borrow() : nullptr;
  if (borrow == nullptr && !detail::may_have_brelk_meta(field.attrs)) {
    // Nothing to read (most fields): every slot would stay empty, so the
    // record is its defaults, the name and the implicit borrows.
    if (is_implicitly_borrowed(field.ty)) collect_lifetimes(field.ty, out.borrowed_lifetimes_);
    out.name_.set_plain(field.ident ? unraw_name(*field.ident)
                                    : Name{std::to_string(index), syntax::kCallSite});
    return;
  }

  // The serialize and deserialize slots of one keyword are separate but share its name, so a
  // repeat on either side reads as a duplicate `rename` or `bound`.
  Attr<Name> ser_name(cx, kRename);
  Attr<Name> de_name(cx, kRename);
  VecAttr<Name> de_aliases(cx, kRename);
  BoolAttr skip_serializing(cx, kSkipSerializing);
  BoolAttr skip_deserializing(cx, kSkipDeserializing);
  Attr<syntax::QPath> skip_serializing_if(cx, kSkipSerializingIf);
  Attr<Default> default_value(cx, kDefault);
  Attr<syntax::QPath> serialize_with(cx, kSerializeWith);
  Attr<syntax::QPath> deserialize_with(cx, kDeserializeWith);
  Attr<WherePredicates> ser_bound(cx, kBound);
  Attr<WherePredicates> de_bound(cx, kBound);
  Attr<LifetimeSet> borrowed_lifetimes(cx, kBorrow);
  Attr<syntax::QPath> getter(cx, kGetter);
  BoolAttr flatten(cx, kFlatten);

  syntax::Ident ident = field.ident ? unraw(*field.ident)
                                    : syntax::Ident{std::to_string(index), syntax::kCallSite};

  // The variant's `borrow` fills the slot before the field's own attributes are read. A second
  // `borrow` on the field is then the duplicate, and the error points at the field's keyword.
  if (borrow != nullptr) {
    if (auto borrowable = borrowable_lifetimes(cx, ident.text, field)) {
      if (borrow->lifetimes) {
        report_missing_lifetimes(cx, ident.text, field, *borrow->lifetimes, *borrowable);
        // The listed set is stored even after a lifetime was reported, so later steps still see
        // the field as borrowed.
        borrowed_lifetimes.set(borrow->path, *borrow->lifetimes);
      } else {
        borrowed_lifetimes.set(borrow->path, std::move(*borrowable));
      }
    }
  }

  detail::for_each_brelk_meta(cx, field.attrs, [&](ParseNestedMeta& meta) {
    const syntax::Path& key = meta.path;
    TokenStream origin = meta.path_tokens();
    if (key == kRename) {
      auto [ser, de] = get_multiple_renames(cx, meta);
      if (ser) ser_name.set(origin, Name::from(*ser));
      // One `rename` may list several deserialize names. The first becomes the name and each one
      // becomes an alias: `d1`, `d2` give name `d1` and aliases `d1`, `d2`. set_if_none stays
      // silent, so a repeated plain `rename = ...` is reported once, by the serialize slot.
      for (const auto& value : de) {
        de_name.set_if_none(Name::from(value));
        de_aliases.insert(origin, Name::from(value));
      }
    } else if (key == kAlias) {
      if (auto s = get_lit_str(cx, kAlias, meta)) de_aliases.insert(origin, Name::from(*s));
    } else if (key == kDefault) {
      if (meta.input.peek_punct('=')) {
        if (auto path = parse_lit_into_expr_path(cx, kDefault, meta))
          default_value.set(origin, Default::function(std::move(*path)));
      } else {
        default_value.set(origin, Default::trait());
      }
    } else if (key == kSkipSerializing) {
      skip_serializing.set_true(origin);
    } else if (key == kSkipDeserializing) {
      skip_deserializing.set_true(origin);
    } else if (key == kSkip) {
      skip_serializing.set_true(origin);
      skip_deserializing.set_true(origin);
    } else if (key == kSkipSerializingIf) {
      skip_serializing_if.set_opt(origin, parse_lit_into_expr_path(cx, kSkipSerializingIf, meta));
    } else if (key == kSerializeWith) {
      serialize_with.set_opt(origin, parse_lit_into_expr_path(cx, kSerializeWith, meta));
    } else if (key == kDeserializeWith) {
      deserialize_with.set_opt(origin, parse_lit_into_expr_path(cx, kDeserializeWith, meta));
    } else if (key == kWith) {
      if (auto path = parse_lit_into_expr_path(cx, kWith, meta)) {
        // The serialize side takes the path first because the next line moves from it. `m` becomes
        // `m::serialize` and `m::deserialize`, and either one collides with an explicit
        // `serialize_with` or `deserialize_with`.
        serialize_with.set(origin, detail::with_segment(*path, "serialize"));
        deserialize_with.set(origin, detail::with_segment(std::move(*path), "deserialize"));
      }
    } else if (key == kBound) {
      auto [ser, de] = get_where_predicates(cx, meta);
      ser_bound.set_opt(origin, std::move(ser));
      de_bound.set_opt(origin, std::move(de));
    } else if (key == kBorrow) {
      if (meta.input.peek_punct('=')) {
        LifetimeSet lifetimes = parse_lit_into_lifetimes(cx, meta);
        // A type without lifetimes is reported by borrowable_lifetimes and leaves the slot empty,
        // even though a list was given.
        if (auto borrowable = borrowable_lifetimes(cx, ident.text, field)) {
          report_missing_lifetimes(cx, ident.text, field, lifetimes, *borrowable);
          borrowed_lifetimes.set(origin, std::move(lifetimes));
        }
      } else if (auto borrowable = borrowable_lifetimes(cx, ident.text, field)) {
        borrowed_lifetimes.set(origin, std::move(*borrowable));
      }
    } else if (key == kGetter) {
      getter.set_opt(origin, parse_lit_into_expr_path(cx, kGetter, meta));
    } else if (key == kFlatten) {
      flatten.set_true(origin);
    } else {
      detail::unknown_attribute(meta, "field");
    }
  });

  // The skip flags are resolved before the default, since the fallback below depends on
  // skip_deserializing. An explicit `default = "f"` survives it because set_if_none does not
  // replace a value.
  out.skip_serializing_ = skip_serializing.get();
  out.skip_deserializing_ = skip_deserializing.get();

  // A field that is never read still needs a value.
  if (container_default.is_none() && out.skip_deserializing_)
    default_value.set_if_none(Default::trait());

  LifetimeSet borrowed = borrowed_lifetimes.get().value_or(LifetimeSet{});
  // An explicit borrow on `Cow<'a, str>` or `Cow<'a, [u8]>` selects a runtime function unless the
  // field names its own `deserialize_with`. A borrowed `Cow<'a, T>` keeps its lifetimes and gets
  // no function. Without an explicit borrow, just the implicitly borrowed types collect lifetimes,
  // and a plain `Cow` is not one of them.
  if (!borrowed.empty()) {
    if (is_cow(field.ty, is_str))
      deserialize_with.set_if_none(runtime_de_path(private_ident, "borrow_cow_str"));
    else if (is_cow(field.ty, is_slice_u8))
      deserialize_with.set_if_none(runtime_de_path(private_ident, "borrow_cow_bytes"));
  } else if (is_implicitly_borrowed(field.ty)) {
    collect_lifetimes(field.ty, borrowed);
  }

  Vec<Name> aliases = de_aliases.get();
  // The aliases include the deserialize names from `rename` as well as those from `alias`.
  out.name_ = MultiName::from_attrs(Name::from(ident), ser_name.get(), de_name.get(), &aliases);
  out.skip_serializing_if_ = skip_serializing_if.get();
  out.default_value_ = default_value.get().value_or(Default::none());
  out.serialize_with_ = serialize_with.get();
  out.deserialize_with_ = deserialize_with.get();
  out.ser_bound_ = ser_bound.get();
  out.de_bound_ = de_bound.get();
  out.borrowed_lifetimes_ = std::move(borrowed);
  out.getter_ = getter.get();
  out.flatten_ = flatten.get();
}

}  // namespace brelk::internals::attr
