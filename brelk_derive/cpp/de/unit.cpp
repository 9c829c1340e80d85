// The Deserialize body of a unit struct: a visitor that accepts a unit.
#include <string>
#include <utility>

#include "de/internal.h"
#include "syntax/quote.h"

namespace brelk::de::unit {

using syntax::Bindings;
using syntax::quote;
using syntax::TokenStream;

namespace {

// The names this file's templates bind, interned once per process (a name
// made from a string literal is hashed and looked up again at every `set`).
struct UnitBindingNames {
  syntax::Text de_impl_generics{"de_impl_generics"}, de_ty_generics{"de_ty_generics"},
      delife{"delife"}, expecting{"expecting"}, this_type{"this_type"}, this_value{"this_value"},
      ty_generics{"ty_generics"}, type_name{"type_name"}, where_clause{"where_clause"};
};

// Built on the first call, with thread-safe initialisation, and returned by const reference, so
// every `set` below uses the same ready-made names.
const UnitBindingNames& unit_names() noexcept {
  static const UnitBindingNames names;
  return names;
}

}  // namespace

// A unit struct has no fields, so one template covers each case and only the bound pieces vary.
// The result is a block that defines the visitor and then passes it to the deserializer.
Fragment deserialize(const Parameters& params, const attr::Container& cattrs) {
  TokenStream type_name;
  // The name after any rename. With `rename = "nothing"` the deserializer receives "nothing",
  // while the default message still reads "unit struct Empty".
  type_name.push(cached_str_literal(cattrs.name().deserialize_name().value,
                                    cattrs.name().deserialize_name().span));
  // Null when the container sets no text of its own; the message is then built from the type's
  // name.
  const std::string* custom = cattrs.expecting();
  TokenStream expecting;
  expecting.push(syntax::str_literal(custom ? *custom : "unit struct " + params.type_name()));
  TokenStream delife = params.delife();

  Bindings b;
  b.set(unit_names().de_impl_generics, params.de_impl_generics())
      .set(unit_names().de_ty_generics, params.de_ty_generics())
      .set(unit_names().ty_generics, params.ty_generics())
      .set(unit_names().where_clause, params.where_clause())
      .set(unit_names().delife, std::move(delife))
      .set(unit_names().this_type, params.this_type_tokens())
      .set(unit_names().this_value, params.this_value_tokens())
      .set(unit_names().type_name, std::move(type_name))
      .set(unit_names().expecting, std::move(expecting));
  // `visit_unit` receives no input and cannot fail, so it only returns the value, and `__E` is
  // there to complete the result type. The brace after it closes the visitor's `impl`, leaving the
  // call as the block's value.
  return Fragment::block(quote(
      BRELK_DE_VISITOR_HEAD
      "  #[inline] "
      "  fn visit_unit<__E>(self) -> _brelk::__private229::Result<Self::Value, __E> "
      "  where "
      "    __E: _brelk::de::Error, "
      "  { "
      "    _brelk::__private229::Ok(#this_value) "
      "  } "
      "} "
      "_brelk::Deserializer::deserialize_unit_struct( "
      "    __deserializer, "
      "    #type_name, "
      "    __Visitor { "
      "      marker: _brelk::__private229::PhantomData::<#this_type #ty_generics>, "
      "      lifetime: _brelk::__private229::PhantomData, "
      "    }, "
      ")",
      std::move(b)));
}

}  // namespace brelk::de::unit
