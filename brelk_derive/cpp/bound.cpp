// Generic-bound operations. The `with_*` forms take generics and return new
// ones, leaving the input unchanged; the `add_*` forms change it in place.
#include "bound.h"

#include "internals/respan.h"

namespace brelk::bound {

using syntax::GenericArgument;
using syntax::GenericArgumentKind;
using syntax::GenericParamKind;
using syntax::Generics;
using syntax::Path;
using syntax::PathArgsKind;
using syntax::Type;
using syntax::TypeKind;
using syntax::WherePredicate;

// Edits a Generics value by appending where-predicates or rewriting its parameters, and builds the
// small syntax nodes this needs. Where an operation has both forms, the copying one clones its
// input and runs the in-place one on the clone, so the logic lives once. Inferred bounds take two
// phases: FindTyParams walks the field types the filter selects and collects names and associated
// paths, then add_bound turns these into predicates. Naming the derived type can fail, and
// with_self_bound passes that failure on as nullopt.
Type ident_type(const syntax::Ident& ident) {
  Type ty;
  ty.kind = TypeKind::Path;
  syntax::PathSegment seg;
  seg.ident = ident;
  ty.qpath.path.push(std::move(seg));
  return ty;
}

WherePredicate predicate(Type ty, const Path& bound) {
  WherePredicate pred;
  pred.kind = syntax::WherePredicateKind::Type;
  pred.bounded_ty = std::move(ty);
  syntax::TypeParamBound b;
  b.kind = syntax::BoundKind::Trait;
  b.trait.path = bound;
  pred.bounds.push(std::move(b));
  return pred;
}

void remove_defaults(Generics& generics) {
  for (auto& param : generics.params.items) {
    if (param.kind == GenericParamKind::Type) {
      // The `=` token and the type are cleared together, so `T = u8` becomes plain `T` with no `=`
      // left behind.
      param.type.eq.reset();
      param.type.default_type.reset();
    }
  }
}

Generics without_defaults(const Generics& generics) {
  Generics out = generics;
  remove_defaults(out);
  return out;
}

void add_where_predicates(Generics& generics, const WherePredicates& predicates) {
  auto& where = generics.make_where_clause();
  for (const auto& pred : predicates) where.predicates.push(pred);
}

Generics with_where_predicates(const Generics& generics, const WherePredicates& predicates) {
  Generics out = generics;
  add_where_predicates(out, predicates);
  return out;
}

void add_where_predicates_from_fields(
    const Container& cont, Generics& generics,
    const syntax::FunctionRef<const WherePredicates*(const internals::attr::Field&)>& from_field) {
  auto& where = generics.make_where_clause();
  for (const auto* field : cont.data.all_fields()) {
    // A null result means the field has nothing to add. Otherwise its predicates are copied in,
    // after those already in the clause and without removing duplicates.
    if (const WherePredicates* preds = from_field(field->attrs)) {
      for (const auto& pred : *preds) where.predicates.push(pred);
    }
  }
}

Generics with_where_predicates_from_fields(
    const Container& cont, const Generics& generics,
    const syntax::FunctionRef<const WherePredicates*(const internals::attr::Field&)>& from_field) {
  Generics out = generics;
  add_where_predicates_from_fields(cont, out, from_field);
  return out;
}

void add_where_predicates_from_variants(
    const Container& cont, Generics& generics,
    const syntax::FunctionRef<const WherePredicates*(const internals::attr::Variant&)>&
        from_variant) {
  // Returns before make_where_clause, so a struct's generics do not even gain an empty
  // where-clause here, unlike in the fields form.
  if (!cont.data.is_enum()) return;
  auto& where = generics.make_where_clause();
  for (const auto& variant : cont.data.variants) {
    if (const WherePredicates* preds = from_variant(variant.attrs)) {
      for (const auto& pred : *preds) where.predicates.push(pred);
    }
  }
}

Generics with_where_predicates_from_variants(
    const Container& cont, const Generics& generics,
    const syntax::FunctionRef<const WherePredicates*(const internals::attr::Variant&)>&
        from_variant) {
  Generics out = generics;
  add_where_predicates_from_variants(cont, out, from_variant);
  return out;
}

void FindTyParams::visit_field(const Type& field_ty) {
  const Type& ty = internals::ungroup(field_ty);
  // Only a field whose whole type starts at a declared parameter and goes on counts here:
  // `T::Item` is recorded, `Vec<T::Item>` is not. A bare `T` has one segment and is left to
  // visit_path.
  if (ty.kind == TypeKind::Path && ty.qpath.path.segments.size() >= 2 &&
      declared_params.count(ty.qpath.path.segments[0].ident.text) != 0) {
    associated_paths.push_back(ty.qpath);
  }
  // The walk still runs after a path was recorded, since its arguments may use other parameters:
  // `T::Assoc<U>` records the path and also marks `U` as used.
  visit_type(field_ty);
}

void FindTyParams::visit_type(const Type& ty) {
  switch (ty.kind) {
    case TypeKind::Array:
    case TypeKind::Slice:
    case TypeKind::Ptr:
    case TypeKind::Reference:
    case TypeKind::Paren:
    case TypeKind::Group:
      if (ty.elem) visit_type(*ty.elem);
      break;
    case TypeKind::Tuple:
      for (const auto& elem : ty.elems.items) visit_type(elem);
      break;
    case TypeKind::Path:
      // In `<T as Tr>::X` the path is `Tr::X`, which names no parameter; `T` is found only through
      // the self type.
      if (ty.qpath.qself && ty.qpath.qself->ty) visit_type(*ty.qpath.qself->ty);
      visit_path(ty.qpath.path);
      break;
    case TypeKind::BareFn:
      if (ty.bare_fn) {
        for (const auto& arg : ty.bare_fn->inputs.items) {
          if (arg.ty) visit_type(*arg.ty);
        }
        if (ty.bare_fn->output) visit_type(*ty.bare_fn->output);
      }
      break;
    case TypeKind::ImplTrait:
    case TypeKind::TraitObject:
      for (const auto& bound : ty.bounds.items) visit_type_param_bound(bound);
      break;
    // These end the walk. A macro's tokens are not searched, so `m!(T)` does not mark `T` as used.
    case TypeKind::Macro:
    case TypeKind::Infer:
    case TypeKind::Never:
    case TypeKind::Verbatim:
      break;
  }
}

void FindTyParams::visit_path(const Path& path) {
  // Only the last segment is compared, so `std::marker::PhantomData<T>` matches too, as would any
  // other type of that name.
  if (!path.segments.empty() && path.segments.back().ident.text == "PhantomData") {
    // A phantom marker needs no bound, whatever it is parameterised with.
    return;
  }
  // A parameter is a single segment without a leading `::`. `::T` names something else, and
  // `T::Item` must not mark `T` itself as used.
  if (!path.leading_colon && path.segments.size() == 1 &&
      declared_params.count(path.segments[0].ident.text) != 0) {
    used_params.insert(path.segments[0].ident.text);
  }
  for (const auto& seg : path.segments) visit_path_arguments(seg);
}

void FindTyParams::visit_path_arguments(const syntax::PathSegment& segment) {
  switch (segment.args_kind) {
    case PathArgsKind::None:
      break;
    case PathArgsKind::AngleBracketed:
      for (const auto& arg : segment.angle.args.items) {
        // The type in `Item = T` counts as a use just like a plain argument. Other kinds of
        // argument are passed over.
        if (arg.kind == GenericArgumentKind::Type || arg.kind == GenericArgumentKind::AssocType) {
          visit_type(arg.ty);
        }
      }
      break;
    case PathArgsKind::Parenthesized:
      for (const auto& input : segment.paren.inputs.items) visit_type(input);
      if (segment.paren.output) visit_type(*segment.paren.output);
      break;
  }
}

void FindTyParams::visit_type_param_bound(const syntax::TypeParamBound& bound) {
  if (bound.kind == syntax::BoundKind::Trait) visit_path(bound.trait.path);
}

void add_bound(
    const Container& cont, Generics& generics,
    const syntax::FunctionRef<bool(const internals::attr::Field&, const internals::attr::Variant*)>&
        filter,
    const Path& bound) {
  // Created before the early return below, so the generics have a where-clause afterwards even if
  // no bound is added.
  auto& where = generics.make_where_clause();
  internals::FlatSet<std::string> declared;
  for (const auto& param : generics.params.items) {
    if (param.kind == GenericParamKind::Type) declared.insert(param.type.ident.text);
  }
  // Without type parameters no field type can use one: nothing to scan.
  if (declared.empty()) return;
  FindTyParams visitor(std::move(declared));
  if (cont.data.is_enum()) {
    for (const auto& variant : cont.data.variants) {
      for (const auto& field : variant.fields) {
        // The variant's attributes go along so that the filter can drop a field because of its
        // variant. Struct fields get a null variant instead.
        if (filter(field.attrs, &variant.attrs)) visitor.visit_field(*field.ty);
      }
    }
  } else {
    for (const auto& field : cont.data.fields) {
      if (filter(field.attrs, nullptr)) visitor.visit_field(*field.ty);
    }
  }

  // Walks the declared parameters rather than the used set, so predicates come out in declaration
  // order: `S<T, U> { b: U, a: Option<T> }` gives `T: B, U: B`.
  for (const auto& param : generics.params.items) {
    if (param.kind == GenericParamKind::Type && visitor.used_params.count(param.type.ident.text)) {
      where.predicates.push(predicate(ident_type(param.type.ident), bound));
    }
  }
  // One predicate per recorded field, repeats included: two fields of type `T::Item` give
  // `T::Item: B` twice, which Rust accepts.
  for (const auto& qpath : visitor.associated_paths) {
    Type ty;
    ty.kind = TypeKind::Path;
    ty.qpath = qpath;
    where.predicates.push(predicate(std::move(ty), bound));
  }
}

Generics with_bound(
    const Container& cont, const Generics& generics,
    const syntax::FunctionRef<bool(const internals::attr::Field&, const internals::attr::Variant*)>&
        filter,
    const Path& bound) {
  Generics out = generics;
  add_bound(cont, out, filter, bound);
  return out;
}

// Takes the parameters from the container, not from generics being built, so a lifetime added by
// with_lifetime_bound does not appear. Only names are carried over: `S<'a, T: 'a>` becomes `S<'a,
// T>`.
Opt<Type> type_of_item(const Container& cont, syntax::Error* error) {
  syntax::PathSegment seg;
  seg.ident = cont.ident;
  seg.args_kind = PathArgsKind::AngleBracketed;
  for (const auto& param : cont.generics->params.items) {
    GenericArgument arg;
    switch (param.kind) {
      case GenericParamKind::Lifetime:
        arg.kind = GenericArgumentKind::Lifetime;
        arg.lifetime = param.lifetime.lifetime;
        break;
      case GenericParamKind::Type:
        arg.kind = GenericArgumentKind::Type;
        arg.ty = ident_type(param.type.ident);
        break;
      case GenericParamKind::Const:
        if (error) {
          error->push(syntax::kCallSite, syntax::kCallSite,
                      "Brelk does not support const generics yet");
        }
        return nullopt;
    }
    seg.angle.args.push(std::move(arg));
  }
  Type ty;
  ty.kind = TypeKind::Path;
  ty.qpath.path.push(std::move(seg));
  return ty;
}

Opt<Generics> with_self_bound(const Container& cont, const Generics& generics,
                                        const Path& bound, syntax::Error* error) {
  // Resolved before the generics are copied; on failure type_of_item has already reported the
  // error, if `error` is not null.
  Opt<Type> self_ty = type_of_item(cont, error);
  if (!self_ty) return nullopt;
  Generics out = generics;
  out.make_where_clause().predicates.push(predicate(std::move(*self_ty), bound));
  return out;
}

Generics with_lifetime_bound(const Generics& generics, const std::string& lifetime) {
  syntax::Lifetime bound;
  // The name is stored without its quote, so `'__a` and `__a` give the same lifetime.
  bound.ident.text = lifetime.size() > 1 && lifetime[0] == '\'' ? lifetime.substr(1) : lifetime;

  Generics out = generics;
  // The list is emptied and rebuilt because the new lifetime has to come first. The copied
  // where-clause stays.
  out.params = {};
  // An item declared without generics may have no angle bracket tokens, and the new parameter
  // needs them.
  if (!out.lt) out.lt = syntax::kCallSite;
  if (!out.gt) out.gt = syntax::kCallSite;

  syntax::GenericParam first;
  first.kind = GenericParamKind::Lifetime;
  first.lifetime.lifetime = bound;
  out.params.push(std::move(first));

  // Each parameter is a copy, so it can be changed and moved into `out` while the input stays as
  // it was.
  for (auto param : generics.params.items) {
    switch (param.kind) {
      case GenericParamKind::Lifetime:
        if (!param.lifetime.colon) param.lifetime.colon = syntax::kCallSite;
        param.lifetime.bounds.push(bound);
        break;
      case GenericParamKind::Type: {
        // A parameter without bounds has no colon yet: `T` becomes `T: '__a`, while `U: Clone`
        // keeps its colon and becomes `U: Clone + '__a`.
        if (!param.type.colon) param.type.colon = syntax::kCallSite;
        syntax::TypeParamBound b;
        b.kind = syntax::BoundKind::Lifetime;
        b.lifetime = bound;
        param.type.bounds.push(std::move(b));
        break;
      }
      // A const parameter takes no bounds and passes through unchanged; it is not an error here as
      // it is in type_of_item.
      case GenericParamKind::Const:
        break;
    }
    out.params.push(std::move(param));
  }
  return out;
}

}  // namespace brelk::bound
