// Printing syntax nodes back to tokens, with their own spans and spacing.
#include "syntax/parse.h"

namespace brelk::syntax {

namespace {

// Takes the span before the spacing flag, while Token::punct wants the flag first, so keep the two
// orders apart when editing. A joint character is one that the next punctuation follows without a
// gap, which is how operators of several characters survive.
void punct(TokenStream& out, char c, SpanId span, bool joint) {
  out.push(Token::punct(c, joint, span));
}

// A two-character operator: the first character is always joint.
void op2(TokenStream& out, std::string_view op, const Spans2& spans, bool joint) {
  // Only op[0] and op[1] are read, so `op` must hold at least two characters. The caller's `joint`
  // goes to the second character alone and tells how the operator sits against whatever comes
  // after it.
  out.push(Token::punct(op[0], true, spans[0]));
  out.push(Token::punct(op[1], joint, spans[1]));
}

// The text arrives as a string_view, so each call hashes it and takes the interning table's lock;
// the address cache for NUL-terminated texts is not on this path.
void ident(TokenStream& out, std::string_view text, SpanId span) {
  out.push(Token::ident(Text(text), span));
}

// What kJoint0, kJoint1 and kJoint2 stand for differs from node to node: for an attribute they are
// `#`, `!` and `=`, for angle brackets `<`, `>` and the `::` before them. Whatever sets the bits
// has to number them as the printing code here does.
bool bit(JointBits bits, JointBits b) { return (bits & b) != 0; }

// `items` with their separators `sep` (spans and spacing as recorded).
template <class T, class F>
void punctuated(TokenStream& out, const Punctuated<T>& list, char sep, F item) {
  // The recorded flags count only when there is exactly one per separator. Otherwise all
  // separators print as not joint, and the size test also keeps list.joint[i] in range.
  bool spacing = list.joint.size() == list.seps.size();
  for (std::size_t i = 0; i < list.items.size(); ++i) {
    item(list.items[i]);
    // A recorded separator is printed even after the last item, which keeps a trailing one: two
    // items with two commas give `a, b,`. Where items outnumber separators the gap is filled at
    // the call site: three items with one comma give `a, b, c`, the second comma made up and none
    // after `c`.
    if (i < list.seps.size()) {
      punct(out, sep, list.seps[i], spacing && list.joint[i]);
    } else if (i + 1 < list.items.size()) {
      punct(out, sep, kCallSite, false);
    }
  }
}

// Covers element types that have a to_tokens overload of their own; lists whose items need other
// treatment pass a function to the version above.
template <class T>
void punctuated(TokenStream& out, const Punctuated<T>& list, char sep) {
  punctuated(out, list, sep, [&](const T& n) { to_tokens(n, out); });
}

// Attributes follow each other without a separator, since each brings its own `#` and brackets.
void attrs_to_tokens(const Vec<Attribute>& attrs, TokenStream& out) {
  for (const Attribute& a : attrs) to_tokens(a, out);
}

void angle_to_tokens(const AngleBracketedArgs& a, TokenStream& out) {
  // The `::` is there only in the `a::<T>` form. Its spacing is kJoint2 although it prints first,
  // as the brackets hold bits 0 and 1.
  if (a.colon2) op2(out, "::", *a.colon2, bit(a.joint, kJoint2));
  punct(out, '<', a.lt, bit(a.joint, kJoint0));
  punctuated(out, a.args, ',');
  // The recorded spacing matters here: in `A<B<C>>` the inner `>` touches the outer one, and its
  // bit is what reproduces that.
  punct(out, '>', a.gt, bit(a.joint, kJoint1));
}

void segment_to_tokens(const PathSegment& s, TokenStream& out) {
  to_tokens(s.ident, out);
  switch (s.args_kind) {
    case PathArgsKind::None:
      break;
    case PathArgsKind::AngleBracketed:
      angle_to_tokens(s.angle, out);
      break;
    case PathArgsKind::Parenthesized: {
      // The value from open_group must reach close_group once the contents are pushed: what is
      // pushed between the two calls lands inside the group. The same pairing is used for all
      // groups printed piece by piece.
      std::size_t open = out.open_group(Delimiter::Parenthesis, s.paren.paren);
      punctuated(out, s.paren.inputs, ',');
      out.close_group(open);
      // The return type decides whether an arrow appears. A type set without a recorded arrow gets
      // one at the call site, and an arrow without a type is not printed.
      if (s.paren.output) {
        Spans2 arrow = s.paren.arrow.value_or(Spans2{kCallSite, kCallSite});
        op2(out, "->", arrow, bit(s.paren.joint, kJoint0));
        to_tokens(*s.paren.output, out);
      }
      break;
    }
  }
}

// Callers check `i` against p.seps first; the size comparison then guarantees that the flag at `i`
// exists too. Paths put together without spacing flags print their separators as not joint.
bool sep_joint(const Path& p, std::size_t i) {
  return p.seps_joint.size() == p.seps.size() && p.seps_joint[i];
}

// Segments [from, to) of `p`, each but the first preceded by its `::`.
void segments_to_tokens(const Path& p, std::size_t from, std::size_t to, TokenStream& out) {
  // The separator before segment i is seps[i - 1], and the one before `from` is left to the
  // caller. With from = 1 and to = 3 this prints segment 1, seps[1], segment 2; seps[0] is not
  // touched. The qualified path printer relies on this to put a `>` in that place.
  for (std::size_t i = from; i < to; ++i) {
    if (i > from) {
      Spans2 sep = i - 1 < p.seps.size() ? p.seps[i - 1] : Spans2{kCallSite, kCallSite};
      op2(out, "::", sep, i - 1 < p.seps.size() && sep_joint(p, i - 1));
    }
    segment_to_tokens(p.segments[i], out);
  }
}

void trait_bound_to_tokens(const TraitBound& b, TokenStream& out) {
  std::size_t open = 0;
  // `open` means something only when the bound is parenthesised, so opening and closing test the
  // same field. The `?` and the `for<...>` go inside the parentheses, as in `(?A)`.
  if (b.paren) open = out.open_group(Delimiter::Parenthesis, *b.paren);
  if (b.modifier == TraitBoundModifier::Maybe) punct(out, '?', b.modifier_span, bit(b.joint, kJoint0));
  if (b.lifetimes) to_tokens(*b.lifetimes, out);
  to_tokens(b.path, out);
  if (b.paren) out.close_group(open);
}

void macro_to_tokens(const Macro& m, TokenStream& out) {
  to_tokens(m.path, out);
  punct(out, '!', m.bang, bit(m.joint, kJoint0));
  // The macro's body is already a token stream, so it goes out as one finished group with no open
  // and close pair, and its contents are not interpreted.
  out.group(m.delim, m.tokens, m.delim_span);
}

void bare_fn_to_tokens(const BareFn& f, TokenStream& out) {
  if (f.lifetimes) to_tokens(*f.lifetimes, out);
  if (f.unsafe_token) ident(out, "unsafe", *f.unsafe_token);
  if (f.extern_token) ident(out, "extern", *f.extern_token);
  if (f.abi) out.push(*f.abi);
  ident(out, "fn", f.fn_token);
  std::size_t open = out.open_group(Delimiter::Parenthesis, f.paren);
  punctuated(out, f.inputs, ',', [&](const BareFnArg& a) {
    attrs_to_tokens(a.attrs, out);
    // The colon belongs to the name: in `fn(x: u8, u8)` the second argument prints its type alone.
    if (a.name) {
      to_tokens(*a.name, out);
      punct(out, ':', a.colon, bit(a.joint, kJoint0));
    }
    if (a.ty) to_tokens(*a.ty, out);
  });
  // The variadic part is not an item of `inputs`, so the list printer adds no comma before it. One
  // is made up when inputs exist and do not already end in a comma: `fn(A ...)` would not parse,
  // `fn(A, ...)` does.
  if (!f.variadic.empty()) {
    if (!f.inputs.empty() && !f.inputs.trailing()) punct(out, ',', kCallSite, false);
    out.append(f.variadic);
  }
  out.close_group(open);
  if (f.output) {
    op2(out, "->", f.arrow.value_or(Spans2{kCallSite, kCallSite}), bit(f.joint, kJoint0));
    to_tokens(*f.output, out);
  }
}

void generics_to_tokens(const Generics& g, TokenStream& out) {
  // A written but empty `<>` is kept because its `<` was recorded. Parameters added without
  // recorded brackets get both brackets at the call site.
  if (!g.lt && g.params.empty()) return;
  punct(out, '<', g.lt.value_or(kCallSite), bit(g.joint, kJoint0));
  punctuated(out, g.params, ',');
  punct(out, '>', g.gt.value_or(kCallSite), bit(g.joint, kJoint1));
}

}  // namespace

Text Ident::token_text() const {
  // A size and a byte comparison instead of hashing and probing the table.
  if (!interned.empty()) {
    const text_detail::Entry& e = interned.entry();
    if (e.size == text.size() && std::memcmp(e.data, text.data(), e.size) == 0) return interned;
  }
  return Text(text);
}

void to_tokens(const Ident& n, TokenStream& out) { out.push(Token::ident(n.token_text(), n.span)); }

void to_tokens(const Lifetime& n, TokenStream& out) {
  // A lifetime is two tokens, an apostrophe and an identifier. The apostrophe has to be joint,
  // whatever the source spacing, or the compiler would not read the pair as a lifetime.
  punct(out, '\'', n.apostrophe, true);
  to_tokens(n.ident, out);
}

void to_tokens(const Path& n, TokenStream& out) {
  if (n.leading_colon) op2(out, "::", *n.leading_colon, bit(n.joint, kJoint0));
  segments_to_tokens(n, 0, n.segments.size(), out);
}

// For `<T as A::B>::C` the path holds A, B and C and the position is 2: segments 0 and 1 print
// inside the brackets, then `>`, then seps[1] and C. With position 0, as in `<T>::C`, there is no
// `as` and the whole path follows the `>`.
void to_tokens(const QPath& n, TokenStream& out) {
  if (!n.qself) {
    to_tokens(n.path, out);
    return;
  }
  const QSelf& q = *n.qself;
  const Path& p = n.path;
  // Clamped so that the segment ranges below stay within the path. A position equal to the number
  // of segments leaves nothing to print after the `>`.
  std::size_t position = std::min(q.position, p.segments.size());
  punct(out, '<', q.lt, bit(q.joint, kJoint0));
  if (q.ty) to_tokens(*q.ty, out);
  if (position > 0) {
    ident(out, "as", q.as_token.value_or(kCallSite));
    if (p.leading_colon) op2(out, "::", *p.leading_colon, bit(p.joint, kJoint0));
    segments_to_tokens(p, 0, position, out);
  }
  punct(out, '>', q.gt, bit(q.joint, kJoint1));
  if (position == 0) {
    // The `::` after `>` is the path's leading colon.
    op2(out, "::", p.leading_colon.value_or(Spans2{kCallSite, kCallSite}), bit(p.joint, kJoint0));
    segments_to_tokens(p, 0, p.segments.size(), out);
  } else if (position < p.segments.size()) {
    // This is the separator that the `>` cuts off from the segment before it. It has to be printed
    // here, because segments_to_tokens leaves out the one in front of its first segment.
    Spans2 sep = position - 1 < p.seps.size() ? p.seps[position - 1] : Spans2{kCallSite, kCallSite};
    op2(out, "::", sep, position - 1 < p.seps.size() && sep_joint(p, position - 1));
    segments_to_tokens(p, position, p.segments.size(), out);
  }
}

// `token` holds the span of whatever opens the type: the `&` or `*`, the keyword, or the brackets.
// A child that is not set is skipped, while the punctuation around it still prints.
void to_tokens(const Type& n, TokenStream& out) {
  switch (n.kind) {
    case TypeKind::Path:
      to_tokens(n.qpath, out);
      return;
    case TypeKind::Reference:
      punct(out, '&', n.token, bit(n.joint, kJoint0));
      if (n.lifetime) to_tokens(*n.lifetime, out);
      if (n.mut_token) ident(out, "mut", *n.mut_token);
      if (n.elem) to_tokens(*n.elem, out);
      return;
    case TypeKind::Ptr:
      punct(out, '*', n.token, bit(n.joint, kJoint0));
      // A raw pointer needs one of the two keywords, so `const` is printed whenever `mut` is
      // absent. A reference without `mut` takes no keyword at all.
      if (n.mut_token) {
        ident(out, "mut", *n.mut_token);
      } else {
        ident(out, "const", n.const_token.value_or(kCallSite));
      }
      if (n.elem) to_tokens(*n.elem, out);
      return;
    case TypeKind::Slice: {
      std::size_t open = out.open_group(Delimiter::Bracket, n.token);
      if (n.elem) to_tokens(*n.elem, out);
      out.close_group(open);
      return;
    }
    case TypeKind::Array: {
      std::size_t open = out.open_group(Delimiter::Bracket, n.token);
      if (n.elem) to_tokens(*n.elem, out);
      // The semicolon's spacing is bit 1, not bit 0, and a missing one is made up, since `[T N]`
      // is not an array type.
      punct(out, ';', n.semi.value_or(kCallSite), bit(n.joint, kJoint1));
      if (n.len) to_tokens(*n.len, out);
      out.close_group(open);
      return;
    }
    case TypeKind::Tuple: {
      std::size_t open = out.open_group(Delimiter::Parenthesis, n.token);
      // No elements give `()`. With a single element and no trailing comma, the output would read
      // back as a parenthesised type rather than a tuple, hence the check that follows.
      punctuated(out, n.elems, ',');
      // A one-element tuple needs its comma.
      if (n.elems.size() == 1 && !n.elems.trailing()) punct(out, ',', kCallSite, false);
      out.close_group(open);
      return;
    }
    case TypeKind::BareFn:
      if (n.bare_fn) bare_fn_to_tokens(*n.bare_fn, out);
      return;
    case TypeKind::TraitObject:
      // Without `dyn` the bounds stand alone, as in the older form `A + B`, and `token` is not
      // used.
      if (n.has_dyn) ident(out, "dyn", n.token);
      punctuated(out, n.bounds, '+');
      return;
    case TypeKind::ImplTrait:
      ident(out, "impl", n.token);
      punctuated(out, n.bounds, '+');
      return;
    case TypeKind::Never:
      punct(out, '!', n.token, bit(n.joint, kJoint0));
      return;
    case TypeKind::Infer:
      ident(out, "_", n.token);
      return;
    case TypeKind::Paren: {
      std::size_t open = out.open_group(Delimiter::Parenthesis, n.token);
      if (n.elem) to_tokens(*n.elem, out);
      out.close_group(open);
      return;
    }
    case TypeKind::Macro:
      if (n.mac) macro_to_tokens(*n.mac, out);
      return;
    case TypeKind::Group: {
      // A group without visible delimiters keeps the type together as one unit for the compiler
      // and adds no parentheses to the text.
      std::size_t open = out.open_group(Delimiter::None, n.token);
      if (n.elem) to_tokens(*n.elem, out);
      out.close_group(open);
      return;
    }
    case TypeKind::Verbatim:
      out.append(n.tokens);
      return;
  }
}

// Operands are printed as they stand and no parentheses are added for precedence. A tree built by
// hand for `(a + b) * c` needs a Paren or Group node around the sum, or it prints as `a + b * c`.
void to_tokens(const Expr& n, TokenStream& out) {
  switch (n.kind) {
    case ExprKind::Lit:
      out.push(n.lit);
      return;
    case ExprKind::Path:
      to_tokens(n.qpath, out);
      return;
    case ExprKind::Binary:
      if (n.lhs) to_tokens(*n.lhs, out);
      // The operator goes out one character at a time, all but the last joint: `<<=` gives a joint
      // `<`, a joint `<`, then `=` with its recorded spacing. Characters beyond the recorded spans
      // use the call site.
      for (std::size_t i = 0; i < n.op.size(); ++i) {
        bool last = i + 1 == n.op.size();
        punct(out, n.op[i], i < n.op_spans.size() ? n.op_spans[i] : kCallSite,
              !last || bit(n.joint, kJoint0));
      }
      if (n.rhs) to_tokens(*n.rhs, out);
      return;
    case ExprKind::Unary:
      for (std::size_t i = 0; i < n.op.size(); ++i) {
        bool last = i + 1 == n.op.size();
        punct(out, n.op[i], i < n.op_spans.size() ? n.op_spans[i] : kCallSite,
              !last || bit(n.joint, kJoint0));
      }
      // The single operand of a unary expression is kept in `lhs`; `rhs` plays no part.
      if (n.lhs) to_tokens(*n.lhs, out);
      return;
    case ExprKind::Cast:
      if (n.lhs) to_tokens(*n.lhs, out);
      ident(out, "as", n.token);
      to_tokens(n.ty, out);
      return;
    case ExprKind::Call: {
      if (n.lhs) to_tokens(*n.lhs, out);
      std::size_t open = out.open_group(Delimiter::Parenthesis, n.token);
      punctuated(out, n.args, ',');
      out.close_group(open);
      return;
    }
    case ExprKind::Field:
      if (n.lhs) to_tokens(*n.lhs, out);
      // The dot reads bit 1, unlike the operators above, which read bit 0.
      punct(out, '.', n.token, bit(n.joint, kJoint1));
      out.push(n.member);
      return;
    case ExprKind::Index: {
      if (n.lhs) to_tokens(*n.lhs, out);
      std::size_t open = out.open_group(Delimiter::Bracket, n.token);
      // `lhs` is the indexed expression and `rhs` the index inside the brackets.
      if (n.rhs) to_tokens(*n.rhs, out);
      out.close_group(open);
      return;
    }
    case ExprKind::Paren: {
      std::size_t open = out.open_group(Delimiter::Parenthesis, n.token);
      if (n.lhs) to_tokens(*n.lhs, out);
      out.close_group(open);
      return;
    }
    case ExprKind::Group: {
      std::size_t open = out.open_group(Delimiter::None, n.token);
      if (n.lhs) to_tokens(*n.lhs, out);
      out.close_group(open);
      return;
    }
    case ExprKind::Block:
      // A block's body is held as plain tokens, so it is wrapped in braces without being walked.
      out.group(Delimiter::Brace, n.tokens, n.token);
      return;
    case ExprKind::Macro:
      if (n.mac) macro_to_tokens(*n.mac, out);
      return;
    case ExprKind::Verbatim:
      out.append(n.tokens);
      return;
  }
}

void to_tokens(const GenericArgument& n, TokenStream& out) {
  switch (n.kind) {
    case GenericArgumentKind::Lifetime:
      to_tokens(n.lifetime, out);
      return;
    case GenericArgumentKind::Type:
      to_tokens(n.ty, out);
      return;
    case GenericArgumentKind::Const:
      if (n.expr) to_tokens(*n.expr, out);
      return;
    case GenericArgumentKind::AssocType:
    case GenericArgumentKind::AssocConst:
      // Both associated forms share the start `Name<...> =` and differ only in what follows: a
      // type, or an expression when one is set.
      to_tokens(n.ident, out);
      if (n.gat) angle_to_tokens(*n.gat, out);
      punct(out, '=', n.eq_or_colon, bit(n.joint, kJoint0));
      if (n.kind == GenericArgumentKind::AssocType) {
        to_tokens(n.ty, out);
      } else if (n.expr) {
        to_tokens(*n.expr, out);
      }
      return;
    case GenericArgumentKind::Constraint:
      to_tokens(n.ident, out);
      if (n.gat) angle_to_tokens(*n.gat, out);
      // The same span field serves `=` above and `:` here; the kind decides which character it
      // marks.
      punct(out, ':', n.eq_or_colon, bit(n.joint, kJoint0));
      punctuated(out, n.bounds, '+');
      return;
  }
}

void to_tokens(const TypeParamBound& n, TokenStream& out) {
  switch (n.kind) {
    case BoundKind::Trait:
      trait_bound_to_tokens(n.trait, out);
      return;
    case BoundKind::Lifetime:
      to_tokens(n.lifetime, out);
      return;
    case BoundKind::Verbatim:
      out.append(n.tokens);
      return;
  }
}

void to_tokens(const BoundLifetimes& n, TokenStream& out) {
  ident(out, "for", n.for_token);
  punct(out, '<', n.lt, bit(n.joint, kJoint0));
  punctuated(out, n.lifetimes, ',');
  punct(out, '>', n.gt, bit(n.joint, kJoint1));
}

void to_tokens(const LifetimeParam& n, TokenStream& out) {
  attrs_to_tokens(n.attrs, out);
  to_tokens(n.lifetime, out);
  // A colon written without bounds, as in `'a:`, is kept, and bounds added without a colon get one
  // at the call site. Type parameters follow the same rule.
  if (n.colon || !n.bounds.empty()) {
    punct(out, ':', n.colon.value_or(kCallSite), bit(n.joint, kJoint0));
    punctuated(out, n.bounds, '+');
  }
}

namespace {

// Attributes are left to the caller, which lets the impl header omit them. `with_default` is false
// there too, because Rust does not accept parameter defaults on an impl.
void type_param_to_tokens(const TypeParam& p, TokenStream& out, bool with_default) {
  to_tokens(p.ident, out);
  if (p.colon || !p.bounds.empty()) {
    punct(out, ':', p.colon.value_or(kCallSite), bit(p.joint, kJoint0));
    punctuated(out, p.bounds, '+');
  }
  if (with_default && p.default_type) {
    punct(out, '=', p.eq.value_or(kCallSite), bit(p.joint, kJoint1));
    to_tokens(*p.default_type, out);
  }
}

void const_param_to_tokens(const ConstParam& p, TokenStream& out, bool with_default) {
  ident(out, "const", p.const_token);
  to_tokens(p.ident, out);
  punct(out, ':', p.colon, bit(p.joint, kJoint0));
  to_tokens(p.ty, out);
  // With the default left out, `const N: usize = 3` prints as `const N: usize`.
  if (with_default && p.default_value) {
    punct(out, '=', p.eq.value_or(kCallSite), bit(p.joint, kJoint1));
    to_tokens(*p.default_value, out);
  }
}

}  // namespace

// The full form, as in a type's own declaration, with attributes and defaults. The impl and
// use-site forms are made by impl_generics_to_tokens and type_generics_to_tokens.
void to_tokens(const GenericParam& n, TokenStream& out) {
  switch (n.kind) {
    case GenericParamKind::Lifetime:
      to_tokens(n.lifetime, out);
      return;
    case GenericParamKind::Type:
      attrs_to_tokens(n.type.attrs, out);
      type_param_to_tokens(n.type, out, true);
      return;
    case GenericParamKind::Const:
      attrs_to_tokens(n.konst.attrs, out);
      const_param_to_tokens(n.konst, out, true);
      return;
  }
}

void to_tokens(const WherePredicate& n, TokenStream& out) {
  if (n.kind == WherePredicateKind::Lifetime) {
    to_tokens(n.lifetime, out);
    punct(out, ':', n.colon, bit(n.joint, kJoint0));
    punctuated(out, n.lifetime_bounds, '+');
    return;
  }
  // Only a predicate on a type can start with `for<...>`. The colon prints in both forms even when
  // there are no bounds.
  if (n.lifetimes) to_tokens(*n.lifetimes, out);
  to_tokens(n.bounded_ty, out);
  punct(out, ':', n.colon, bit(n.joint, kJoint0));
  punctuated(out, n.bounds, '+');
}

void to_tokens(const WhereClause& n, TokenStream& out) {
  // A clause without predicates prints nothing, so callers may pass one that was created but never
  // filled. The DeriveInput printer handles a written empty `where` itself.
  if (n.predicates.empty()) return;
  ident(out, "where", n.where_token);
  punctuated(out, n.predicates, ',');
}

void to_tokens(const Attribute& n, TokenStream& out) {
  punct(out, '#', n.pound, bit(n.joint, kJoint0));
  if (n.style == AttrStyle::Inner) punct(out, '!', n.bang, bit(n.joint, kJoint1));
  std::size_t open = out.open_group(Delimiter::Bracket, n.bracket);
  // Only what stands inside the brackets varies: `#[a]`, `#[a(b)]`, `#[a = b]`, or tokens passed
  // through unchanged. List arguments are also kept as raw tokens, in the delimiter they were
  // written with.
  switch (n.meta) {
    case MetaKind::Path:
      to_tokens(n.path, out);
      break;
    case MetaKind::List:
      to_tokens(n.path, out);
      out.group(n.list_delim, n.args, n.list_span);
      break;
    case MetaKind::NameValue:
      to_tokens(n.path, out);
      punct(out, '=', n.eq, bit(n.joint, kJoint2));
      to_tokens(n.value, out);
      break;
    case MetaKind::Verbatim:
      out.append(n.tokens);
      break;
  }
  out.close_group(open);
}

void to_tokens(const Visibility& n, TokenStream& out) { out.append(n.tokens); }

void to_tokens(const Field& n, TokenStream& out) {
  attrs_to_tokens(n.attrs, out);
  to_tokens(n.vis, out);
  // A tuple field has no name and therefore no colon, just attributes, visibility and type.
  if (n.ident) {
    to_tokens(*n.ident, out);
    punct(out, ':', n.colon, bit(n.joint, kJoint0));
  }
  to_tokens(n.ty, out);
}

void to_tokens(const Fields& n, TokenStream& out) {
  // A unit shape adds no tokens; the `;` that a unit struct needs comes from the DeriveInput
  // printer.
  if (n.kind == FieldsKind::Unit) return;
  Delimiter d = n.kind == FieldsKind::Named ? Delimiter::Brace : Delimiter::Parenthesis;
  std::size_t open = out.open_group(d, n.delim);
  punctuated(out, n.fields, ',');
  out.close_group(open);
}

void to_tokens(const Variant& n, TokenStream& out) {
  attrs_to_tokens(n.attrs, out);
  to_tokens(n.ident, out);
  to_tokens(n.fields, out);
  if (n.discriminant) {
    // The discriminant's expression decides whether `=` appears, so one set in code without a
    // recorded `=` still prints correctly.
    punct(out, '=', n.eq.value_or(kCallSite), bit(n.joint, kJoint0));
    to_tokens(*n.discriminant, out);
  }
}

void to_tokens(const DeriveInput& n, TokenStream& out) {
  attrs_to_tokens(n.attrs, out);
  to_tokens(n.vis, out);
  const char* keyword = n.kind == DataKind::Struct ? "struct"
                        : n.kind == DataKind::Enum ? "enum"
                                                   : "union";
  ident(out, keyword, n.keyword);
  to_tokens(n.ident, out);
  generics_to_tokens(n.generics, out);
  // A function because the clause's place depends on the kind: ahead of the body for enums, unions
  // and other structs, behind the fields for tuple structs, as in `struct A<T>(T) where T: B;`.
  auto where = [&]() {
    if (!n.generics.where_clause) return;
    const WhereClause& w = *n.generics.where_clause;
    // A written `where` without predicates prints back; one made by
    // `make_where_clause` does not.
    if (w.predicates.empty() && w.where_token != kCallSite) {
      ident(out, "where", w.where_token);
    } else {
      to_tokens(w, out);
    }
  };
  switch (n.kind) {
    case DataKind::Struct:
      // A tuple struct can only have its where-clause after the fields.
      if (n.fields.kind == FieldsKind::Unnamed) {
        to_tokens(n.fields, out);
        where();
      } else {
        where();
        to_tokens(n.fields, out);
      }
      // A recorded semicolon is kept for any struct. When none is recorded, unit and tuple structs
      // get one, as Rust requires, and a struct with named fields does not.
      if (n.semi) {
        punct(out, ';', *n.semi, bit(n.joint, kJoint0));
      } else if (n.fields.kind != FieldsKind::Named) {
        punct(out, ';', kCallSite, false);
      }
      return;
    case DataKind::Enum: {
      where();
      std::size_t open = out.open_group(Delimiter::Brace, n.brace);
      punctuated(out, n.variants, ',');
      out.close_group(open);
      return;
    }
    case DataKind::Union:
      where();
      to_tokens(n.fields, out);
      return;
  }
}

// Prints the parameters for `impl<...>`: `<'a: 'b, T: C = D, const N: usize = 3>` becomes `<'a:
// 'b, T: C, const N: usize>`, with bounds kept and attributes and defaults dropped. An empty list
// gives no brackets, even if `<>` was written. The brackets are not joint, because they land among
// different neighbours than in the source.
void impl_generics_to_tokens(const Generics& g, TokenStream& out) {
  if (g.params.empty()) return;
  punct(out, '<', g.lt.value_or(kCallSite), false);
  punctuated(out, g.params, ',', [&](const GenericParam& p) {
    switch (p.kind) {
      case GenericParamKind::Lifetime: {
        // The lifetime printer always emits attributes, so they are cleared on a copy and the
        // caller's generics stay as they were.
        LifetimeParam l = p.lifetime;
        l.attrs.clear();
        to_tokens(l, out);
        break;
      }
      case GenericParamKind::Type:
        type_param_to_tokens(p.type, out, false);
        break;
      case GenericParamKind::Const:
        const_param_to_tokens(p.konst, out, false);
        break;
    }
  });
  punct(out, '>', g.gt.value_or(kCallSite), false);
}

// Prints the arguments that name the type in use: the list `<'a: 'b, T: C, const N: usize>`
// becomes `<'a, T, N>`. Order and separators come from the same parameter list as the impl form,
// so the two line up.
void type_generics_to_tokens(const Generics& g, TokenStream& out) {
  if (g.params.empty()) return;
  punct(out, '<', g.lt.value_or(kCallSite), false);
  punctuated(out, g.params, ',', [&](const GenericParam& p) {
    switch (p.kind) {
      case GenericParamKind::Lifetime:
        to_tokens(p.lifetime.lifetime, out);
        break;
      case GenericParamKind::Type:
        to_tokens(p.type.ident, out);
        break;
      case GenericParamKind::Const:
        to_tokens(p.konst.ident, out);
        break;
    }
  });
  punct(out, '>', g.gt.value_or(kCallSite), false);
}

// An empty clause prints nothing here, even one whose `where` was written in the source, unlike
// when the whole item is printed.
void where_clause_to_tokens(const Generics& g, TokenStream& out) {
  if (g.where_clause) to_tokens(*g.where_clause, out);
}

}  // namespace brelk::syntax
