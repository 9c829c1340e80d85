// Attribute keywords as constants, and their comparison with paths and identifiers.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>
#include <type_traits>

#include "syntax/parse.h"

namespace brelk::internals {

// An attribute keyword: a static string that displays as itself.
class Symbol {
 public:
  constexpr explicit Symbol(std::string_view text) : text_(text) {}
  constexpr std::string_view text() const { return text_; }
  std::string str() const { return std::string(text_); }
  constexpr bool operator==(Symbol o) const { return text_ == o.text_; }
  constexpr bool operator!=(Symbol o) const { return text_ != o.text_; }

 private:
  std::string_view text_;
};

// A template so that only code that prints a symbol (tests, tools) pays for
// `<ostream>`: the body is checked where it is used, with the stream complete.
template <typename Os, typename = std::enable_if_t<std::is_base_of_v<std::ostream, Os>>>
Os& operator<<(Os& os, Symbol s) {
  os << s.text();
  return os;
}

// An identifier equals a keyword when its text is the keyword (a raw
// identifier `r#crate` is not the keyword `crate`).
bool operator==(const syntax::Ident& ident, Symbol sym) noexcept;
inline bool operator!=(const syntax::Ident& ident, Symbol sym) noexcept { return !(ident == sym); }
// A path equals a keyword when it is one identifier with that text: no
// leading `::`, no further segments, no generic arguments.
bool operator==(const syntax::Path& path, Symbol sym) noexcept;
inline bool operator!=(const syntax::Path& path, Symbol sym) noexcept { return !(path == sym); }

inline constexpr Symbol kAlias{"alias"};
inline constexpr Symbol kBorrow{"borrow"};
inline constexpr Symbol kBound{"bound"};
inline constexpr Symbol kBrelk{"brelk"};
inline constexpr Symbol kContent{"content"};
inline constexpr Symbol kCrate{"crate"};
inline constexpr Symbol kDefault{"default"};
inline constexpr Symbol kDenyUnknownFields{"deny_unknown_fields"};
inline constexpr Symbol kDeserialize{"deserialize"};
inline constexpr Symbol kDeserializeWith{"deserialize_with"};
inline constexpr Symbol kExpecting{"expecting"};
inline constexpr Symbol kFieldIdentifier{"field_identifier"};
inline constexpr Symbol kFlatten{"flatten"};
inline constexpr Symbol kFrom{"from"};
inline constexpr Symbol kGetter{"getter"};
inline constexpr Symbol kInto{"into"};
inline constexpr Symbol kNonExhaustive{"non_exhaustive"};
inline constexpr Symbol kOther{"other"};
inline constexpr Symbol kRemote{"remote"};
inline constexpr Symbol kRename{"rename"};
inline constexpr Symbol kRenameAll{"rename_all"};
inline constexpr Symbol kRenameAllFields{"rename_all_fields"};
inline constexpr Symbol kRepr{"repr"};
inline constexpr Symbol kSerialize{"serialize"};
inline constexpr Symbol kSerializeWith{"serialize_with"};
inline constexpr Symbol kSkip{"skip"};
inline constexpr Symbol kSkipDeserializing{"skip_deserializing"};
inline constexpr Symbol kSkipSerializing{"skip_serializing"};
inline constexpr Symbol kSkipSerializingIf{"skip_serializing_if"};
inline constexpr Symbol kTag{"tag"};
inline constexpr Symbol kTransparent{"transparent"};
inline constexpr Symbol kTryFrom{"try_from"};
inline constexpr Symbol kUntagged{"untagged"};
inline constexpr Symbol kVariantIdentifier{"variant_identifier"};
inline constexpr Symbol kWith{"with"};

}  // namespace brelk::internals
