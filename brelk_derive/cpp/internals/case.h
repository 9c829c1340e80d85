// Case-conversion rules for `rename_all` and `rename_all_fields`.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "syntax/opt.h"

namespace brelk::internals {

// A rule string that names no rule.
struct ParseError {
  std::string unknown;
  // "unknown rename rule `rename_all = \"x\"`, expected one of \"lowercase\", ..."
  std::string message() const;
};

// How a variant or field identifier is turned into its serialized name.
// Variants are assumed written in PascalCase and fields in snake_case, so
// each rule has one conversion per kind of name.
class RenameRule {
 public:
  // In this order; `None` keeps names unchanged and is not chosen by a string.
  enum Kind : std::uint8_t {
    None,
    LowerCase,
    UpperCase,
    PascalCase,
    CamelCase,
    SnakeCase,
    ScreamingSnakeCase,
    KebabCase,
    ScreamingKebabCase,
  };

  constexpr RenameRule(Kind kind = None) : kind_(kind) {}  // NOLINT: implicit on purpose
  constexpr Kind kind() const { return kind_; }
  constexpr bool operator==(RenameRule o) const { return kind_ == o.kind_; }
  constexpr bool operator!=(RenameRule o) const { return kind_ != o.kind_; }

  // The rule named exactly (case-sensitively) by `text`; on no match returns
  // nullopt and, when `error` is given, stores the unknown text in it.
  static Opt<RenameRule> from_str(std::string_view text, ParseError* error = nullptr);
  // The rule's string ("snake_case", ...); empty for `None`.
  std::string_view as_str() const;
  // Converts a PascalCase variant identifier.
  std::string apply_to_variant(std::string_view variant) const;
  // Converts a snake_case field identifier.
  std::string apply_to_field(std::string_view field) const;
  // `*this` unless it is `None`, else `other` (`or` is reserved in C++).
  RenameRule or_(RenameRule other) const { return kind_ == None ? other : *this; }

 private:
  Kind kind_;
};

// One rule per direction.
struct RenameAllRules {
  RenameRule serialize;
  RenameRule deserialize;
  // Per direction: this side's rule unless it is `None`, else `other`'s.
  RenameAllRules or_(RenameAllRules other) const {
    return {serialize.or_(other.serialize), deserialize.or_(other.deserialize)};
  }
};

}  // namespace brelk::internals
