// The parser of derive input items: a recursive-descent parser over flat
// token buffers, with a Pratt parser for the expressions that occur in
// discriminants, array lengths and const arguments. Forms it does not type
// are kept as verbatim tokens.
#include "syntax/parse.h"

#include <initializer_list>

namespace brelk::syntax {

namespace {

// Deep enough for any real item, shallow enough for the compiler's stack.
constexpr std::size_t kMaxDepth = 256;

// Counts one level of recursion on `in` for as long as it lives.
class DepthGuard {
 public:
  explicit DepthGuard(ParseStream& in) : in_(in) {
    if (in.depth() >= kMaxDepth) in.fail("nesting too deep");
    in.set_depth(in.depth() + 1);
  }
  ~DepthGuard() { in_.set_depth(in_.depth() - 1); }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;

 private:
  ParseStream& in_;
};

// Whether no segment of `path` has generic or parenthesized arguments.
bool no_path_args(const Path& path) {
  for (const PathSegment& s : path.segments) {
    if (s.args_kind != PathArgsKind::None) return false;
  }
  return true;
}

// Reserved words of the 2018+ editions; they cannot name an item, a field,
// a parameter or a variant.
bool is_keyword(Text s) {
  static const char* const kKeywords[] = {
      "as",       "async",  "await", "break",   "const",    "continue", "crate",   "dyn",
      "else",     "enum",   "extern", "false",  "fn",       "for",      "if",      "impl",
      "in",       "let",    "loop",  "match",   "mod",      "move",     "mut",     "pub",
      "ref",      "return", "self",  "Self",    "static",   "struct",   "super",   "trait",
      "true",     "type",   "unsafe", "use",    "where",    "while",    "abstract", "become",
      "box",      "do",     "final", "macro",   "override", "priv",     "typeof",  "unsized",
      "virtual",  "yield",  "try"};
  static const TextSet keywords(kKeywords);
  return keywords.contains(s);
}

// Keywords that may start or continue a path.
bool is_path_keyword(std::string_view s) {
  return s == "self" || s == "Self" || s == "super" || s == "crate";
}

std::string delim_open_text(Delimiter d) {
  switch (d) {
    case Delimiter::Parenthesis: return "`(`";
    case Delimiter::Brace: return "`{`";
    case Delimiter::Bracket: return "`[`";
    case Delimiter::None: return "invisible group";
  }
  return "group";
}

// The spacing of the punct at the cursor.
bool joint_here(const ParseStream& in) {
  const Token* t = in.peek();
  return t != nullptr && t->kind == TokenKind::Punct && t->joint;
}

// A punct at the cursor, returning its span and recording its spacing.
SpanId take_punct(ParseStream& in, char c, JointBits& bits, JointBits bit) {
  bool joint = joint_here(in);
  SpanId s = in.expect_punct(c);
  if (joint) bits |= bit;
  return s;
}

// A two-character operator, recording the spacing of its second character.
Spans2 take_op2(ParseStream& in, std::string_view op, JointBits& bits, JointBits bit) {
  const Token* second = in.peek(1);
  bool joint = second != nullptr && second->kind == TokenKind::Punct && second->joint;
  Spans2 s = in.expect_op2(op);
  if (joint) bits |= bit;
  return s;
}

// A separator of a Punctuated list.
template <class T>
void take_sep(ParseStream& in, char c, Punctuated<T>& list) {
  bool joint = joint_here(in);
  list.seps.push_back(in.expect_punct(c));
  list.joint.push_back(joint);
}

// A single `:` (not the first half of `::`).
bool peek_colon(const ParseStream& in) { return in.peek_punct(':') && !in.peek_op("::"); }
// A single `=` (not `==` or `=>`).
bool peek_eq(const ParseStream& in) {
  return in.peek_punct('=') && !in.peek_op("==") && !in.peek_op("=>");
}
// A single `+` (not `+=`).
bool peek_plus(const ParseStream& in) { return in.peek_punct('+') && !in.peek_op("+="); }

// An identifier that names something the item declares.
Ident parse_name(ParseStream& in) {
  const Token* t = in.peek();
  if (t != nullptr && t->is_ident() && is_keyword(t->text)) {
    in.fail("expected identifier, found keyword `" + t->text + "`");
  }
  return in.parse_ident();
}

// Copies the trees of `in` from `start` to its cursor.
TokenStream tokens_between(const ParseStream& in, std::size_t start) {
  TokenStream out;
  const auto& all = in.stream().tokens;
  out.tokens.assign(all.begin() + static_cast<std::ptrdiff_t>(start),
                    all.begin() + static_cast<std::ptrdiff_t>(in.pos()));
  return out;
}

Type parse_type_impl(ParseStream& in, bool allow_plus);
Path parse_path_impl(ParseStream& in, bool expr_style);
Punctuated<TypeParamBound> parse_bounds(ParseStream& in, bool allow_plus);
AngleBracketedArgs parse_angle_args(ParseStream& in);
Expr parse_expr_prec(ParseStream& in, int min_prec);
Expr parse_const_arg(ParseStream& in);

// ---------------------------------------------------------------------------
// Lifetimes and `for<...>`

LifetimeParam parse_lifetime_param(ParseStream& in) {
  LifetimeParam p;
  p.attrs = parse_outer_attributes(in);
  p.lifetime = in.parse_lifetime();
  if (peek_colon(in)) {
    p.colon = take_punct(in, ':', p.joint, kJoint0);
    while (in.peek_lifetime()) {
      p.bounds.items.push_back(in.parse_lifetime());
      if (!peek_plus(in)) break;
      take_sep(in, '+', p.bounds);
    }
  }
  return p;
}

BoundLifetimes parse_bound_lifetimes(ParseStream& in) {
  BoundLifetimes b;
  b.for_token = in.expect_keyword("for");
  b.lt = take_punct(in, '<', b.joint, kJoint0);
  while (!in.peek_punct('>')) {
    b.lifetimes.items.push_back(parse_lifetime_param(in));
    if (!in.peek_punct(',')) break;
    take_sep(in, ',', b.lifetimes);
  }
  if (!in.peek_punct('>')) in.fail("expected `>`");
  b.gt = take_punct(in, '>', b.joint, kJoint1);
  return b;
}

// ---------------------------------------------------------------------------
// Paths

ParenthesizedArgs parse_paren_args(ParseStream& in) {
  ParenthesizedArgs a;
  ParseStream inner = in.parse_group(Delimiter::Parenthesis, &a.paren);
  while (!inner.empty()) {
    a.inputs.items.push_back(parse_type_impl(inner, true));
    if (inner.empty()) break;
    if (!inner.peek_punct(',')) inner.fail("expected `,`");
    take_sep(inner, ',', a.inputs);
  }
  if (in.peek_op("->")) {
    a.arrow = take_op2(in, "->", a.joint, kJoint0);
    a.output = parse_type_impl(in, false);
  }
  return a;
}

// True when the identifier at the cursor, with its own `<...>` if any, is
// followed by a single `=` or `:`: an associated item binding or constraint.
// Decided by scanning tokens, so nested arguments are parsed only once.
bool assoc_item_ahead(const ParseStream& in) {
  ParseStream look = in;
  look.advance();
  if (look.peek_punct('<')) {
    int depth = 0;
    do {
      if (look.empty()) return false;
      if (look.peek_op("->")) {
        look.advance();
      } else if (look.peek_punct('<')) {
        ++depth;
      } else if (look.peek_punct('>')) {
        --depth;
      }
      look.advance();
    } while (depth > 0);
  }
  return peek_eq(look) || peek_colon(look);
}

// One generic argument inside `<...>`.
GenericArgument parse_generic_argument(ParseStream& in) {
  GenericArgument g;
  if (in.peek_lifetime()) {
    g.kind = GenericArgumentKind::Lifetime;
    g.lifetime = in.parse_lifetime();
    return g;
  }
  const Token* t = in.peek();
  if (t == nullptr) in.fail("expected generic argument");
  if (t->is_literal() || t->is_ident("true") || t->is_ident("false") || t->is_punct('-') ||
      t->is_open(Delimiter::Brace)) {
    g.kind = GenericArgumentKind::Const;
    g.expr = parse_const_arg(in);
    return g;
  }
  // `Item = T`, `Item<'a> = T`, `N = 3`, `Item: Bound`.
  if (t->is_ident() && !is_keyword(t->text) && assoc_item_ahead(in)) {
    g.ident = in.parse_ident();
    if (in.peek_punct('<')) g.gat = parse_angle_args(in);
    if (peek_eq(in)) {
      g.eq_or_colon = take_punct(in, '=', g.joint, kJoint0);
      const Token* v = in.peek();
      if (v != nullptr && (v->is_literal() || v->is_punct('-') || v->is_open(Delimiter::Brace) ||
                           v->is_ident("true") || v->is_ident("false"))) {
        g.kind = GenericArgumentKind::AssocConst;
        g.expr = parse_const_arg(in);
      } else {
        g.kind = GenericArgumentKind::AssocType;
        g.ty = parse_type_impl(in, true);
      }
      return g;
    }
    g.kind = GenericArgumentKind::Constraint;
    g.eq_or_colon = take_punct(in, ':', g.joint, kJoint0);
    g.bounds = parse_bounds(in, true);
    return g;
  }
  g.kind = GenericArgumentKind::Type;
  g.ty = parse_type_impl(in, true);
  return g;
}

// `<args>` at the cursor (a turbofish `::` is read by the caller).
AngleBracketedArgs parse_angle_args(ParseStream& in) {
  DepthGuard guard(in);
  AngleBracketedArgs a;
  a.lt = take_punct(in, '<', a.joint, kJoint0);
  while (!in.peek_punct('>')) {
    a.args.items.push_back(parse_generic_argument(in));
    if (in.peek_punct('>')) break;
    if (!in.peek_punct(',')) in.fail("expected `,`");
    take_sep(in, ',', a.args);
  }
  a.gt = take_punct(in, '>', a.joint, kJoint1);
  return a;
}

// True when `::` at the cursor is followed by a path segment.
bool peek_path_sep(const ParseStream& in) {
  if (!in.peek_op("::")) return false;
  const Token* t = in.peek(2);
  return t != nullptr && t->is_ident();
}

// Segments of a path. In type style `a<T>` and `Fn(A) -> B` carry
// arguments; in expression style only the turbofish `a::<T>` does.
void parse_segments(ParseStream& in, Path& path, bool expr_style) {
  for (;;) {
    PathSegment seg;
    seg.ident = in.parse_ident();
    if (in.peek_op("::") && in.peek(2) != nullptr && in.peek(2)->is_punct('<')) {
      JointBits bits = 0;
      Spans2 colon2 = take_op2(in, "::", bits, kJoint2);
      seg.args_kind = PathArgsKind::AngleBracketed;
      seg.angle = parse_angle_args(in);
      seg.angle.colon2 = colon2;
      seg.angle.joint |= bits;
    } else if (!expr_style && in.peek_punct('<') && !in.peek_op("<=") && !in.peek_op("<-")) {
      seg.args_kind = PathArgsKind::AngleBracketed;
      seg.angle = parse_angle_args(in);
    } else if (!expr_style && in.peek_group(Delimiter::Parenthesis)) {
      seg.args_kind = PathArgsKind::Parenthesized;
      seg.paren = parse_paren_args(in);
    }
    path.segments.push_back(std::move(seg));
    if (!peek_path_sep(in)) break;
    const Token* second = in.peek(1);
    path.seps_joint.push_back(second->joint);
    path.seps.push_back(in.expect_op2("::"));
  }
}

Path parse_path_impl(ParseStream& in, bool expr_style) {
  DepthGuard guard(in);
  Path path;
  if (in.peek_op("::")) path.leading_colon = take_op2(in, "::", path.joint, kJoint0);
  if (!in.peek_ident()) in.fail("expected identifier");
  parse_segments(in, path, expr_style);
  return path;
}

// `<T as Trait>::rest` or `<T>::rest` at the cursor.
QPath parse_qualified(ParseStream& in, bool expr_style) {
  DepthGuard guard(in);
  QPath q;
  QSelf qs;
  qs.lt = take_punct(in, '<', qs.joint, kJoint0);
  qs.ty = parse_type_impl(in, true);
  Path path;
  if (in.peek_ident("as")) {
    qs.as_token = in.advance().span;
    path = parse_path_impl(in, false);
    qs.position = path.segments.size();
  }
  if (!in.peek_punct('>')) in.fail("expected `>`");
  qs.gt = take_punct(in, '>', qs.joint, kJoint1);
  if (!in.peek_op("::")) in.fail("expected `::`");
  const Token* second = in.peek(1);
  bool joint = second != nullptr && second->joint;
  Spans2 colons = in.expect_op2("::");
  if (qs.position == 0) {
    path.leading_colon = colons;
    if (joint) path.joint |= kJoint0;
  } else {
    path.seps.push_back(colons);
    path.seps_joint.push_back(joint);
  }
  parse_segments(in, path, expr_style);
  q.qself = std::move(qs);
  q.path = std::move(path);
  return q;
}

// ---------------------------------------------------------------------------
// Bounds

// True when a bound can start at the cursor.
bool peek_bound_start(const ParseStream& in) {
  const Token* t = in.peek();
  if (t == nullptr) return false;
  if (in.peek_lifetime()) return true;
  if (t->is_punct('?') || t->is_punct('~') || t->is_punct('!')) return true;
  if (in.peek_op("::")) return true;
  if (t->is_open(Delimiter::Parenthesis) || t->is_open(Delimiter::Bracket)) return true;
  return t->is_ident() && !t->is_ident("where");
}

// A bound the derives never inspect, up to the next `+`, `,` or closing
// `>` outside of angle brackets.
TypeParamBound parse_verbatim_bound(ParseStream& in) {
  std::size_t start = in.pos();
  int angle = 0;
  while (!in.empty()) {
    const Token& t = *in.peek();
    if (t.is_punct('-') && in.peek_op("->")) {
      in.advance();
      in.advance();
      continue;
    }
    if (angle == 0 && (t.is_punct('+') || t.is_punct(',') || t.is_punct('>') ||
                       t.is_punct('=') || t.is_punct(';') || t.is_open(Delimiter::Brace) ||
                       t.is_ident("where"))) {
      break;
    }
    if (t.is_punct('<')) ++angle;
    if (t.is_punct('>')) --angle;
    in.advance();
  }
  TypeParamBound b;
  b.kind = BoundKind::Verbatim;
  b.tokens = tokens_between(in, start);
  if (b.tokens.empty()) in.fail("expected bound");
  return b;
}

TraitBound parse_trait_bound(ParseStream& in) {
  TraitBound tb;
  if (in.peek_punct('?')) {
    tb.modifier = TraitBoundModifier::Maybe;
    tb.modifier_span = take_punct(in, '?', tb.joint, kJoint0);
  }
  if (in.peek_ident("for")) tb.lifetimes = parse_bound_lifetimes(in);
  tb.path = parse_path_impl(in, false);
  return tb;
}

}  // namespace

TypeParamBound parse_type_param_bound(ParseStream& in) {
  DepthGuard guard(in);
  TypeParamBound b;
  if (in.peek_lifetime()) {
    b.kind = BoundKind::Lifetime;
    b.lifetime = in.parse_lifetime();
    return b;
  }
  const Token* t = in.peek();
  if (t == nullptr) in.fail("expected bound");
  if (t->is_punct('~') || t->is_punct('!') || t->is_ident("use") || t->is_ident("const") ||
      t->is_ident("async") || t->is_open(Delimiter::Bracket)) {
    return parse_verbatim_bound(in);
  }
  if (t->is_open(Delimiter::Parenthesis)) {
    std::size_t start = in.pos();
    SpanId paren = kCallSite;
    ParseStream inner = in.parse_group(Delimiter::Parenthesis, &paren);
    try {
      TraitBound tb = parse_trait_bound(inner);
      inner.expect_end();
      tb.paren = paren;
      b.trait = std::move(tb);
      return b;
    } catch (const ParseFailure&) {
      b.kind = BoundKind::Verbatim;
      b.tokens = tokens_between(in, start);
      return b;
    }
  }
  if (!t->is_punct('?') && !t->is_ident() && !in.peek_op("::")) in.fail("expected bound");
  b.trait = parse_trait_bound(in);
  return b;
}

namespace {

// Bounds separated by `+` (an empty list and a trailing `+` are allowed).
// Without `allow_plus` only one bound is read.
Punctuated<TypeParamBound> parse_bounds(ParseStream& in, bool allow_plus) {
  Punctuated<TypeParamBound> bounds;
  while (peek_bound_start(in)) {
    bounds.items.push_back(parse_type_param_bound(in));
    if (!allow_plus || !peek_plus(in)) break;
    take_sep(in, '+', bounds);
  }
  return bounds;
}

// ---------------------------------------------------------------------------
// Types

Type make_verbatim_type(TokenStream tokens) {
  Type ty;
  ty.kind = TypeKind::Verbatim;
  ty.tokens = std::move(tokens);
  return ty;
}

// `A + B + 'a` after the first bound of a bare trait object.
void parse_more_bounds(ParseStream& in, Type& ty, bool allow_plus) {
  if (!allow_plus) return;
  while (peek_plus(in)) {
    take_sep(in, '+', ty.bounds);
    if (!peek_bound_start(in)) break;
    ty.bounds.items.push_back(parse_type_param_bound(in));
  }
}

Type parse_bare_fn(ParseStream& in, Opt<BoundLifetimes> lifetimes) {
  Type ty;
  ty.kind = TypeKind::BareFn;
  BareFn f;
  f.lifetimes = std::move(lifetimes);
  if (in.peek_ident("unsafe")) f.unsafe_token = in.advance().span;
  if (in.peek_ident("extern")) {
    f.extern_token = in.advance().span;
    if (in.peek_literal()) f.abi = in.advance();
  }
  f.fn_token = in.expect_keyword("fn");
  ParseStream inner = in.parse_group(Delimiter::Parenthesis, &f.paren);
  while (!inner.empty()) {
    std::size_t arg_start = inner.pos();
    BareFnArg arg;
    arg.attrs = parse_outer_attributes(inner);
    bool named = inner.peek_ident() && inner.peek(1) != nullptr && inner.peek(1)->is_punct(':') &&
                 !(inner.peek(2) != nullptr && inner.peek(2)->is_punct(':') &&
                   inner.peek(1)->joint);
    std::size_t after_name = named ? 2 : 0;
    // `...` or `name: ...` ends the list: kept as written.
    const Token* a = inner.peek(after_name);
    const Token* b = inner.peek(after_name + 1);
    const Token* c = inner.peek(after_name + 2);
    if (a != nullptr && b != nullptr && c != nullptr && a->is_punct('.') && a->joint &&
        b->is_punct('.') && b->joint && c->is_punct('.')) {
      inner.set_pos(inner.end());
      f.variadic = tokens_between(inner, arg_start);
      break;
    }
    if (named) {
      arg.name = inner.parse_ident();
      arg.colon = take_punct(inner, ':', arg.joint, kJoint0);
    }
    arg.ty = parse_type_impl(inner, true);
    f.inputs.items.push_back(std::move(arg));
    if (inner.empty()) break;
    if (!inner.peek_punct(',')) inner.fail("expected `,`");
    take_sep(inner, ',', f.inputs);
  }
  if (in.peek_op("->")) {
    f.arrow = take_op2(in, "->", f.joint, kJoint0);
    f.output = parse_type_impl(in, false);
  }
  ty.bare_fn = std::move(f);
  return ty;
}

Type parse_type_impl(ParseStream& in, bool allow_plus) {
  DepthGuard guard(in);
  const Token* t = in.peek();
  if (t == nullptr) in.fail("expected type");
  Type ty;
  if (t->is_open()) {
    switch (t->delim) {
      case Delimiter::Parenthesis: {
        ParseStream inner = in.parse_group(Delimiter::Parenthesis, &ty.token);
        if (inner.empty()) {
          ty.kind = TypeKind::Tuple;
          return ty;
        }
        Type first = parse_type_impl(inner, true);
        if (inner.empty()) {
          // `(Trait) + Send` is a trait object whose first bound is written
          // in parentheses.
          if (allow_plus && peek_plus(in) && first.kind == TypeKind::Path && !first.qpath.qself) {
            Type obj;
            obj.kind = TypeKind::TraitObject;
            TypeParamBound b;
            b.trait.paren = ty.token;
            b.trait.path = std::move(first.qpath.path);
            obj.bounds.items.push_back(std::move(b));
            parse_more_bounds(in, obj, true);
            return obj;
          }
          ty.kind = TypeKind::Paren;
          ty.elem = std::move(first);
          return ty;
        }
        ty.kind = TypeKind::Tuple;
        ty.elems.items.push_back(std::move(first));
        for (;;) {
          if (!inner.peek_punct(',')) inner.fail("expected `,`");
          take_sep(inner, ',', ty.elems);
          if (inner.empty()) break;
          ty.elems.items.push_back(parse_type_impl(inner, true));
          if (inner.empty()) break;
        }
        return ty;
      }
      case Delimiter::Bracket: {
        ParseStream inner = in.parse_group(Delimiter::Bracket, &ty.token);
        ty.elem = parse_type_impl(inner, true);
        if (inner.empty()) {
          ty.kind = TypeKind::Slice;
          return ty;
        }
        ty.kind = TypeKind::Array;
        if (!inner.peek_punct(';')) inner.fail("expected `;`");
        ty.semi = take_punct(inner, ';', ty.joint, kJoint1);
        ty.len = parse_expr(inner);
        inner.expect_end();
        return ty;
      }
      case Delimiter::None: {
        // A type that a declarative macro captured as `$t:ty`.
        std::size_t start = in.pos();
        ParseStream inner = in.parse_group(Delimiter::None, &ty.token);
        try {
          Type elem = parse_type_impl(inner, true);
          inner.expect_end();
          ty.kind = TypeKind::Group;
          ty.elem = std::move(elem);
          return ty;
        } catch (const ParseFailure&) {
          return make_verbatim_type(tokens_between(in, start));
        }
      }
      case Delimiter::Brace:
        in.fail("expected type");
    }
  }
  if (t->kind == TokenKind::Punct) {
    if (in.peek_lifetime()) in.fail("expected type");
    switch (t->ch) {
      case '&': {
        ty.kind = TypeKind::Reference;
        ty.token = take_punct(in, '&', ty.joint, kJoint0);
        if (in.peek_lifetime()) ty.lifetime = in.parse_lifetime();
        if (in.peek_ident("mut")) ty.mut_token = in.advance().span;
        ty.elem = parse_type_impl(in, false);
        return ty;
      }
      case '*': {
        ty.kind = TypeKind::Ptr;
        ty.token = take_punct(in, '*', ty.joint, kJoint0);
        if (in.peek_ident("mut")) {
          ty.mut_token = in.advance().span;
        } else if (in.peek_ident("const")) {
          ty.const_token = in.advance().span;
        } else {
          in.fail("expected `mut` or `const` keyword in raw pointer type");
        }
        ty.elem = parse_type_impl(in, false);
        return ty;
      }
      case '!':
        ty.kind = TypeKind::Never;
        ty.token = take_punct(in, '!', ty.joint, kJoint0);
        return ty;
      case '<':
        ty.kind = TypeKind::Path;
        ty.qpath = parse_qualified(in, false);
        return ty;
      case ':':
        if (in.peek_op("::")) break;
        in.fail("expected type");
      default:
        in.fail("expected type");
    }
  }
  if (t->is_literal()) in.fail("expected type");
  if (t->is_ident("_")) {
    ty.kind = TypeKind::Infer;
    ty.token = in.advance().span;
    return ty;
  }
  if (t->is_ident("fn") || t->is_ident("unsafe") || t->is_ident("extern")) {
    return parse_bare_fn(in, nullopt);
  }
  if (t->is_ident("for")) {
    BoundLifetimes lifetimes = parse_bound_lifetimes(in);
    if (in.peek_ident("fn") || in.peek_ident("unsafe") || in.peek_ident("extern")) {
      return parse_bare_fn(in, std::move(lifetimes));
    }
    // `for<'a> Trait<'a> + Send`: a trait object without `dyn`.
    ty.kind = TypeKind::TraitObject;
    TypeParamBound b;
    b.trait.lifetimes = std::move(lifetimes);
    b.trait.path = parse_path_impl(in, false);
    ty.bounds.items.push_back(std::move(b));
    parse_more_bounds(in, ty, allow_plus);
    return ty;
  }
  if (t->is_ident("impl")) {
    ty.kind = TypeKind::ImplTrait;
    ty.token = in.advance().span;
    ty.bounds = parse_bounds(in, allow_plus);
    if (ty.bounds.empty()) in.fail("expected bound");
    return ty;
  }
  if (t->is_ident("dyn") && !(in.peek(1) != nullptr && in.peek(1)->is_punct(':'))) {
    ty.kind = TypeKind::TraitObject;
    ty.has_dyn = true;
    ty.token = in.advance().span;
    ty.bounds = parse_bounds(in, allow_plus);
    if (ty.bounds.empty()) in.fail("expected bound");
    return ty;
  }
  if (t->is_ident() && is_keyword(t->text) && !is_path_keyword(t->text)) in.fail("expected type");

  Path path = parse_path_impl(in, false);
  bool plain = no_path_args(path);
  if (plain && in.peek_punct('!') && !in.peek_op("!=") && in.peek(1) != nullptr &&
      in.peek(1)->is_open() && in.peek(1)->delim != Delimiter::None) {
    Macro mac;
    mac.path = std::move(path);
    mac.bang = take_punct(in, '!', mac.joint, kJoint0);
    const Token& open = *in.peek();
    mac.delim = open.delim;
    ParseStream body = in.parse_group(open.delim, &mac.delim_span);
    mac.tokens = body.rest();
    ty.kind = TypeKind::Macro;
    ty.mac = std::move(mac);
    return ty;
  }
  if (allow_plus && peek_plus(in)) {
    ty.kind = TypeKind::TraitObject;
    TypeParamBound b;
    b.trait.path = std::move(path);
    ty.bounds.items.push_back(std::move(b));
    parse_more_bounds(in, ty, true);
    return ty;
  }
  ty.kind = TypeKind::Path;
  ty.qpath.path = std::move(path);
  return ty;
}

// ---------------------------------------------------------------------------
// Expressions

// Thrown for an expression form the Pratt parser does not type; the
// expression is then kept as tokens.
struct Untyped {};

struct BinOp {
  std::string_view text;
  int prec;
  bool right;
};

// Rust's binary operators, longest first so that `<<=` wins over `<<`.
constexpr BinOp kBinOps[] = {
    {"<<=", 1, true}, {">>=", 1, true}, {"<<", 9, false}, {">>", 9, false}, {"<=", 5, false},
    {">=", 5, false}, {"==", 5, false}, {"!=", 5, false}, {"&&", 4, false}, {"||", 3, false},
    {"+=", 1, true},  {"-=", 1, true},  {"*=", 1, true},  {"/=", 1, true},  {"%=", 1, true},
    {"^=", 1, true},  {"&=", 1, true},  {"|=", 1, true},  {"<", 5, false},  {">", 5, false},
    {"+", 10, false}, {"-", 10, false}, {"*", 11, false}, {"/", 11, false}, {"%", 11, false},
    {"^", 7, false},  {"&", 8, false},  {"|", 6, false},  {"=", 1, true},
};
constexpr int kCastPrec = 12;

const BinOp* peek_binop(const ParseStream& in) {
  const Token* t = in.peek();
  if (t == nullptr || t->kind != TokenKind::Punct) return nullptr;
  for (const BinOp& op : kBinOps) {
    if (!in.peek_op(op.text)) continue;
    // `=>`, `..`, `->` are not binary operators.
    if (op.text == "=" && in.peek_op("=>")) return nullptr;
    if (op.text == "-" && in.peek_op("->")) return nullptr;
    return &op;
  }
  return nullptr;
}

// Comma-separated expressions filling `inner`.
Punctuated<Expr> parse_expr_list(ParseStream& inner) {
  Punctuated<Expr> list;
  while (!inner.empty()) {
    list.items.push_back(parse_expr_prec(inner, 0));
    if (inner.empty()) break;
    if (!inner.peek_punct(',')) inner.fail("expected `,`");
    take_sep(inner, ',', list);
  }
  return list;
}

Expr parse_primary(ParseStream& in) {
  DepthGuard guard(in);
  const Token* t = in.peek();
  if (t == nullptr) in.fail("expected expression");
  Expr e;
  if (t->is_literal() || t->is_ident("true") || t->is_ident("false")) {
    e.kind = ExprKind::Lit;
    e.lit = in.advance();
    return e;
  }
  if (t->is_open()) {
    switch (t->delim) {
      case Delimiter::Parenthesis: {
        ParseStream inner = in.parse_group(Delimiter::Parenthesis, &e.token);
        if (inner.empty()) throw Untyped{};
        Expr x = parse_expr_prec(inner, 0);
        if (!inner.empty()) throw Untyped{};  // a tuple
        e.kind = ExprKind::Paren;
        e.lhs = std::move(x);
        return e;
      }
      case Delimiter::Brace: {
        ParseStream inner = in.parse_group(Delimiter::Brace, &e.token);
        e.kind = ExprKind::Block;
        e.tokens = inner.rest();
        return e;
      }
      case Delimiter::None: {
        ParseStream inner = in.parse_group(Delimiter::None, &e.token);
        Expr x = parse_expr_prec(inner, 0);
        if (!inner.empty()) throw Untyped{};
        e.kind = ExprKind::Group;
        e.lhs = std::move(x);
        return e;
      }
      case Delimiter::Bracket:
        throw Untyped{};
    }
  }
  if (t->is_ident() && is_keyword(t->text) && !is_path_keyword(t->text)) throw Untyped{};
  if (t->is_ident() || in.peek_op("::") || t->is_punct('<')) {
    QPath qp = parse_expr_path(in);
    bool plain = !qp.qself && no_path_args(qp.path);
    if (plain && in.peek_punct('!') && !in.peek_op("!=") && in.peek(1) != nullptr &&
        in.peek(1)->is_open() && in.peek(1)->delim != Delimiter::None) {
      Macro mac;
      mac.path = std::move(qp.path);
      mac.bang = take_punct(in, '!', mac.joint, kJoint0);
      const Token& open = *in.peek();
      mac.delim = open.delim;
      ParseStream body = in.parse_group(open.delim, &mac.delim_span);
      mac.tokens = body.rest();
      e.kind = ExprKind::Macro;
      e.mac = std::move(mac);
      return e;
    }
    if (in.peek_group(Delimiter::Brace)) throw Untyped{};  // a struct literal
    e.kind = ExprKind::Path;
    e.qpath = std::move(qp);
    return e;
  }
  if (t->kind == TokenKind::Punct) throw Untyped{};  // closures, ranges, `&x` ...
  in.fail("expected expression");
}

// Each operator of a chain like `a.b.c` or `1 + 2 + 3` adds a level to the
// tree even though the parser loops; the tree must stay as shallow as the
// recursion limit so that printing and destroying it stay bounded too.
void count_chain_link(ParseStream& in, std::size_t& links) {
  if (in.depth() + ++links >= kMaxDepth) in.fail("nesting too deep");
}

Expr parse_postfix(ParseStream& in, Expr e) {
  std::size_t links = 0;
  for (;;) {
    const Token* t = in.peek();
    if (t == nullptr) return e;
    if (t->is_punct('.') || t->is_open(Delimiter::Parenthesis) || t->is_open(Delimiter::Bracket)) {
      count_chain_link(in, links);
    }
    if (t->is_punct('.') && !in.peek_op("..")) {
      const Token* m = in.peek(1);
      if (m == nullptr) throw Untyped{};
      if (m->is_ident()) {
        const Token* after = in.peek(2);
        // A method call `x.f()` or `x.f::<T>()` is not typed.
        if (after != nullptr && (after->is_open(Delimiter::Parenthesis) ||
                                 (after->is_punct(':') && after->joint))) {
          throw Untyped{};
        }
      } else if (!m->is_literal()) {
        throw Untyped{};
      }
      Expr f;
      f.kind = ExprKind::Field;
      f.token = take_punct(in, '.', f.joint, kJoint1);
      f.member = in.advance();
      f.lhs = std::move(e);
      e = std::move(f);
      continue;
    }
    if (t->is_open(Delimiter::Parenthesis)) {
      Expr c;
      c.kind = ExprKind::Call;
      ParseStream inner = in.parse_group(Delimiter::Parenthesis, &c.token);
      c.args = parse_expr_list(inner);
      c.lhs = std::move(e);
      e = std::move(c);
      continue;
    }
    if (t->is_open(Delimiter::Bracket)) {
      Expr x;
      x.kind = ExprKind::Index;
      ParseStream inner = in.parse_group(Delimiter::Bracket, &x.token);
      x.rhs = parse_expr_prec(inner, 0);
      if (!inner.empty()) throw Untyped{};
      x.lhs = std::move(e);
      e = std::move(x);
      continue;
    }
    if (t->is_punct('?')) throw Untyped{};
    return e;
  }
}

Expr parse_unary(ParseStream& in) {
  DepthGuard guard(in);
  const Token* t = in.peek();
  if (t != nullptr && (t->is_punct('-') || t->is_punct('!') || t->is_punct('*'))) {
    Expr e;
    e.kind = ExprKind::Unary;
    e.op = std::string(1, t->ch);
    e.op_spans.push_back(take_punct(in, t->ch, e.joint, kJoint0));
    e.lhs = parse_unary(in);
    return e;
  }
  return parse_postfix(in, parse_primary(in));
}

Expr parse_expr_prec(ParseStream& in, int min_prec) {
  DepthGuard guard(in);
  Expr lhs = parse_unary(in);
  std::size_t links = 0;
  for (;;) {
    if (in.peek_ident("as")) {
      if (kCastPrec < min_prec) break;
      count_chain_link(in, links);
      Expr c;
      c.kind = ExprKind::Cast;
      c.token = in.advance().span;
      c.ty = parse_type_impl(in, false);
      c.lhs = std::move(lhs);
      lhs = std::move(c);
      continue;
    }
    const BinOp* op = peek_binop(in);
    if (op == nullptr || op->prec < min_prec) break;
    count_chain_link(in, links);
    Expr b;
    b.kind = ExprKind::Binary;
    b.op = std::string(op->text);
    for (std::size_t i = 0; i < op->text.size(); ++i) {
      if (i + 1 == op->text.size() && joint_here(in)) b.joint |= kJoint0;
      b.op_spans.push_back(in.advance().span);
    }
    b.rhs = parse_expr_prec(in, op->right ? op->prec : op->prec + 1);
    b.lhs = std::move(lhs);
    lhs = std::move(b);
  }
  return lhs;
}

// A const generic argument or default: a literal, `-literal`, `{ block }`
// or a path.
Expr parse_const_arg(ParseStream& in) {
  const Token* t = in.peek();
  if (t == nullptr) in.fail("expected expression");
  Expr e;
  if (t->is_literal() || t->is_ident("true") || t->is_ident("false")) {
    e.kind = ExprKind::Lit;
    e.lit = in.advance();
    return e;
  }
  if (t->is_punct('-')) {
    e.kind = ExprKind::Unary;
    e.op = "-";
    e.op_spans.push_back(take_punct(in, '-', e.joint, kJoint0));
    if (!in.peek_literal()) in.fail("expected literal");
    Expr lit;
    lit.kind = ExprKind::Lit;
    lit.lit = in.advance();
    e.lhs = std::move(lit);
    return e;
  }
  if (t->is_open(Delimiter::Brace)) {
    ParseStream inner = in.parse_group(Delimiter::Brace, &e.token);
    e.kind = ExprKind::Block;
    e.tokens = inner.rest();
    return e;
  }
  if (t->is_ident() || in.peek_op("::")) {
    e.kind = ExprKind::Path;
    e.qpath.path = parse_path_impl(in, true);
    return e;
  }
  in.fail("expected expression");
}

// ---------------------------------------------------------------------------
// Generics, fields, items

GenericParam parse_generic_param(ParseStream& in) {
  GenericParam p;
  std::size_t start = in.pos();
  Vec<Attribute> attrs = parse_outer_attributes(in);
  if (in.peek_lifetime()) {
    in.set_pos(start);
    p.kind = GenericParamKind::Lifetime;
    p.lifetime = parse_lifetime_param(in);
    return p;
  }
  if (in.peek_ident("const")) {
    p.kind = GenericParamKind::Const;
    ConstParam& c = p.konst;
    c.attrs = std::move(attrs);
    c.const_token = in.advance().span;
    c.ident = parse_name(in);
    if (!peek_colon(in)) in.fail("expected `:`");
    c.colon = take_punct(in, ':', c.joint, kJoint0);
    c.ty = parse_type_impl(in, true);
    if (peek_eq(in)) {
      c.eq = take_punct(in, '=', c.joint, kJoint1);
      c.default_value = parse_const_arg(in);
    }
    return p;
  }
  p.kind = GenericParamKind::Type;
  TypeParam& tp = p.type;
  tp.attrs = std::move(attrs);
  tp.ident = parse_name(in);
  if (peek_colon(in)) {
    tp.colon = take_punct(in, ':', tp.joint, kJoint0);
    tp.bounds = parse_bounds(in, true);
  }
  if (peek_eq(in)) {
    tp.eq = take_punct(in, '=', tp.joint, kJoint1);
    tp.default_type = parse_type_impl(in, true);
  }
  return p;
}

Field parse_field(ParseStream& in, bool named) {
  Field f;
  f.attrs = parse_outer_attributes(in);
  f.vis = parse_visibility(in);
  if (named) {
    f.ident = parse_name(in);
    if (!peek_colon(in)) in.fail("expected `:`");
    f.colon = take_punct(in, ':', f.joint, kJoint0);
  }
  f.ty = parse_type_impl(in, true);
  return f;
}

Fields parse_fields(ParseStream& in, Delimiter d) {
  Fields fields;
  fields.kind = d == Delimiter::Brace ? FieldsKind::Named : FieldsKind::Unnamed;
  ParseStream inner = in.parse_group(d, &fields.delim);
  while (!inner.empty()) {
    fields.fields.items.push_back(parse_field(inner, d == Delimiter::Brace));
    if (inner.empty()) break;
    if (!inner.peek_punct(',')) inner.fail("expected `,`");
    take_sep(inner, ',', fields.fields);
  }
  return fields;
}

// The discriminant after `=`: any expression up to the variant's `,`.
Variant parse_variant(ParseStream& in) {
  Variant v;
  v.attrs = parse_outer_attributes(in);
  v.ident = parse_name(in);
  if (in.peek_group(Delimiter::Brace)) {
    v.fields = parse_fields(in, Delimiter::Brace);
  } else if (in.peek_group(Delimiter::Parenthesis)) {
    v.fields = parse_fields(in, Delimiter::Parenthesis);
  }
  if (peek_eq(in)) {
    v.eq = take_punct(in, '=', v.joint, kJoint0);
    v.discriminant = parse_expr(in);
  }
  return v;
}

}  // namespace

// ---------------------------------------------------------------------------
// ParseStream

ParseStream::ParseStream(const TokenStream& tokens, std::size_t begin, std::size_t end,
                         SpanId end_span)
    : tokens_(&tokens), pos_(begin), end_(end), end_span_(end_span) {}

ParseStream::ParseStream(const TokenStream& tokens, SpanId end_span)
    : ParseStream(tokens, 0, tokens.size(), end_span) {}

const Token* ParseStream::peek(std::size_t n) const {
  std::size_t p = pos_;
  while (n > 0 && p < end_) {
    p = tokens_->next_tree(p);
    --n;
  }
  return p < end_ ? tokens_->tokens.data() + p : nullptr;
}

bool ParseStream::peek_punct(char c) const {
  return pos_ < end_ && tokens_->tokens.data()[pos_].is_punct(c);
}

bool ParseStream::peek_ident() const {
  return pos_ < end_ && tokens_->tokens.data()[pos_].is_ident();
}

bool ParseStream::peek_ident(std::string_view text) const {
  return pos_ < end_ && tokens_->tokens.data()[pos_].is_ident(text);
}

bool ParseStream::peek_op(std::string_view op) const {
  const char* o = op.data();
  const std::size_t n = op.size();
  const Token* t = tokens_->tokens.data();
  std::size_t p = pos_;
  for (std::size_t i = 0; i < n; ++i, ++p) {
    if (p >= end_ || !t[p].is_punct(o[i])) return false;
    if (i + 1 < n && !t[p].joint) return false;
  }
  return true;
}

bool ParseStream::peek_lifetime() const {
  const Token* t = peek();
  if (t == nullptr || !t->is_punct('\'') || !t->joint) return false;
  const Token* n = peek(1);
  return n != nullptr && n->is_ident();
}

bool ParseStream::peek_group(Delimiter d) const {
  const Token* t = peek();
  return t != nullptr && t->is_open(d);
}

bool ParseStream::peek_literal() const {
  const Token* t = peek();
  return t != nullptr && t->is_literal();
}

void ParseStream::fail_at_end() const {
  throw ParseFailure{Error(end_span_, end_span_, "unexpected end of input")};
}

const Token& ParseStream::advance() {
  if (pos_ >= end_) fail_at_end();
  const Token& t = tokens_->tokens.data()[pos_];
  pos_ = tokens_->next_tree(pos_);
  return t;
}

SpanId ParseStream::expect_punct(char c) {
  if (!peek_punct(c)) fail(std::string("expected `") + c + "`");
  return advance().span;
}

Spans2 ParseStream::expect_op2(std::string_view op) {
  if (op.size() != 2 || !peek_op(op)) fail("expected `" + std::string(op) + "`");
  Spans2 s;
  s[0] = advance().span;
  s[1] = advance().span;
  return s;
}

SpanId ParseStream::expect_keyword(std::string_view kw) {
  if (!peek_ident(kw)) fail("expected `" + std::string(kw) + "`");
  return advance().span;
}

Ident ParseStream::parse_ident() {
  if (!peek_ident()) fail("expected identifier");
  const Token& t = advance();
  return Ident{t.text.str(), t.span};
}

Lifetime ParseStream::parse_lifetime() {
  if (!peek_lifetime()) fail("expected lifetime");
  Lifetime l;
  l.apostrophe = advance().span;
  const Token& t = advance();
  l.ident = Ident{t.text.str(), t.span};
  return l;
}

ParseStream ParseStream::parse_group(Delimiter d, SpanId* span) {
  if (!peek_group(d)) fail("expected " + delim_open_text(d));
  const Token& open = (*tokens_)[pos_];
  ParseStream inner(*tokens_, pos_ + 1, pos_ + open.skip, open.span);
  inner.depth_ = depth_;
  if (span != nullptr) *span = open.span;
  pos_ = tokens_->next_tree(pos_);
  return inner;
}

TokenStream ParseStream::rest() const {
  TokenStream out;
  out.tokens.assign(tokens_->tokens.begin() + static_cast<std::ptrdiff_t>(pos_),
                    tokens_->tokens.begin() + static_cast<std::ptrdiff_t>(end_));
  return out;
}

Error ParseStream::error(const std::string& message) const {
  if (empty()) return Error(end_span_, end_span_, "unexpected end of input, " + message);
  SpanId s = (*tokens_)[pos_].span;
  return Error(s, s, message);
}

void ParseStream::fail(const std::string& message) const { throw ParseFailure{error(message)}; }

void ParseStream::expect_end() const {
  if (!empty()) fail("unexpected token");
}

// ---------------------------------------------------------------------------
// Small node operations

bool Path::is_ident(std::string_view name) const {
  return !leading_colon && segments.size() == 1 &&
         segments[0].args_kind == PathArgsKind::None && segments[0].ident.text == name;
}

void Path::push(PathSegment seg) {
  if (!segments.empty()) {
    if (seps_joint.size() == seps.size()) seps_joint.push_back(false);
    seps.push_back({kCallSite, kCallSite});
  }
  segments.push_back(std::move(seg));
}

WhereClause& Generics::make_where_clause() {
  if (!where_clause) where_clause.emplace();
  return *where_clause;
}

// ---------------------------------------------------------------------------
// Stream-level parsers

Attribute parse_attribute(ParseStream& in) {
  Attribute a;
  if (!in.peek_punct('#')) in.fail("expected `#`");
  a.pound = take_punct(in, '#', a.joint, kJoint0);
  if (in.peek_punct('!')) {
    a.style = AttrStyle::Inner;
    a.bang = take_punct(in, '!', a.joint, kJoint1);
  }
  ParseStream body = in.parse_group(Delimiter::Bracket, &a.bracket);
  std::size_t start = body.pos();
  try {
    Path path = parse_mod_path(body);
    if (body.empty()) {
      a.meta = MetaKind::Path;
      a.path = std::move(path);
      return a;
    }
    const Token& t = *body.peek();
    bool is_unsafe = path.is_ident("unsafe");
    if (t.is_open() && t.delim != Delimiter::None && !is_unsafe &&
        body.stream().next_tree(body.pos()) == body.end()) {
      a.meta = MetaKind::List;
      a.path = std::move(path);
      a.list_delim = t.delim;
      ParseStream args = body.parse_group(t.delim, &a.list_span);
      a.args = args.rest();
      return a;
    }
    if (peek_eq(body)) {
      JointBits bits = 0;
      SpanId eq = take_punct(body, '=', bits, kJoint2);
      Expr value = parse_expr(body);
      if (body.empty()) {
        a.meta = MetaKind::NameValue;
        a.path = std::move(path);
        a.eq = eq;
        a.joint |= bits;
        a.value = std::move(value);
        return a;
      }
    }
  } catch (const ParseFailure&) {
    // Not a form the derives inspect.
  }
  // Verbatim meta: everything inside the brackets.
  a.meta = MetaKind::Verbatim;
  a.path = Path();
  a.args = TokenStream();
  a.value = Expr();
  a.joint &= ~kJoint2;
  body.set_pos(body.end());
  a.tokens = tokens_between(body, start);
  return a;
}

Vec<Attribute> parse_outer_attributes(ParseStream& in) {
  Vec<Attribute> attrs;
  while (in.peek_punct('#') && in.peek(1) != nullptr && in.peek(1)->is_open(Delimiter::Bracket)) {
    attrs.push_back(parse_attribute(in));
  }
  return attrs;
}

Visibility parse_visibility(ParseStream& in) {
  Visibility v;
  std::size_t start = in.pos();
  if (in.peek_ident("pub")) {
    in.advance();
    v.kind = VisibilityKind::Public;
    const Token* g = in.peek();
    if (g != nullptr && g->is_open(Delimiter::Parenthesis)) {
      // `pub(crate)`, `pub(self)`, `pub(super)`, `pub(in path)`; any other
      // parentheses after `pub` belong to a tuple field's type.
      std::size_t open = in.pos();
      ParseStream inner = in.parse_group(Delimiter::Parenthesis);
      const Token* first = inner.peek();
      bool restricted = false;
      if (first != nullptr && first->is_ident("in")) {
        inner.advance();
        parse_mod_path(inner);
        inner.expect_end();
        restricted = true;
      } else if (first != nullptr && (first->is_ident("crate") || first->is_ident("self") ||
                                      first->is_ident("super"))) {
        inner.advance();
        restricted = inner.empty();
      }
      if (restricted) {
        v.kind = VisibilityKind::Restricted;
      } else {
        in.set_pos(open);
      }
    }
  } else if (in.peek_ident("crate")) {
    const Token* next = in.peek(1);
    if (next == nullptr || !(next->is_punct(':') && next->joint)) {
      in.advance();
      v.kind = VisibilityKind::Restricted;
    }
  }
  v.tokens = tokens_between(in, start);
  return v;
}

Type parse_type(ParseStream& in) { return parse_type_impl(in, true); }

Path parse_path(ParseStream& in) { return parse_path_impl(in, false); }

Path parse_mod_path(ParseStream& in) {
  Path path;
  if (in.peek_op("::")) path.leading_colon = take_op2(in, "::", path.joint, kJoint0);
  for (;;) {
    PathSegment seg;
    seg.ident = in.parse_ident();
    path.segments.push_back(std::move(seg));
    if (!peek_path_sep(in)) break;
    path.seps_joint.push_back(in.peek(1)->joint);
    path.seps.push_back(in.expect_op2("::"));
  }
  return path;
}

QPath parse_type_qpath(ParseStream& in) {
  if (in.peek_punct('<')) return parse_qualified(in, false);
  QPath q;
  q.path = parse_path_impl(in, false);
  return q;
}

QPath parse_expr_path(ParseStream& in) {
  if (in.peek_punct('<')) return parse_qualified(in, true);
  QPath q;
  q.path = parse_path_impl(in, true);
  return q;
}

Expr parse_expr(ParseStream& in) {
  std::size_t start = in.pos();
  std::size_t depth = in.depth();
  try {
    Expr e = parse_expr_prec(in, 0);
    if (in.empty() || in.peek_punct(',') || in.peek_punct(';')) return e;
  } catch (const Untyped&) {
  } catch (const ParseFailure&) {
  }
  // Keep the expression as written, up to the `,` or `;` that ends it.
  in.set_depth(depth);
  in.set_pos(start);
  while (!in.empty() && !in.peek_punct(',') && !in.peek_punct(';')) in.advance();
  if (in.pos() == start) in.fail("expected expression");
  Expr e;
  e.kind = ExprKind::Verbatim;
  e.tokens = tokens_between(in, start);
  return e;
}

Generics parse_generics(ParseStream& in) {
  Generics g;
  if (!in.peek_punct('<')) return g;
  g.lt = take_punct(in, '<', g.joint, kJoint0);
  while (!in.peek_punct('>')) {
    g.params.items.push_back(parse_generic_param(in));
    if (in.peek_punct('>')) break;
    if (!in.peek_punct(',')) in.fail("expected `,`");
    take_sep(in, ',', g.params);
  }
  g.gt = take_punct(in, '>', g.joint, kJoint1);
  return g;
}

WherePredicate parse_where_predicate(ParseStream& in) {
  DepthGuard guard(in);
  WherePredicate p;
  if (in.peek_lifetime()) {
    p.kind = WherePredicateKind::Lifetime;
    p.lifetime = in.parse_lifetime();
    if (!peek_colon(in)) in.fail("expected `:`");
    p.colon = take_punct(in, ':', p.joint, kJoint0);
    while (in.peek_lifetime()) {
      p.lifetime_bounds.items.push_back(in.parse_lifetime());
      if (!peek_plus(in)) break;
      take_sep(in, '+', p.lifetime_bounds);
    }
    return p;
  }
  p.kind = WherePredicateKind::Type;
  if (in.peek_ident("for")) p.lifetimes = parse_bound_lifetimes(in);
  p.bounded_ty = parse_type_impl(in, false);
  if (!peek_colon(in)) in.fail("expected `:`");
  p.colon = take_punct(in, ':', p.joint, kJoint0);
  p.bounds = parse_bounds(in, true);
  return p;
}

WhereClause parse_where_clause(ParseStream& in) {
  WhereClause w;
  w.where_token = in.expect_keyword("where");
  while (!in.empty() && !in.peek_group(Delimiter::Brace) && !in.peek_punct(';') &&
         !peek_eq(in)) {
    w.predicates.items.push_back(parse_where_predicate(in));
    if (!in.peek_punct(',')) break;
    take_sep(in, ',', w.predicates);
  }
  return w;
}

DeriveInput parse_derive_input(ParseStream& in) {
  DeriveInput d;
  d.attrs = parse_outer_attributes(in);
  d.vis = parse_visibility(in);
  if (in.peek_ident("struct")) {
    d.kind = DataKind::Struct;
  } else if (in.peek_ident("enum")) {
    d.kind = DataKind::Enum;
  } else if (in.peek_ident("union") && in.peek(1) != nullptr && in.peek(1)->is_ident()) {
    d.kind = DataKind::Union;
  } else {
    in.fail("expected one of: `struct`, `enum`, `union`");
  }
  d.keyword = in.advance().span;
  d.ident = parse_name(in);
  d.generics = parse_generics(in);
  switch (d.kind) {
    case DataKind::Struct:
      if (in.peek_ident("where")) d.generics.where_clause = parse_where_clause(in);
      if (in.peek_group(Delimiter::Brace)) {
        d.fields = parse_fields(in, Delimiter::Brace);
      } else if (in.peek_group(Delimiter::Parenthesis) && !d.generics.where_clause) {
        d.fields = parse_fields(in, Delimiter::Parenthesis);
        if (in.peek_ident("where")) {
          d.generics.where_clause = parse_where_clause(in);
          d.where_after_fields = true;
        }
        if (!in.peek_punct(';')) in.fail("expected `;`");
        d.semi = take_punct(in, ';', d.joint, kJoint0);
      } else if (in.peek_punct(';')) {
        d.semi = take_punct(in, ';', d.joint, kJoint0);
      } else if (d.generics.where_clause) {
        in.fail("expected `{` or `;`");
      } else {
        in.fail("expected one of: `where`, `{`, `(`, `;`");
      }
      break;
    case DataKind::Enum: {
      if (in.peek_ident("where")) d.generics.where_clause = parse_where_clause(in);
      ParseStream body = in.parse_group(Delimiter::Brace, &d.brace);
      while (!body.empty()) {
        d.variants.items.push_back(parse_variant(body));
        if (body.empty()) break;
        if (!body.peek_punct(',')) body.fail("expected `,`");
        take_sep(body, ',', d.variants);
      }
      break;
    }
    case DataKind::Union:
      if (in.peek_ident("where")) d.generics.where_clause = parse_where_clause(in);
      d.fields = parse_fields(in, Delimiter::Brace);
      break;
  }
  return d;
}

// ---------------------------------------------------------------------------
// Whole-input parsers

namespace {

template <class T, class F>
Opt<T> parse_all(const TokenStream& tokens, SpanId end_span, Error* error, F parse) {
  ParseStream in(tokens, end_span);
  try {
    T node = parse(in);
    in.expect_end();
    return node;
  } catch (ParseFailure& f) {
    if (error != nullptr) *error = std::move(f.error);
    return nullopt;
  }
}

}  // namespace

Opt<DeriveInput> parse_derive_input(const TokenStream& tokens, Error* error) {
  return parse_all<DeriveInput>(tokens, kCallSite, error,
                                [](ParseStream& in) { return parse_derive_input(in); });
}

Opt<Path> parse_path_all(const TokenStream& tokens, SpanId end_span, Error* error) {
  return parse_all<Path>(tokens, end_span, error, [](ParseStream& in) { return parse_path(in); });
}

Opt<QPath> parse_expr_path_all(const TokenStream& tokens, SpanId end_span,
                                         Error* error) {
  return parse_all<QPath>(tokens, end_span, error,
                          [](ParseStream& in) { return parse_expr_path(in); });
}

Opt<Type> parse_type_all(const TokenStream& tokens, SpanId end_span, Error* error) {
  return parse_all<Type>(tokens, end_span, error, [](ParseStream& in) { return parse_type(in); });
}

Opt<Expr> parse_expr_all(const TokenStream& tokens, SpanId end_span, Error* error) {
  return parse_all<Expr>(tokens, end_span, error, [](ParseStream& in) { return parse_expr(in); });
}

Opt<Punctuated<WherePredicate>> parse_where_predicates_all(const TokenStream& tokens,
                                                                     SpanId end_span,
                                                                     Error* error) {
  return parse_all<Punctuated<WherePredicate>>(tokens, end_span, error, [](ParseStream& in) {
    Punctuated<WherePredicate> list;
    while (!in.empty()) {
      list.items.push_back(parse_where_predicate(in));
      if (in.empty()) break;
      if (!in.peek_punct(',')) in.fail("expected `,`");
      take_sep(in, ',', list);
    }
    return list;
  });
}

}  // namespace brelk::syntax
