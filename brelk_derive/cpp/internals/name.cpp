// Serialized names and the name triple.
#include "internals/name.h"

#include "syntax/quote.h"

namespace brelk::internals {

syntax::Token Name::to_token() const { return syntax::str_literal(value, span); }

MultiName MultiName::from_attrs(const Name& ident_name, Opt<Name> ser,
                                Opt<Name> de, const Vec<Name>* aliases) {
  MultiName out;
  // Holds just the given aliases for now; the deserialize name joins them in the rename step, once
  // its final text is known.
  if (aliases) out.deserialize_aliases_.insert(aliases->begin(), aliases->end());
  out.serialize_explicit_ = ser.has_value();
  out.serialize_ = ser ? std::move(*ser) : ident_name;
  out.deserialize_explicit_ = de.has_value();
  out.deserialize_ = de ? std::move(*de) : ident_name;
  return out;
}

// (`RenameRule::None` keeps a name as it is: no converted copy is made.)
void MultiName::set_plain(Name ident_name) {
  // Copied before the move on the next line empties the argument. The flags and aliases are left
  // alone, so the triple must still be in its default state.
  serialize_ = ident_name;
  deserialize_ = std::move(ident_name);
}

void MultiName::rename_variant_by_rules(RenameAllRules rules) {
  if (!serialize_explicit_ && rules.serialize != RenameRule::None)
    serialize_.value = rules.serialize.apply_to_variant(serialize_.value);
  if (!deserialize_explicit_ && rules.deserialize != RenameRule::None)
    deserialize_.value = rules.deserialize.apply_to_variant(deserialize_.value);
  // Must come after the conversion, or the unconverted name would be accepted instead. If an alias
  // already has this text, the set keeps that entry and its span.
  deserialize_aliases_.insert(deserialize_);
}

// Each side is decided separately, so renaming only the serialize side still lets the rule convert
// the deserialize name.
void MultiName::rename_field_by_rules(RenameAllRules rules) {
  if (!serialize_explicit_ && rules.serialize != RenameRule::None)
    serialize_.value = rules.serialize.apply_to_field(serialize_.value);
  if (!deserialize_explicit_ && rules.deserialize != RenameRule::None)
    deserialize_.value = rules.deserialize.apply_to_field(deserialize_.value);
  deserialize_aliases_.insert(deserialize_);
}

}  // namespace brelk::internals
