// Adjacently tagged enums: a map with a tag entry and a content entry in
// either order, or a two-element sequence (variant, then data). A seed
// reads the data once the variant is known; when the content comes first it
// is buffered and read through the seed after the tag.
#include "de/enum_adjacently.h"

#include <string>
#include <utility>

#include "de/enum_.h"
#include "de/enum_untagged.h"
#include "syntax/error.h"
#include "syntax/quote.h"
#include "syntax/vec.h"

namespace brelk::de::enum_adjacently {

using syntax::Bindings;
using syntax::quote;
using syntax::quote_spanned;
using syntax::TokenStream;

namespace {

// The names this file's templates bind, interned once per process (a name
// made from a string literal is hashed and looked up again at every `set`).
struct EnumAdjacentlyBindingNames {
  // Each text must be spelled like the `#name` placeholder it fills in the templates below. A new
  // placeholder needs a member here and a `set` before the template that uses it is quoted.
  syntax::Text arms{"arms"}, content{"content"}, de_impl_generics{"de_impl_generics"},
      de_ty_generics{"de_ty_generics"}, delife{"delife"}, dup_content{"dup_content"},
      dup_tag{"dup_tag"}, enum_name{"enum_name"}, expecting{"expecting"}, fallback{"fallback"},
      finish_content_then_tag{"finish_content_then_tag"}, func{"func"}, index{"index"},
      key_visitor{"key_visitor"}, map_body{"map_body"}, missing{"missing"},
      missing_content{"missing_content"}, missing_tag{"missing_tag"}, next_key{"next_key"},
      next_relevant_key{"next_relevant_key"}, seq_body{"seq_body"}, tag{"tag"},
      this_type{"this_type"}, this_value{"this_value"}, ty_generics{"ty_generics"},
      type_name{"type_name"}, variant{"variant"}, variant_arms{"variant_arms"},
      variant_from_map{"variant_from_map"}, variant_visitor{"variant_visitor"},
      variants_const{"variants_const"}, visit_remaining_keys{"visit_remaining_keys"},
      where_clause{"where_clause"};
};

// The names are built on the first call, and C++ makes that initialisation happen once even with
// several threads. An exception while building them would end the process because of `noexcept`.
const EnumAdjacentlyBindingNames& enum_adjacently_names() noexcept {
  static const EnumAdjacentlyBindingNames names;
  return names;
}

}  // namespace

namespace enum_adjacently_detail {

// `_brelk::__private229::de::missing_field` pointing at the variant, so a
// newtype whose field type cannot be read from nothing is reported there;
// the module name keeps the call-site span like every `__private229`.
TokenStream missing_field_fn(const ast::Variant& variant) {
  // Takes the span of the first token of the variant as it was written, so the compiler's
  // complaint about a missing trait lands on that variant and not on the derive.
  const syntax::SpanId span = syntax::tokens_of(*variant.original).first_span();
  TokenStream out = fixed_quote_spanned(span, "_brelk::");
  out.ident("__private229");
  out.append(fixed_quote_spanned(span, "::de::missing_field"));
  return out;
}

// The value when the tag was read and the map ends without the content:
// unit variants (and newtypes whose field is skipped) need no content, a
// newtype asks the runtime whether its field type accepts a missing value,
// everything else (a `deserialize_with` on the variant or its field among
// them) fails with the content's name.
TokenStream missing_content(const Parameters& params, const Vec<ast::Variant>& variants,
                            const attr::Container& cattrs, const TokenStream& content) {
  // Holds what all arms share; the loop copies it for each variant so that one variant's names
  // cannot leak into the next.
  Bindings b;
  b.set(enum_adjacently_names().content, content)
      .set(enum_adjacently_names().this_value, params.this_value_tokens());
  // Names `__A`, the type parameter of the generated `visit_map`, so the result of this function
  // can be placed only where such a parameter is in scope. The expression is a complete `Result`
  // and contains no `return`.
  const TokenStream missing = quote(
      "_brelk::__private229::Err(<__A::Error as _brelk::de::Error>::missing_field(#content))",
      b);

  TokenStream arms;
  TokenStream fallback;
  for (std::size_t i = 0; i < variants.size(); ++i) {
    const ast::Variant& variant = variants[i];
    // `prepare_enum_variant_enum` gives skipped variants no `__Field` entry, so an arm for one
    // would not compile. The index still counts them: with the second of three variants skipped,
    // the arms use 0 and 2, as that function does.
    if (variant.attrs.skip_deserializing()) continue;
    Bindings v = b;
    v.set(enum_adjacently_names().index, field_i_tokens(i))
        .set(enum_adjacently_names().variant, syntax::tokens_of(variant.ident));
    // The order of these tests matters. Units are settled first, then newtypes with a skipped
    // field, and only then newtypes whose field is really read; the second kind would also satisfy
    // the third condition and would then demand a readable type.
    if (variant.style == ast::Shape::Unit) {
      arms.append(quote("__Field::#index => _brelk::__private229::Ok(#this_value::#variant),", v));
    } else if (variant.style == ast::Shape::Newtype &&
               effective_style(variant) == ast::Shape::Unit && !variant.attrs.deserialize_with()) {
      // The skipped field is not read at all, so its type need not be
      // readable: it takes its missing value, as when the content is unit.
      v.set(enum_adjacently_names().missing, Expr(expr_is_missing(variant.fields[0], cattrs)));
      arms.append(quote(
          "__Field::#index => _brelk::__private229::Ok(#this_value::#variant(#missing)),", v));
    } else if (variant.style == ast::Shape::Newtype && !variant.attrs.deserialize_with() &&
               !variant.fields[0].attrs.deserialize_with()) {
      // A field read through `deserialize_with` need not implement
      // `Deserialize`, which the runtime's `missing_field` asks of it.
      v.set(enum_adjacently_names().func, missing_field_fn(variant));
      // The runtime function yields a `Result` of the field's value, and the variant's
      // constructor, used as a function, wraps it. For `B(Option<u8>)` the field type is thus
      // asked first and `B` is applied only to a success.
      arms.append(quote("__Field::#index => #func(#content).map(#this_value::#variant),", v));
    } else {
      // Several variants may get here, but each writes the same wildcard arm over the last, so one
      // `_` serves them all. If none gets here, the placeholder stays empty and the match is
      // exhaustive through its named arms.
      Bindings f;
      f.set(enum_adjacently_names().missing, missing);
      fallback = quote("_ => #missing", f);
    }
  }
  // With no variant able to do without content, the error alone is enough, and a match consisting
  // of nothing but a wildcard is avoided.
  if (arms.empty()) return missing;
  Bindings m;
  m.set(enum_adjacently_names().arms, std::move(arms))
      .set(enum_adjacently_names().fallback, std::move(fallback));
  // The wildcard goes last, since Rust tries arms in order. For `enum E { A, B(u8), C { x: u8 }
  // }`, `A` and `B` get arms of their own and `C` falls through to the missing-content error.
  // `__field` is the variant that `map_body` has read from the tag.
  return quote("match __field { #arms #fallback }", m);
}

}  // namespace enum_adjacently_detail

// Builds the generated code from the inside out in one set of bindings: key reading first, then
// the loop over relevant keys, then the errors and the end-of-map check, then the map and sequence
// bodies, and last the whole block. `quote` fills in placeholders at the time of the call, so a
// piece has to be set before any template that mentions it; moving one of these steps up would
// leave its placeholder without a value.
Fragment deserialize(const Parameters& params, const Vec<ast::Variant>& variants,
                     const attr::Container& cattrs, const std::string& tag,
                     const std::string& content) {
  // Supplies the statements declaring `__Field` and the `VARIANTS` constant. Its numbering of
  // variants must agree with the arms built next.
  enum_::VariantEnum variant_enum = enum_::prepare_enum_variant_enum(variants);

  TokenStream variant_arms;
  for (std::size_t i = 0; i < variants.size(); ++i) {
    const ast::Variant& variant = variants[i];
    // The same variants are left out here as in `__Field`; if the two filters differed, the match
    // in the seed would name an unknown entry or fail to be exhaustive.
    if (variant.attrs.skip_deserializing()) continue;
    // `__Field::#index => #body`
    variant_arms.append(fixed_quote("__Field::"));
    variant_arms.ident(field_i_text(i));
    variant_arms.append(fixed_quote("=>"));
    // Once the variant is known, its content stands alone without any tag, so the untagged reader
    // for a single variant fits as the body of the arm.
    append_match(enum_untagged::deserialize_variant(params, variant, cattrs), variant_arms);
  }

  // The attribute's text is used when the pointer is set; otherwise an enum `E` announces itself
  // as `adjacently tagged enum E`.
  const std::string* custom = cattrs.expecting();
  const std::string expecting =
      custom ? *custom : "adjacently tagged enum " + params.type_name();
  // This is the name used for deserialization, which attributes can make different from the Rust
  // name. It goes to `deserialize_struct`, while the Rust name goes to the variant seed as
  // `enum_name`.
  TokenStream type_name;
  type_name.push(cached_str_literal(cattrs.name().deserialize_name().value,
                                    cattrs.name().deserialize_name().span));
  TokenStream delife = params.delife();
  const TokenStream tag_lit = str_literal_tokens(tag);
  const TokenStream content_lit = str_literal_tokens(content);

  Bindings b;
  // The choice of key visitor fixes the type of key the map yields: two classes (tag, content)
  // under `deny_unknown_fields`, three (with other) without it. The branch that builds
  // `next_relevant_key` tests the same attribute and must stay in step, or the generated match
  // would be on the wrong type.
  b.set(enum_adjacently_names().de_impl_generics, params.de_impl_generics())
      .set(enum_adjacently_names().de_ty_generics, params.de_ty_generics())
      .set(enum_adjacently_names().ty_generics, params.ty_generics())
      .set(enum_adjacently_names().where_clause, params.where_clause())
      .set(enum_adjacently_names().delife, std::move(delife))
      .set(enum_adjacently_names().this_type, params.this_type_tokens())
      .set(enum_adjacently_names().tag, tag_lit)
      .set(enum_adjacently_names().content, content_lit)
      .set(enum_adjacently_names().type_name, std::move(type_name))
      .set(enum_adjacently_names().enum_name, str_literal_tokens(params.type_name()))
      .set(enum_adjacently_names().expecting, str_literal_tokens(expecting))
      .set(enum_adjacently_names().key_visitor,
           cattrs.deny_unknown_fields()
               ? fixed_quote("_brelk::__private229::de::TagOrContentFieldVisitor")
               : fixed_quote("_brelk::__private229::de::TagContentOtherFieldVisitor"));

  // Ends in `?`, so a failing key leaves `visit_map` at once; what remains is an `Option` of the
  // key's class, with `None` at the end of the map.
  b.set(enum_adjacently_names().next_key, quote("_brelk::de::MapAccess::next_key_seed( "
                          "    &mut __map, #key_visitor { tag: #tag, content: #content, })?",
                          b));
  // Reads the value that belongs to a tag key, so it may be placed only right after such a key was
  // returned. The `?` passes on an unknown variant name or a value of the wrong kind.
  b.set(enum_adjacently_names().variant_from_map,
        quote("_brelk::de::MapAccess::next_value_seed( "
              "    &mut __map, "
              "    _brelk::__private229::de::AdjacentlyTaggedEnumVariantSeed::<__Field> { "
              "      enum_name: #enum_name, "
              "      variants: VARIANTS, "
              "      fields_enum: _brelk::__private229::PhantomData "
              "    })?",
              b));
  // Without `deny_unknown_fields` the keys are classified with a third class
  // for everything else, whose values are skipped here.
  if (cattrs.deny_unknown_fields()) {
    // The key is already an `Option` of `TagOrContentField`, the type the matches below expect, so
    // no loop is needed.
    b.set(enum_adjacently_names().next_relevant_key, quote("#next_key", b));
  } else {
    // Written as a block expression so that it can stand wherever `#next_key` could, with the same
    // `Option` of `TagOrContentField` as its value. For a map with keys `x` and then the tag, `x`
    // is classed as other, its value is read and thrown away, and the loop goes on; the tag sets
    // `__rk` and breaks. A map that runs out leaves `__rk` at `None`. The value of `x` has to be
    // consumed because a map access hands out keys and values in turn.
    b.set(enum_adjacently_names().next_relevant_key,
          quote("{ "
                "  let mut __rk: _brelk::__private229::Option< "
                "      _brelk::__private229::de::TagOrContentField> = _brelk::__private229::None; "
                "  while let _brelk::__private229::Some(__k) = #next_key { "
                "    match __k { "
                "      _brelk::__private229::de::TagContentOtherField::Other => { "
                "        let _ = _brelk::de::MapAccess::next_value::<_brelk::de::IgnoredAny>( "
                "            &mut __map)?; "
                "        continue; "
                "      }, "
                "      _brelk::__private229::de::TagContentOtherField::Tag => { "
                "        __rk = _brelk::__private229::Some( "
                "            _brelk::__private229::de::TagOrContentField::Tag); "
                "        break; "
                "      } "
                "      _brelk::__private229::de::TagContentOtherField::Content => { "
                "        __rk = _brelk::__private229::Some( "
                "            _brelk::__private229::de::TagOrContentField::Content); "
                "        break; "
                "      } "
                "    } "
                "  } "
                "  __rk "
                "}",
                b));
  }
  // These errors are plain `Result` expressions, not `return` statements: they become the values
  // of match arms, and the outermost match is the value of `visit_map`. Like the missing-content
  // error they rely on `__A` being in scope.
  b.set(enum_adjacently_names().dup_tag,
        quote("_brelk::__private229::Err(<__A::Error as _brelk::de::Error>::duplicate_field(#tag))",
              b))
      .set(enum_adjacently_names().dup_content, quote("_brelk::__private229::Err( "
                                "    <__A::Error as _brelk::de::Error>::duplicate_field(#content))",
                                b))
      .set(enum_adjacently_names().missing_tag, quote("_brelk::__private229::Err( "
                                "    <__A::Error as _brelk::de::Error>::missing_field(#tag))",
                                b))
      .set(enum_adjacently_names().missing_content,
           enum_adjacently_detail::missing_content(params, variants, cattrs, content_lit));
  // A complete pair must be the last relevant entry of the map.
  b.set(enum_adjacently_names().visit_remaining_keys,
        quote("match #next_relevant_key { "
              "  _brelk::__private229::Some(_brelk::__private229::de::TagOrContentField::Tag) => { "
              "    #dup_tag "
              "  } "
              "  _brelk::__private229::Some( "
              "      _brelk::__private229::de::TagOrContentField::Content) => { "
              "    #dup_content "
              "  } "
              "  _brelk::__private229::None => _brelk::__private229::Ok(__ret), "
              "}",
              b));
  // With no deserializable variant `__Field` is empty: reading the tag can
  // only fail, and the empty match says so without naming the seed.
  if (variant_arms.empty()) {
    b.set(enum_adjacently_names().finish_content_then_tag, quote("match #variant_from_map {}", b));
  } else {
    // Used when the content came first. The struct literal reads the tag's value, which gives the
    // seed its variant; only then is the buffered `__content` replayed through that seed. The
    // deserializer is given `__A::Error` so that `?` passes its errors on unchanged. The result
    // has to be called `__ret`, since the end-of-map check returns that name.
    b.set(enum_adjacently_names().finish_content_then_tag,
          quote("let __seed = __Seed { "
                "  variant: #variant_from_map, "
                "  marker: _brelk::__private229::PhantomData, "
                "  lifetime: _brelk::__private229::PhantomData, "
                "}; "
                "let __deserializer = "
                "    _brelk::__private229::de::ContentDeserializer::<__A::Error>::new(__content); "
                "let __ret = _brelk::de::DeserializeSeed::deserialize(__seed, __deserializer)?; "
                "#visit_remaining_keys",
                b));
  }

  // Decides by the first two relevant keys. Tag then content reads the data straight from the map
  // through the seed; content then tag goes through the buffer. Tag then end of map asks
  // `missing_content` whether the variant can do without data, while content alone or an empty map
  // reports the tag as missing. The same key twice is a duplicate error, and after a complete pair
  // the map is read on, so a third relevant key is caught as well.
  b.set(enum_adjacently_names().map_body,
        quote("match #next_relevant_key { "
              "  _brelk::__private229::Some(_brelk::__private229::de::TagOrContentField::Tag) => { "
              "    let __field = #variant_from_map; "
              "    match #next_relevant_key { "
              "      _brelk::__private229::Some( "
              "          _brelk::__private229::de::TagOrContentField::Tag) => { "
              "        #dup_tag "
              "      } "
              "      _brelk::__private229::Some( "
              "          _brelk::__private229::de::TagOrContentField::Content) => { "
              "        let __ret = _brelk::de::MapAccess::next_value_seed( "
              "            &mut __map, "
              "            __Seed { "
              "              variant: __field, "
              "              marker: _brelk::__private229::PhantomData, "
              "              lifetime: _brelk::__private229::PhantomData, "
              "            })?; "
              "        #visit_remaining_keys "
              "      } "
              "      _brelk::__private229::None => #missing_content "
              "    } "
              "  } "
              "  _brelk::__private229::Some( "
              "      _brelk::__private229::de::TagOrContentField::Content) => { "
              "    let __content = _brelk::de::MapAccess::next_value_seed( "
              "        &mut __map, _brelk::__private229::de::ContentVisitor::new())?; "
              "    match #next_relevant_key { "
              "      _brelk::__private229::Some( "
              "          _brelk::__private229::de::TagOrContentField::Tag) => { "
              "        #finish_content_then_tag "
              "      } "
              "      _brelk::__private229::Some( "
              "          _brelk::__private229::de::TagOrContentField::Content) => { "
              "        #dup_content "
              "      } "
              "      _brelk::__private229::None => { "
              "        #missing_tag "
              "      } "
              "    } "
              "  } "
              "  _brelk::__private229::None => { "
              "    #missing_tag "
              "  } "
              "}",
              b));

  // The first element gives the variant; nothing names its type here, it follows from `__variant`
  // being stored in the seed's `__Field` member. The second is read through the seed. An empty
  // sequence reports length 0 and a sequence with the variant alone reports length 1, both with
  // `&self` as the description of what was expected. Unlike in the map, a unit variant needs its
  // second element too.
  b.set(enum_adjacently_names().seq_body,
        quote("match _brelk::de::SeqAccess::next_element(&mut __seq) { "
              "  _brelk::__private229::Ok(_brelk::__private229::Some(__variant)) => { "
              "    match _brelk::de::SeqAccess::next_element_seed( "
              "        &mut __seq, "
              "        __Seed { "
              "          variant: __variant, "
              "          marker: _brelk::__private229::PhantomData, "
              "          lifetime: _brelk::__private229::PhantomData, "
              "        }, "
              "    ) { "
              "      _brelk::__private229::Ok(_brelk::__private229::Some(__ret)) => "
              "          _brelk::__private229::Ok(__ret), "
              "      _brelk::__private229::Ok(_brelk::__private229::None) => { "
              "        _brelk::__private229::Err(_brelk::de::Error::invalid_length(1, &self)) "
              "      } "
              "      _brelk::__private229::Err(__err) => _brelk::__private229::Err(__err), "
              "    } "
              "  } "
              "  _brelk::__private229::Ok(_brelk::__private229::None) => { "
              "    _brelk::__private229::Err(_brelk::de::Error::invalid_length(0, &self)) "
              "  } "
              "  _brelk::__private229::Err(__err) => _brelk::__private229::Err(__err), "
              "}",
              b));

  // Moved in only now because `variant_arms` is still tested for emptiness further up, and a
  // stream that has been moved from can no longer answer that.
  b.set(enum_adjacently_names().variant_visitor, std::move(variant_enum.variant_visitor))
      .set(enum_adjacently_names().variants_const, std::move(variant_enum.variants_const))
      .set(enum_adjacently_names().variant_arms, std::move(variant_arms));
  // The block declares its helpers before the final call that uses them. `marker` and `lifetime`
  // in `__Seed` hold no data; they use the type's generics and the deserializer lifetime, as Rust
  // rejects a struct with unused parameters. `BRELK_DE_VISITOR_HEAD` must expand to a string
  // literal, since it is joined with its neighbours into one template; it opens the visitor's
  // impl, which the brace after `visit_seq` closes. The tag and content names form `FIELDS`, so
  // formats see the enum as a struct with two fields.
  return Fragment::block(quote(
      "#variant_visitor "
      "#variants_const "
      "#[doc(hidden)] "
      "struct __Seed #de_impl_generics #where_clause { "
      "  variant: __Field, "
      "  marker: _brelk::__private229::PhantomData<#this_type #ty_generics>, "
      "  lifetime: _brelk::__private229::PhantomData<&#delife ()>, "
      "} "
      "#[automatically_derived] "
      "impl #de_impl_generics _brelk::de::DeserializeSeed<#delife> for __Seed #de_ty_generics "
      "    #where_clause { "
      "  type Value = #this_type #ty_generics; "
      "  fn deserialize<__D>(self, __deserializer: __D) "
      "      -> _brelk::__private229::Result<Self::Value, __D::Error> "
      "  where "
      "    __D: _brelk::Deserializer<#delife>, "
      "  { "
      "    match self.variant { #variant_arms } "
      "  } "
      "} "
      BRELK_DE_VISITOR_HEAD
      "  fn visit_map<__A>(self, mut __map: __A) "
      "      -> _brelk::__private229::Result<Self::Value, __A::Error> "
      "  where "
      "    __A: _brelk::de::MapAccess<#delife>, "
      "  { "
      "    #map_body "
      "  } "
      "  fn visit_seq<__A>(self, mut __seq: __A) "
      "      -> _brelk::__private229::Result<Self::Value, __A::Error> "
      "  where "
      "    __A: _brelk::de::SeqAccess<#delife>, "
      "  { "
      "    #seq_body "
      "  } "
      "} "
      "#[doc(hidden)] "
      "const FIELDS: &'static [&'static str] = &[#tag, #content]; "
      "_brelk::Deserializer::deserialize_struct( "
      "    __deserializer, "
      "    #type_name, "
      "    FIELDS, "
      "    __Visitor { "
      "      marker: _brelk::__private229::PhantomData::<#this_type #ty_generics>, "
      "      lifetime: _brelk::__private229::PhantomData, "
      "    }, "
      ")",
      std::move(b)));
}

}  // namespace brelk::de::enum_adjacently
