// Generics of generated implementations: defaults removed, user bounds added,
// and bounds inferred from where type parameters occur in field types.
#pragma once

#include <string>

#include "internals/ast.h"
#include "internals/attr.h"
#include "internals/flat_set.h"
#include "syntax/error.h"
#include "syntax/function_ref.h"
#include "syntax/opt.h"
#include "syntax/parse.h"
#include "syntax/vec.h"

namespace brelk::bound {

using internals::ast::Container;
using internals::attr::WherePredicates;

// Every type parameter loses its `= Default`.
syntax::Generics without_defaults(const syntax::Generics& generics);

// The operations below also come as `add_*`/`remove_*` forms that change the
// generics they are given: a driver building one set of generics step by
// step then copies them once, not once per step.
void remove_defaults(syntax::Generics& generics);
void add_where_predicates(syntax::Generics& generics, const WherePredicates& predicates);
void add_where_predicates_from_fields(
    const Container& cont, syntax::Generics& generics,
    const syntax::FunctionRef<const WherePredicates*(const internals::attr::Field&)>& from_field);
void add_where_predicates_from_variants(
    const Container& cont, syntax::Generics& generics,
    const syntax::FunctionRef<const WherePredicates*(const internals::attr::Variant&)>&
        from_variant);
void add_bound(
    const Container& cont, syntax::Generics& generics,
    const syntax::FunctionRef<bool(const internals::attr::Field&, const internals::attr::Variant*)>&
        filter,
    const syntax::Path& bound);

// The predicates appended to the where-clause, in order.
syntax::Generics with_where_predicates(const syntax::Generics& generics,
                                       const WherePredicates& predicates);

// The predicates of every field (in `Data::all_fields` order) given by `from_field`.
syntax::Generics with_where_predicates_from_fields(
    const Container& cont, const syntax::Generics& generics,
    const syntax::FunctionRef<const WherePredicates*(const internals::attr::Field&)>& from_field);

// The predicates of every variant given by `from_variant`; a struct's generics
// are returned unchanged.
syntax::Generics with_where_predicates_from_variants(
    const Container& cont, const syntax::Generics& generics,
    const syntax::FunctionRef<const WherePredicates*(const internals::attr::Variant&)>&
        from_variant);

// `T: bound` for every type parameter `T` that occurs in a field selected by
// `filter` (given the field's attributes and, in an enum, the variant's), and
// `T::Assoc: bound` for every field whose type is an associated path of a
// type parameter.
syntax::Generics with_bound(
    const Container& cont, const syntax::Generics& generics,
    const syntax::FunctionRef<bool(const internals::attr::Field&, const internals::attr::Variant*)>&
        filter,
    const syntax::Path& bound);

// `Name<..>: bound` for the derived type itself. Fails, like `type_of_item`,
// for a container with a const parameter.
Opt<syntax::Generics> with_self_bound(const Container& cont,
                                                const syntax::Generics& generics,
                                                const syntax::Path& bound, syntax::Error* error);

// `'lifetime` first, and every other lifetime and type parameter bounded by it.
syntax::Generics with_lifetime_bound(const syntax::Generics& generics, const std::string& lifetime);

// The derived type with all its parameters as arguments (`Name<'a, T>`, or
// `Name<>`). A const parameter fails with "Brelk does not support const
// generics yet" at the call site.
Opt<syntax::Type> type_of_item(const Container& cont, syntax::Error* error);

// One scan over field types: which declared type parameters they use, and
// which field types are associated paths of a parameter (`T::Item`).
class FindTyParams {
 public:
  explicit FindTyParams(internals::FlatSet<std::string> declared)
      : declared_params(std::move(declared)) {}

  void visit_field(const syntax::Type& ty);
  void visit_type(const syntax::Type& ty);
  void visit_path(const syntax::Path& path);
  void visit_path_arguments(const syntax::PathSegment& segment);
  void visit_type_param_bound(const syntax::TypeParamBound& bound);

  internals::FlatSet<std::string> declared_params;
  internals::FlatSet<std::string> used_params;
  Vec<syntax::QPath> associated_paths;
};

// A where-predicate `ty: bound` (no `for<..>`, one trait bound).
syntax::WherePredicate predicate(syntax::Type ty, const syntax::Path& bound);
// A path type `ident`.
syntax::Type ident_type(const syntax::Ident& ident);

}  // namespace brelk::bound
