// Finding the struct, enum and union items of a source file, for the CLI.
#pragma once

#include <cstddef>
#include <string>

#include "syntax/token.h"
#include "syntax/vec.h"

namespace brelk::syntax {

// A path named in a `#[derive(...)]` list.
struct DerivePath {
  std::string path;               // the path's tokens without blanks: "a::Serialize"
  std::size_t begin = 0, end = 0;  // its token range in the file's stream
};

// One item: token indices into the stream given to `find_items`, on tree
// boundaries of the level the item sits on.
struct ItemRange {
  std::size_t begin = 0;    // the first outer attribute, else the visibility or keyword
  std::size_t keyword = 0;  // `struct`, `enum` or `union`
  std::size_t end = 0;      // one past the item's last token (`;` or the body's `}`)
  std::string name;         // the item's identifier as written
  // Each `#[derive(...)]` attribute as the range from `#` to past `]`.
  Vec<std::pair<std::size_t, std::size_t>> derive_attributes;
  // The derive paths of those attributes, in order.
  Vec<DerivePath> derives;
};

// Every struct, enum and union item in `file`, wherever it is nested (module
// bodies, functions, impl blocks, blocks inside expressions), in source
// order of their keywords. The bodies of macro invocations and `macro_rules!`
// definitions are not searched: they are not parsed as items.
Vec<ItemRange> find_items(const TokenStream& file);

}  // namespace brelk::syntax
