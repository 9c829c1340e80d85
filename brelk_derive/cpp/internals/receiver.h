// Rewriting of `Self` in an item's generics and field types.
#pragma once

#include "syntax/opt.h"
#include "syntax/parse.h"
#include "syntax/token.h"

namespace brelk::internals {

// Rewrites every `Self` of the item's generics and field types into the
// item's own name with its type generics (`Name<'a, T, N>`), giving every
// token of the replacement the span of the `Self` it replaces. Attributes,
// discriminants, visibility and the body of a union are not touched.
void replace_receiver(syntax::DeriveInput& item);

// The visitor behind `replace_receiver`. It holds the tokens of the self type
// (`Name<...>`) and re-parses a respanned copy at every replacement, so each
// `Self` gets a type path of its own spans.
class ReplaceReceiver {
 public:
  explicit ReplaceReceiver(syntax::TokenStream self_ty_tokens)
      : self_ty_tokens_(std::move(self_ty_tokens)) {}

  // The self type as a path with every token at `span`.
  syntax::Path self_ty(syntax::SpanId span) const;
  // `Self::Assoc` becomes `<Name<T>>::Assoc`; a lone `Self` goes through
  // `self_to_expr_path`. Paths not starting with `Self` are left alone.
  void self_to_qself(Opt<syntax::QSelf>& qself, syntax::Path& path) const;
  // A lone `Self` becomes the self type's path in turbofish form `Name::<T>`.
  void self_to_expr_path(syntax::Path& path) const;

  void visit_generics_mut(syntax::Generics& generics) const;
  void visit_data_mut(syntax::DeriveInput& item) const;
  void visit_type_mut(syntax::Type& ty) const;
  void visit_type_mut_impl(syntax::Type& ty) const;
  void visit_type_path_mut(syntax::QPath& qpath) const;
  void visit_type_path_mut_impl(syntax::QPath& qpath) const;
  void visit_expr_mut(syntax::Expr& expr) const;
  void visit_expr_path_mut(syntax::QPath& qpath) const;
  void visit_expr_path_mut_impl(syntax::QPath& qpath) const;
  void visit_path_mut(syntax::Path& path) const;
  void visit_path_arguments_mut(syntax::PathSegment& segment) const;
  void visit_return_type_mut(syntax::Box<syntax::Type>& output) const;
  void visit_type_param_bound_mut(syntax::TypeParamBound& bound) const;
  void visit_macro_mut(syntax::Macro& mac) const;

 private:
  syntax::TokenStream self_ty_tokens_;
};

}  // namespace brelk::internals
