// Semantic checks across container, variant and field attributes.
#pragma once

#include <string>

#include "internals/ast.h"
#include "internals/ctxt.h"

namespace brelk::internals {

// Validates combinations of attributes that no single keyword reader can see,
// recording every problem in `cx` (all checks always run), and marks the field
// that a transparent container forwards to.
void check(const Ctxt& cx, ast::Container& container, DeriveKind derive);

// Individual checks, in the order `check` runs them.
void check_default_on_tuple(const Ctxt& cx, const ast::Container& cont);
void check_remote_generic(const Ctxt& cx, const ast::Container& cont);
void check_getter(const Ctxt& cx, const ast::Container& cont);
void check_flatten(const Ctxt& cx, const ast::Container& cont);
void check_flatten_field(const Ctxt& cx, ast::Shape style, const ast::Field& field);
void check_identifier(const Ctxt& cx, const ast::Container& cont);
void check_variant_skip_attrs(const Ctxt& cx, const ast::Container& cont);
void check_internal_tag_field_name_conflict(const Ctxt& cx, const ast::Container& cont);
void check_adjacent_tag_conflict(const Ctxt& cx, const ast::Container& cont);
void check_transparent(const Ctxt& cx, ast::Container& cont, DeriveKind derive);
void check_from_and_try_from(const Ctxt& cx, const ast::Container& cont);

// "`name`" for a named member, "#index" for an unnamed one.
std::string member_message(const ast::Member& member);
// Whether `field` can be the one a transparent container forwards to.
bool allow_transparent(const ast::Field& field, DeriveKind derive);

}  // namespace brelk::internals
