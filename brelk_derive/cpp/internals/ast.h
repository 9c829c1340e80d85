// The container model: the one description of the derived item that every
// later stage reads.
#pragma once

#include <cstdint>
#include <string>

#include "internals/attr.h"
#include "internals/ctxt.h"
#include "syntax/opt.h"
#include "syntax/parse.h"
#include "syntax/token.h"
#include "syntax/vec.h"

namespace brelk::internals {

// Which trait is being derived.
enum class DeriveKind : std::uint8_t { Serialize, Deserialize };

namespace ast {

// Also reachable as `ast::DeriveKind`, next to the model it configures.
using internals::DeriveKind;

// How a struct or a variant holds its fields: `{ a: A }` (also `{}`),
// `(A, B)` or `()`, `(A)`, or no field list at all.
enum class Shape : std::uint8_t { Struct, Tuple, Newtype, Unit };

// How generated code reaches a field: `self.name` or `self.0`.
struct Member {
  enum class Kind : std::uint8_t { Named, Unnamed };
  Kind kind = Kind::Named;
  syntax::Ident ident;                      // Named
  std::uint32_t index = 0;                  // Unnamed: 0-based position among the siblings
  syntax::SpanId span = syntax::kCallSite;  // Unnamed: always the call site

  static Member named(syntax::Ident ident) { return {Kind::Named, std::move(ident), 0, {}}; }
  static Member unnamed(std::uint32_t index) {
    return {Kind::Unnamed, {}, index, syntax::kCallSite};
  }
  bool is_named() const noexcept { return kind == Kind::Named; }
  // The identifier, or the unsuffixed integer literal of the index.
  void to_tokens(syntax::TokenStream& out) const;
  syntax::TokenStream tokens() const {
    syntax::TokenStream out;
    to_tokens(out);
    return out;
  }
};

struct Field {
  Member member;
  attr::Field attrs;
  const syntax::Type* ty = nullptr;         // the declared type, in the item
  const syntax::Field* original = nullptr;  // the field's syntax, for spans
};

struct Variant {
  syntax::Ident ident;
  attr::Variant attrs;
  Shape style = Shape::Unit;
  Vec<Field> fields;
  const syntax::Variant* original = nullptr;
};

// The body: the variants of an enum, or the shape and fields of a struct.
struct Data {
  enum class Kind : std::uint8_t { Enum, Struct };
  Kind kind = Kind::Struct;
  Vec<Variant> variants;  // Enum
  Shape style = Shape::Unit;      // Struct
  Vec<Field> fields;      // Struct

  bool is_enum() const noexcept { return kind == Kind::Enum; }
  bool is_struct() const noexcept { return kind == Kind::Struct; }
  // The struct's fields, or every variant's fields variant by variant.
  Vec<const Field*> all_fields() const;
  // Some field of `all_fields` has `getter`.
  bool has_getter() const;
  // The struct field that the checks marked `transparent`, or null.
  const Field* transparent_field() const;
};

// The derived item. Borrows the item's generics and syntax, so it must not
// outlive the parsed item.
struct Container {
  syntax::Ident ident;
  attr::Container attrs;
  Data data;
  const syntax::Generics* generics = nullptr;
  const syntax::DeriveInput* original = nullptr;

  // Reads the container, variant and field attributes, applies the rename
  // rules and runs the semantic checks, recording every problem in `cx`.
  // Returns nothing only for a union (after recording why).
  static Opt<Container> from_ast(const Ctxt& cx, const syntax::DeriveInput& item,
                                           DeriveKind derive, const syntax::Ident& private_ident);
};

// Internal steps of `Container::from_ast`, exposed for tests.
Vec<Variant> enum_from_ast(const Ctxt& cx,
                                   const syntax::Punctuated<syntax::Variant>& variants,
                                   const attr::Default& container_default,
                                   const syntax::Ident& private_ident);
std::pair<Shape, Vec<Field>> struct_from_ast(const Ctxt& cx, const syntax::Fields& fields,
                                                     const attr::Variant* variant_attrs,
                                                     const attr::Default& container_default,
                                                     const syntax::Ident& private_ident);
Vec<Field> fields_from_ast(const Ctxt& cx, const syntax::Punctuated<syntax::Field>& fields,
                                   const attr::Variant* variant_attrs,
                                   const attr::Default& container_default,
                                   const syntax::Ident& private_ident);

}  // namespace ast
}  // namespace brelk::internals
