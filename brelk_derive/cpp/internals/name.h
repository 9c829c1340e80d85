// Serialized names with their source spans, and the name triple of every
// container, variant and field.
#pragma once

#include <iosfwd>
#include <string>
#include <type_traits>

#include "internals/case.h"
#include "internals/flat_set.h"
#include "syntax/meta.h"
#include "syntax/opt.h"
#include "syntax/parse.h"
#include "syntax/token.h"
#include "syntax/vec.h"

namespace brelk::internals {

// A name as it appears in serialized data, with where it came from: the
// identifier, or the string literal of a `rename`/`alias`. Compared and
// ordered by `value` only, so two names with equal text are one name in a set.
struct Name {
  std::string value;
  syntax::SpanId span = syntax::kCallSite;

  // The identifier's text (callers strip a raw prefix first with `unraw`).
  static Name from(const syntax::Ident& ident) { return {ident.text, ident.span}; }
  // The literal's unescaped contents.
  static Name from(const syntax::LitStr& lit) { return {lit.value, lit.span()}; }

  // A string literal with text `value` and span `span`, for generated code.
  syntax::Token to_token() const;
  void to_tokens(syntax::TokenStream& out) const { out.push(to_token()); }

  bool operator<(const Name& o) const { return value < o.value; }
  bool operator==(const Name& o) const { return value == o.value; }
  bool operator!=(const Name& o) const { return value != o.value; }
};

// Printing is a template for the same reason as for `Symbol` (see symbol.h).
template <typename Os, typename = std::enable_if_t<std::is_base_of_v<std::ostream, Os>>>
Os& operator<<(Os& os, const Name& n) {
  os << n.value;
  return os;
}

// The serialize name, the deserialize name, and every name accepted when
// deserializing (ordered by text).
class MultiName {
 public:
  // `ser` and `de` are the values of the two `rename` slots; `aliases`, when
  // given, the values of the alias slot (duplicates by text collapse).
  static MultiName from_attrs(const Name& ident_name, Opt<Name> ser,
                              Opt<Name> de, const Vec<Name>* aliases);
  // Makes this (default) triple what `from_attrs(ident_name, nullopt,
  // nullopt, nullptr)` gives, in place: the names of the many fields and
  // variants without `rename` or `alias`.
  void set_plain(Name ident_name);

  // Name written when serializing.
  const Name& serialize_name() const noexcept { return serialize_; }
  // Main name expected when deserializing.
  const Name& deserialize_name() const noexcept { return deserialize_; }
  // Every name accepted when deserializing; after renaming it includes the
  // deserialize name itself.
  const FlatSet<Name>& deserialize_aliases() const noexcept { return deserialize_aliases_; }
  // Whether each side was given explicitly by `rename`.
  bool serialize_explicit() const noexcept { return serialize_explicit_; }
  bool deserialize_explicit() const noexcept { return deserialize_explicit_; }

  // Applies `rules` to each side not renamed explicitly (text replaced, span
  // kept), then adds the final deserialize name to the aliases. Variants
  // convert with `apply_to_variant`, fields with `apply_to_field`.
  void rename_variant_by_rules(RenameAllRules rules);
  void rename_field_by_rules(RenameAllRules rules);

 private:
  Name serialize_;
  bool serialize_explicit_ = false;
  Name deserialize_;
  bool deserialize_explicit_ = false;
  FlatSet<Name> deserialize_aliases_;
};

}  // namespace brelk::internals
