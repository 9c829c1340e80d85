// Rewriting of `Self` in an item's generics and field types.
#include "internals/receiver.h"

#include "internals/respan.h"

namespace brelk::internals {

using syntax::Type;
using syntax::TypeKind;

namespace {

// Replaces `Self` in place by walking an item's bounds, where-clause and field types. Types,
// expressions and paths call each other recursively, so a `Self` inside an array length or a
// generic argument is reached too. The form depends on the position: `Name<T>` for a type,
// `Name::<T>` for a lone expression path, `<Name<T>>::X` when more segments follow. The path
// visitors first rewrite a leading `Self` and then descend into what remains. The replacement
// holds only the item's name and its parameter names, so walking over it again changes nothing.
bool is_self_segment(const syntax::PathSegment& seg) { return seg.ident.text == "Self"; }

}  // namespace

// The self type is printed to tokens before the visits, so they can edit the item's generics
// without affecting the replacement. For `struct S<'a, T: 'a, const N: usize = 3>` the tokens are
// `S<'a, T, N>`, without bounds or defaults.
void replace_receiver(syntax::DeriveInput& item) {
  syntax::TokenStream self_ty;
  syntax::to_tokens(item.ident, self_ty);
  syntax::type_generics_to_tokens(item.generics, self_ty);
  ReplaceReceiver visitor(std::move(self_ty));
  visitor.visit_generics_mut(item.generics);
  visitor.visit_data_mut(item);
}

syntax::Path ReplaceReceiver::self_ty(syntax::SpanId span) const {
  syntax::Error error;
  auto ty = syntax::parse_type_all(respan(self_ty_tokens_, span), span, &error);
  // Callers splice the returned segments straight into other paths, so anything but a type path
  // without a qualified self stops here.
  if (!ty || ty->kind != TypeKind::Path || ty->qpath.qself) {
    syntax::internal_panic("the self type of `Self` replacement did not parse as a type path");
  }
  return std::move(ty->qpath.path);
}

void ReplaceReceiver::self_to_qself(Opt<syntax::QSelf>& qself, syntax::Path& path) const {
  // After a leading `::` the first segment is an ordinary name, so `::Self::X` is left as it is.
  if (path.leading_colon || path.segments.empty() || !is_self_segment(path.segments[0])) return;
  if (path.segments.size() == 1) {
    self_to_expr_path(path);
    return;
  }
  const syntax::SpanId span = path.segments[0].ident.span;
  syntax::QSelf q;
  q.lt = span;
  q.gt = span;
  // Position 0 means that no path segment belongs inside the angle brackets: there is no `as
  // Trait` part.
  q.position = 0;
  Type ty;
  ty.kind = TypeKind::Path;
  ty.qpath.path = self_ty(span);
  q.ty = std::move(ty);
  qself = std::move(q);
  // The `::` after `Self` leads the rest of the path: `<Name<T>>::Assoc`.
  path.leading_colon = path.seps[0];
  // The first segment and the first separator go together, which keeps `seps[i]` between segments
  // `i` and `i + 1`. The separator has to be copied to `leading_colon` before it is erased.
  path.segments.erase(path.segments.begin());
  path.seps.erase(path.seps.begin());
}

void ReplaceReceiver::self_to_expr_path(syntax::Path& path) const {
  // The span is read first because the next line overwrites the path that holds it.
  const syntax::SpanId span = path.segments[0].ident.span;
  path = self_ty(span);
  for (auto& seg : path.segments) {
    // The self type is parsed in type form, `S<T>`, but in an expression that `<` would read as a
    // comparison, so `::` is added before the arguments. Segments without arguments stay bare.
    if (seg.args_kind == syntax::PathArgsKind::AngleBracketed && !seg.angle.colon2 &&
        !seg.angle.args.empty()) {
      seg.angle.colon2 = syntax::Spans2{span, span};
    }
  }
}

void ReplaceReceiver::visit_generics_mut(syntax::Generics& generics) const {
  for (auto& param : generics.params.items) {
    // Lifetime and const parameters are skipped, and of a type parameter only the bounds are
    // visited, so `Self` in a default stays as written.
    if (param.kind != syntax::GenericParamKind::Type) continue;
    for (auto& bound : param.type.bounds.items) visit_type_param_bound_mut(bound);
  }
  if (generics.where_clause) {
    for (auto& pred : generics.where_clause->predicates.items) {
      if (pred.kind != syntax::WherePredicateKind::Type) continue;
      // Unlike a parameter's own name, the left side of a predicate is a full type and may contain
      // `Self`, as in `Vec<Self>: Tr<Self>`.
      visit_type_mut(pred.bounded_ty);
      for (auto& bound : pred.bounds.items) visit_type_param_bound_mut(bound);
    }
  }
}

void ReplaceReceiver::visit_data_mut(syntax::DeriveInput& item) const {
  switch (item.kind) {
    case syntax::DataKind::Struct:
      for (auto& field : item.fields.fields.items) visit_type_mut(field.ty);
      break;
    case syntax::DataKind::Enum:
      for (auto& variant : item.variants.items) {
        for (auto& field : variant.fields.fields.items) visit_type_mut(field.ty);
      }
      break;
    case syntax::DataKind::Union:
      break;
  }
}

void ReplaceReceiver::visit_type_mut(Type& ty) const {
  if (ty.kind == TypeKind::Path) {
    // A lone `Self` in type position is handled before `visit_type_path_mut`, which would send it
    // through `self_to_expr_path` and give it the turbofish form.
    if (!ty.qpath.qself && ty.qpath.path.is_ident("Self")) {
      const syntax::SpanId span = ty.qpath.path.segments[0].ident.span;
      Type replaced;
      replaced.kind = TypeKind::Path;
      replaced.qpath.path = self_ty(span);
      ty = std::move(replaced);
      return;
    }
    visit_type_path_mut(ty.qpath);
    return;
  }
  visit_type_mut_impl(ty);
}

void ReplaceReceiver::visit_type_mut_impl(Type& ty) const {
  switch (ty.kind) {
    case TypeKind::Array:
      if (ty.elem) visit_type_mut(*ty.elem);
      // An array length is an expression, so `[u8; Self::LEN]` leaves the type visitors here and
      // continues in `visit_expr_mut`.
      if (ty.len) visit_expr_mut(*ty.len);
      break;
    case TypeKind::BareFn:
      if (ty.bare_fn) {
        for (auto& arg : ty.bare_fn->inputs.items) {
          if (arg.ty) visit_type_mut(*arg.ty);
        }
        visit_return_type_mut(ty.bare_fn->output);
      }
      break;
    case TypeKind::Group:
    case TypeKind::Paren:
    case TypeKind::Ptr:
    case TypeKind::Reference:
    case TypeKind::Slice:
      if (ty.elem) visit_type_mut(*ty.elem);
      break;
    case TypeKind::ImplTrait:
    case TypeKind::TraitObject:
      for (auto& bound : ty.bounds.items) visit_type_param_bound_mut(bound);
      break;
    case TypeKind::Tuple:
      for (auto& elem : ty.elems.items) visit_type_mut(elem);
      break;
    case TypeKind::Path:
      if (ty.qpath.qself && ty.qpath.qself->ty) visit_type_mut(*ty.qpath.qself->ty);
      visit_path_mut(ty.qpath.path);
      break;
    case TypeKind::Macro:
      if (ty.mac) visit_macro_mut(*ty.mac);
      break;
    case TypeKind::Never:
    case TypeKind::Infer:
    case TypeKind::Verbatim:
      break;
  }
}

void ReplaceReceiver::visit_type_path_mut(syntax::QPath& qpath) const {
  // A path that already has a qualified self, such as `<Self as Tr>::Assoc`, does not start with
  // the receiver; its `Self` is reached through the qself type in the next call.
  if (!qpath.qself) self_to_qself(qpath.qself, qpath.path);
  visit_type_path_mut_impl(qpath);
}

void ReplaceReceiver::visit_type_path_mut_impl(syntax::QPath& qpath) const {
  if (qpath.qself && qpath.qself->ty) visit_type_mut(*qpath.qself->ty);
  visit_path_mut(qpath.path);
}

void ReplaceReceiver::visit_expr_mut(syntax::Expr& expr) const {
  using syntax::ExprKind;
  switch (expr.kind) {
    case ExprKind::Binary:
      if (expr.lhs) visit_expr_mut(*expr.lhs);
      if (expr.rhs) visit_expr_mut(*expr.rhs);
      break;
    case ExprKind::Call:
      if (expr.lhs) visit_expr_mut(*expr.lhs);
      for (auto& arg : expr.args.items) visit_expr_mut(arg);
      break;
    case ExprKind::Cast:
      if (expr.lhs) visit_expr_mut(*expr.lhs);
      // The target of a cast is a type, so a `Self` there takes the plain form, while one in the
      // operand takes the expression form.
      visit_type_mut(expr.ty);
      break;
    case ExprKind::Field:
    case ExprKind::Paren:
    case ExprKind::Unary:
      if (expr.lhs) visit_expr_mut(*expr.lhs);
      break;
    case ExprKind::Index:
      if (expr.lhs) visit_expr_mut(*expr.lhs);
      if (expr.rhs) visit_expr_mut(*expr.rhs);
      break;
    case ExprKind::Path:
      visit_expr_path_mut(expr.qpath);
      break;
    default:
      // Literals, blocks, macros and unparsed expressions keep their `Self`.
      break;
  }
}

void ReplaceReceiver::visit_expr_path_mut(syntax::QPath& qpath) const {
  if (!qpath.qself) self_to_qself(qpath.qself, qpath.path);
  // Runs after the rewrite to reach arguments of the remaining segments: in `S<T>`,
  // `Self::f::<Self>` first becomes `<S<T>>::f::<Self>`, and only this step replaces the inner
  // `Self`.
  visit_expr_path_mut_impl(qpath);
}

void ReplaceReceiver::visit_expr_path_mut_impl(syntax::QPath& qpath) const {
  if (qpath.qself && qpath.qself->ty) visit_type_mut(*qpath.qself->ty);
  visit_path_mut(qpath.path);
}

// Only the arguments of segments are visited, not their names, which is why `m::Self` keeps its
// last segment.
void ReplaceReceiver::visit_path_mut(syntax::Path& path) const {
  for (auto& seg : path.segments) visit_path_arguments_mut(seg);
}

void ReplaceReceiver::visit_path_arguments_mut(syntax::PathSegment& segment) const {
  using syntax::GenericArgumentKind;
  switch (segment.args_kind) {
    case syntax::PathArgsKind::None:
      break;
    case syntax::PathArgsKind::AngleBracketed:
      for (auto& arg : segment.angle.args.items) {
        // Other argument kinds are left alone, so the const argument in `Foo<{ Self::N }>` keeps
        // its `Self`.
        if (arg.kind == GenericArgumentKind::Type || arg.kind == GenericArgumentKind::AssocType) {
          visit_type_mut(arg.ty);
        }
      }
      break;
    case syntax::PathArgsKind::Parenthesized:
      for (auto& input : segment.paren.inputs.items) visit_type_mut(input);
      visit_return_type_mut(segment.paren.output);
      break;
  }
}

void ReplaceReceiver::visit_return_type_mut(syntax::Box<Type>& output) const {
  if (output) visit_type_mut(*output);
}

void ReplaceReceiver::visit_type_param_bound_mut(syntax::TypeParamBound& bound) const {
  // The trait path itself is not treated as a receiver path; only its arguments are, as in
  // `Tr<Self>`.
  if (bound.kind == syntax::BoundKind::Trait) visit_path_mut(bound.trait.path);
}

void ReplaceReceiver::visit_macro_mut(syntax::Macro& mac) const {
  // Macro arguments are arbitrary tokens; a `Self` inside them stays as written.
  (void)mac;
}

}  // namespace brelk::internals
