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
  // The limit is tested before the count goes up, and a constructor that throws runs no
  // destructor, so a refused level leaves the depth unchanged. At depth 255 one more guard is
  // accepted; at 256 it fails.
  explicit DepthGuard(ParseStream& in) : in_(in) {
    if (in.depth() >= kMaxDepth) in.fail("nesting too deep");
    in.set_depth(in.depth() + 1);
  }
  // Runs during unwinding too, so code that catches a ParseFailure finds the depth lowered again
  // for each guard that was left.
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

// The words the parser looks for, interned once: comparing a token's text
// with one of them compares two ids, where comparing it with a string
// literal would first make a std::string_view of the literal (a call and a
// strlen each when the core is compiled unoptimised, as it is in users'
// builds).
struct Words {
  Text as{"as"}, async{"async"}, const_{"const"}, crate{"crate"}, dyn{"dyn"}, enum_{"enum"},
      extern_{"extern"}, false_{"false"}, fn{"fn"}, for_{"for"}, impl{"impl"}, in{"in"},
      mut{"mut"}, pub{"pub"}, self{"self"}, self_type{"Self"}, struct_{"struct"},
      super{"super"}, true_{"true"}, union_{"union"}, unsafe{"unsafe"}, use{"use"},
      where{"where"}, underscore{"_"};
};

// The static is built once, on the first call, so a parser can keep the reference and compare
// against it as long as it likes.
const Words& words() {
  static const Words w;
  return w;
}

// The keyword and operator peeks below are plain calls, not always
// inlined: the parsers test them in hundreds of places, and inlining each
// there cost about 1.2% of the C++ compile of the parser's unit for 0.5% of
// a derive's run time at -O0.
bool is_word(const Token& t, Text w) noexcept { return t.kind == TokenKind::Ident && t.text == w; }
// False at the end of the stream, where `peek` gives null, so callers need no check for emptiness
// of their own.
bool peek_word(const ParseStream& in, Text w) noexcept {
  const Token* t = in.peek();
  return t != nullptr && is_word(*t, w);
}

// Reserved words of the 2018+ editions; they cannot name an item, a field,
// a parameter or a variant. Looked up by the text's own hash: a probe or two.
class KeywordSet {
 public:
  // Fills an open-addressing table with linear probing: a word goes to the slot its hash selects,
  // or to the next free one after it. 51 words share 128 slots, so a free slot is always left to
  // stop the probing here and in `contains`.
  KeywordSet() {
    static const char* const kKeywords[] = {
        "as",      "async",  "await",  "break",  "const",    "continue", "crate",    "dyn",
        "else",    "enum",   "extern", "false",  "fn",       "for",      "if",       "impl",
        "in",      "let",    "loop",   "match",  "mod",      "move",     "mut",      "pub",
        "ref",     "return", "self",   "Self",   "static",   "struct",   "super",    "trait",
        "true",    "type",   "unsafe", "use",    "where",    "while",    "abstract", "become",
        "box",     "do",     "final",  "macro",  "override", "priv",     "typeof",   "unsized",
        "virtual", "yield",  "try"};
    for (const char* k : kKeywords) {
      const Text t(k);
      std::uint32_t i = t.entry().hash & kMask;
      while (slots_[i] != 0) i = (i + 1) & kMask;
      // Stored as id + 1 because 0 marks a free slot; a word whose id is 0 would otherwise look
      // like a gap.
      slots_[i] = t.id() + 1;
    }
  }
  // Probes from the slot of the text's hash up to the first free one. Nothing is ever removed from
  // the table, so meeting a gap proves that the word is absent.
  BRELK_INLINE bool contains(Text t) const {
    const std::uint32_t want = t.id() + 1;
    for (std::uint32_t i = t.entry().hash & kMask; slots_[i] != 0; i = (i + 1) & kMask) {
      if (slots_[i] == want) return true;
    }
    return false;
  }

 private:
  // Must stay one less than a power of two, because `&` with it stands in for a modulo (slot 127
  // wraps to 0), and the table must keep more slots than there are keywords or the probe loops
  // would not end.
  static constexpr std::uint32_t kMask = 127;
  std::uint32_t slots_[kMask + 1] = {};  // id + 1, 0 when free
};

bool is_keyword(Text s) {
  // `union` is not in the set: it is reserved only by its place, so a field or a type may carry
  // that name, and `parse_derive_input_into` has to tell the cases apart by what follows it.
  static const KeywordSet keywords;
  return keywords.contains(s);
}

// Keywords that may start or continue a path.
bool is_path_keyword(Text s) {
  // These four are also in the keyword set; callers test both, so that `self::A` passes where
  // `match` is refused.
  const Words& w = words();
  return s == w.self || s == w.self_type || s == w.super || s == w.crate;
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
bool joint_here(const ParseStream& in) noexcept {
  const Token* t = in.peek();
  return t != nullptr && t->kind == TokenKind::Punct && t->joint;
}

// A punct at the cursor, returning its span and recording its spacing.
SpanId take_punct(ParseStream& in, char c, JointBits& bits, JointBits bit) {
  // Read before `expect_punct` moves the cursor past the token. The flag is only OR-ed into
  // `bits`, so flags already recorded there for other puncts of the node stay.
  bool joint = joint_here(in);
  SpanId s = in.expect_punct(c);
  if (joint) bits |= bit;
  return s;
}

// A two-character operator, recording the spacing of its second character.
Spans2 take_op2(ParseStream& in, std::string_view op, JointBits& bits, JointBits bit) {
  // Only the second character needs recording: the first must be joint for the operator to match
  // at all. `peek(1)` has to come before `expect_op2`, which consumes both tokens.
  const Token* second = in.peek(1);
  bool joint = second != nullptr && second->kind == TokenKind::Punct && second->joint;
  Spans2 s = in.expect_op2(op);
  if (joint) bits |= bit;
  return s;
}

// A separator of a Punctuated list.
template <class T>
void take_sep(ParseStream& in, char c, Punctuated<T>& list) {
  // `seps` and `joint` grow together, so index i in both describes the separator after item i. A
  // list with a trailing separator has as many separators as items, otherwise one fewer.
  bool joint = joint_here(in);
  list.seps.push_back(in.expect_punct(c));
  list.joint.push_back(joint);
}

// `a` joint to a following `b` at the cursor: the two-character operators,
// without making a string_view of them.
bool peek_op2(const ParseStream& in, char a, char b) noexcept {
  // Looks at two neighbouring tokens directly instead of through `peek(1)`. That is right because
  // a punct is one token wide. The bound against `end()` keeps the second read inside the current
  // group, whose closing token sits just past it.
  const std::size_t p = in.pos();
  if (p + 1 >= in.end()) return false;
  const Token* t = in.stream().tokens.data() + p;
  return t[0].is_punct(a) && t[0].joint && t[1].is_punct(b);
}
bool peek_colon2(const ParseStream& in) noexcept { return peek_op2(in, ':', ':'); }

// A single `:` (not the first half of `::`).
bool peek_colon(const ParseStream& in) { return in.peek_punct(':') && !peek_colon2(in); }
// A single `=` (not `==` or `=>`).
bool peek_eq(const ParseStream& in) {
  // Only those two pairs are excluded: in `N=-1` the `=` may be joint to the `-` and still counts
  // as a single one.
  return in.peek_punct('=') && !peek_op2(in, '=', '=') && !peek_op2(in, '=', '>');
}
// A single `+` (not `+=`).
bool peek_plus(const ParseStream& in) { return in.peek_punct('+') && !peek_op2(in, '+', '='); }

// The identifier at the cursor into `out` (any identifier, keywords
// included): `ParseStream::parse_ident` without a temporary to move.
void read_ident(ParseStream& in, Ident& out) {
  // Fails before `out` is touched; at the end of the stream the same call reports an unexpected
  // end of input.
  if (!in.peek_ident()) in.fail("expected identifier");
  const Token& t = in.advance();
  const text_detail::Entry& e = t.text.entry();
  out.text.assign(e.data, e.size);
  out.span = t.span;
  out.interned = t.text;
}

// An identifier that names something the item declares.
void read_name(ParseStream& in, Ident& out) {
  const Token* t = in.peek();
  // Catches only reserved words, to name the word in the message. A token that is no identifier,
  // or no token at all, falls through to the error of `read_ident`.
  if (t != nullptr && t->is_ident() && is_keyword(t->text)) {
    in.fail("expected identifier, found keyword `" + t->text + "`");
  }
  read_ident(in, out);
}

// Copies the trees of `in` from `start` to its cursor into `out` (empty).
void copy_between(const ParseStream& in, std::size_t start, TokenStream& out) {
  if (start == in.pos()) return;
  // Copies raw tokens, so `start` and the cursor must both lie between whole trees. An open token
  // stores the distance to its closing one, not a position, so groups in the copied run can still
  // be walked from their new place.
  const Token* all = in.stream().tokens.data();
  out.tokens.assign(all + start, all + in.pos());
}

// Copies the remaining trees of `in` into `out` (empty).
void copy_rest(const ParseStream& in, TokenStream& out) {
  if (in.pos() >= in.end()) return;
  const Token* all = in.stream().tokens.data();
  out.tokens.assign(all + in.pos(), all + in.end());
}

// How many comma-separated entries the rest of `in` holds at most: its
// top-level commas plus one (commas between angle brackets count too). Lists
// of large nodes are reserved with it, so that they are built in place and
// never moved to grow.
std::size_t count_entries(const ParseStream& in) {
  if (in.pos() >= in.end()) return 0;
  const Token* t = in.stream().tokens.data() + in.pos();
  const Token* const end = in.stream().tokens.data() + in.end();
  // An upper bound is enough, since it only sizes a reservation. `a: u8, b: (u8, u16)` gives 2, as
  // the parentheses are jumped over; `m: Map<K, V>` gives 2 for one field, and a trailing comma
  // adds one as well.
  std::size_t n = 1;
  while (t < end) {
    const TokenKind kind = t->kind;
    if (kind == TokenKind::Punct) {
      if (t->ch == ',') ++n;
      ++t;
    } else {
      // `skip` leads from the open token to its closing one, and the extra 1 steps past that, so
      // commas inside a group are not counted.
      t += kind == TokenKind::Open ? t->skip + 1 : 1;
    }
  }
  return n;
}

// Appends a default element to `v` and returns it. Growing first and then
// constructing in the free slot builds the element once: Vec's own growth
// path builds a temporary and moves it, which for a segment, a generic
// argument or a type is a long chain of calls at -O0.
template <class T>
T& append_default(Vec<T>& v) {
  // The capacity goes 0, 1, 2, 4 and so on. The returned reference lasts only until the list grows
  // again, so a caller must be done with one element before it appends the next.
  if (v.size() == v.capacity()) v.reserve(v.capacity() == 0 ? 1 : 2 * v.capacity());
  return v.emplace_back();
}

// Room for the list's entries before the first is parsed.
template <class T>
void reserve_entries(const ParseStream& in, Punctuated<T>& list) {
  // Reserves only the items; the separators still grow as they are read.
  std::size_t n = count_entries(in);
  if (n > 0) list.items.reserve(n);
}

void parse_type_into(ParseStream& in, bool allow_plus, Type& ty);
void parse_path_into(ParseStream& in, bool expr_style, Path& path);
void parse_mod_path_into(ParseStream& in, Path& path);
void parse_bounds_into(ParseStream& in, bool allow_plus, Punctuated<TypeParamBound>& bounds);
void parse_type_param_bound_into(ParseStream& in, TypeParamBound& b);
void parse_angle_args_into(ParseStream& in, AngleBracketedArgs& a);
void parse_expr_into(ParseStream& in, Expr& e);
void parse_attribute_into(ParseStream& in, Attribute& a);
void parse_outer_attributes_into(ParseStream& in, Vec<Attribute>& attrs);
void parse_visibility_into(ParseStream& in, Visibility& v);
Expr parse_expr_prec(ParseStream& in, int min_prec);
void parse_const_arg_into(ParseStream& in, Expr& e);

// ---------------------------------------------------------------------------
// Lifetimes and `for<...>`

// A lifetime parameter after its attributes.
void parse_lifetime_param_rest(ParseStream& in, LifetimeParam& p) {
  // The colon is kept even when no bound follows, as in `'a:`, and `'a: 'b +` is accepted with its
  // trailing `+`, because the loop goes on only while another lifetime stands at the cursor.
  p.lifetime = in.parse_lifetime();
  if (peek_colon(in)) {
    p.colon = take_punct(in, ':', p.joint, kJoint0);
    while (in.peek_lifetime()) {
      p.bounds.items.push_back(in.parse_lifetime());
      if (!peek_plus(in)) break;
      take_sep(in, '+', p.bounds);
    }
  }
}

void parse_bound_lifetimes_into(ParseStream& in, BoundLifetimes& b) {
  b.for_token = in.expect_keyword("for");
  b.lt = take_punct(in, '<', b.joint, kJoint0);
  // `for<>` yields an empty list, and a trailing comma is accepted because the condition is tested
  // again after each separator.
  while (!in.peek_punct('>')) {
    LifetimeParam& p = append_default(b.lifetimes.items);
    parse_outer_attributes_into(in, p.attrs);
    parse_lifetime_param_rest(in, p);
    if (!in.peek_punct(',')) break;
    take_sep(in, ',', b.lifetimes);
  }
  // Reached after a parameter with no comma behind it; anything but the closing `>` there is an
  // error.
  if (!in.peek_punct('>')) in.fail("expected `>`");
  b.gt = take_punct(in, '>', b.joint, kJoint1);
}

// ---------------------------------------------------------------------------
// Paths

void parse_paren_args_into(ParseStream& in, ParenthesizedArgs& a) {
  // The arguments are read from a stream bounded by the parentheses, while the arrow and the
  // result type come from `in`, which already stands behind them.
  ParseStream inner = in.parse_group(Delimiter::Parenthesis, &a.paren);
  while (!inner.empty()) {
    parse_type_into(inner, true, append_default(a.inputs.items));
    if (inner.empty()) break;
    if (!inner.peek_punct(',')) inner.fail("expected `,`");
    take_sep(inner, ',', a.inputs);
  }
  if (peek_op2(in, '-', '>')) {
    a.arrow = take_op2(in, "->", a.joint, kJoint0);
    // Parsed without `+`, so that in `Fn(A) -> B + Send` the `+ Send` is left at the cursor for
    // the bound list around it.
    parse_type_into(in, false, a.output.emplace());
  }
}

// True when the identifier at the cursor, with its own `<...>` if any, is
// followed by a single `=` or `:`: an associated item binding or constraint.
// Decided by scanning tokens, so nested arguments are parsed only once.
bool assoc_item_ahead(const ParseStream& in) {
  // Scans with a copy of the stream, so the caller's cursor does not move. For `Item<'a> = T` the
  // depth goes to 1 at `<`, back to 0 at `>`, and the token after that is the `=` that decides.
  ParseStream look = in;
  look.advance();
  if (look.peek_punct('<')) {
    int depth = 0;
    do {
      // An unclosed `<` counts as no binding; the argument is then parsed as a type, which reports
      // the error at its own place.
      if (look.empty()) return false;
      // Steps over the `-` here and over the `>` below, so that the arrow in `F<fn() -> u8>` does
      // not close the bracket.
      if (peek_op2(look, '-', '>')) {
        look.advance();
      } else if (look.peek_punct('<')) {
        ++depth;
      } else if (look.peek_punct('>')) {
        --depth;
      }
      look.advance();
    } while (depth > 0);
  }
  // `peek_colon` refuses `::`, so a path such as `a::B` is not mistaken for a constraint on `a`.
  return peek_eq(look) || peek_colon(look);
}

// Whether `t` starts a const argument: a literal, `true`, `false`, `-` or a
// block.
bool const_arg_start(const Token& t, const Words& w) {
  // A bare name such as `N` is not in this list: tokens alone cannot tell a constant from a type
  // there, so it is parsed as a type.
  return t.is_literal() || is_word(t, w.true_) || is_word(t, w.false_) || t.is_punct('-') ||
         t.is_open(Delimiter::Brace);
}

// One generic argument inside `<...>`, into a default one.
void parse_generic_argument_into(ParseStream& in, GenericArgument& g) {
  // The order of the tests carries the meaning: lifetimes first, then tokens that can only start a
  // constant, then a name with `=` or `:` behind it, and what is left is a type.
  if (in.peek_lifetime()) {
    g.kind = GenericArgumentKind::Lifetime;
    g.lifetime = in.parse_lifetime();
    return;
  }
  const Token* t = in.peek();
  if (t == nullptr) in.fail("expected generic argument");
  const Words& w = words();
  if (const_arg_start(*t, w)) {
    g.kind = GenericArgumentKind::Const;
    parse_const_arg_into(in, g.expr.emplace());
    return;
  }
  // `Item = T`, `Item<'a> = T`, `N = 3`, `Item: Bound`.
  if (t->is_ident() && !is_keyword(t->text) && assoc_item_ahead(in)) {
    read_ident(in, g.ident);
    if (in.peek_punct('<')) parse_angle_args_into(in, g.gat.emplace());
    if (peek_eq(in)) {
      g.eq_or_colon = take_punct(in, '=', g.joint, kJoint0);
      // The same start test as for a plain argument chooses the kind: `N = 3` becomes AssocConst
      // and `Item = T` becomes AssocType.
      const Token* v = in.peek();
      if (v != nullptr && const_arg_start(*v, w)) {
        g.kind = GenericArgumentKind::AssocConst;
        parse_const_arg_into(in, g.expr.emplace());
      } else {
        g.kind = GenericArgumentKind::AssocType;
        parse_type_into(in, true, g.ty);
      }
      return;
    }
    g.kind = GenericArgumentKind::Constraint;
    // `assoc_item_ahead` accepted the name only with a single `=` or `:` behind it, and the `=`
    // was handled above, so a `:` is due here.
    g.eq_or_colon = take_punct(in, ':', g.joint, kJoint0);
    parse_bounds_into(in, true, g.bounds);
    return;
  }
  g.kind = GenericArgumentKind::Type;
  parse_type_into(in, true, g.ty);
}

// `<args>` at the cursor (a turbofish `::` is read by the caller), into
// default arguments.
void parse_angle_args_into(ParseStream& in, AngleBracketedArgs& a) {
  DepthGuard guard(in);
  a.lt = take_punct(in, '<', a.joint, kJoint0);
  while (!in.peek_punct('>')) {
    parse_generic_argument_into(in, append_default(a.args.items));
    // Tests one character, not an operator, so the `>>` in `A<B<C>>` closes two lists: the inner
    // call takes the first `>` and the outer call the second.
    if (in.peek_punct('>')) break;
    if (!in.peek_punct(',')) in.fail("expected `,`");
    take_sep(in, ',', a.args);
  }
  a.gt = take_punct(in, '>', a.joint, kJoint1);
}

// True when `::` at the cursor is followed by a path segment.
bool peek_path_sep(const ParseStream& in) noexcept {
  if (!peek_colon2(in)) return false;
  // The token behind both colons has to be an identifier, so a `::` followed by `<` or by a group
  // does not continue the path.
  const Token* t = in.peek(2);
  return t != nullptr && t->is_ident();
}

// Segments of a path. In type style `a<T>` and `Fn(A) -> B` carry
// arguments; in expression style only the turbofish `a::<T>` does. Each
// segment is built in its place in the path.
void parse_segments(ParseStream& in, Path& path, bool expr_style) {
  // Room for the `ident (:: ident)*` ahead, counted on the tokens, so that a
  // long path does not move its segments to grow (arguments end the count;
  // growth takes over after them).
  {
    const Token* t = in.stream().tokens.data();
    // Starts at 1 for the identifier at the cursor and moves three tokens per segment. For
    // `a::b::c` the position goes 0, 3, 6 and n ends at 3.
    std::size_t p = in.pos(), n = 1;
    const std::size_t end = in.end();
    while (p + 3 < end && t[p + 1].is_punct(':') && t[p + 1].joint && t[p + 2].is_punct(':') &&
           t[p + 3].is_ident()) {
      ++n;
      p += 3;
    }
    // Adds to the present size because a qualified path already holds the segments of its trait
    // when its rest is parsed.
    path.segments.reserve(path.segments.size() + n);
  }
  for (;;) {
    PathSegment& seg = append_default(path.segments);
    read_ident(in, seg.ident);
    // The turbofish is accepted in both styles. It has to be tested before `peek_path_sep`, which
    // wants an identifier after the colons and would end the path here.
    if (peek_colon2(in) && in.peek(2) != nullptr && in.peek(2)->is_punct('<')) {
      JointBits bits = 0;
      Spans2 colon2 = take_op2(in, "::", bits, kJoint2);
      seg.args_kind = PathArgsKind::AngleBracketed;
      parse_angle_args_into(in, seg.angle);
      seg.angle.colon2 = colon2;
      // The `::` has its own flag, so merging it leaves the spacing that `parse_angle_args_into`
      // recorded for `<` and `>` as it is.
      seg.angle.joint |= bits;
    } else if (!expr_style && in.peek_punct('<') && !peek_op2(in, '<', '=') &&
               !peek_op2(in, '<', '-')) {
      // Only in type style, since in an expression `a < b` must stay a comparison. A `<` joint to
      // `=` or `-` is left alone as part of an operator.
      seg.args_kind = PathArgsKind::AngleBracketed;
      parse_angle_args_into(in, seg.angle);
    } else if (!expr_style && in.peek_group(Delimiter::Parenthesis)) {
      // In expression style the parentheses stay at the cursor, where `parse_postfix` reads them
      // as a call.
      seg.args_kind = PathArgsKind::Parenthesized;
      parse_paren_args_into(in, seg.paren);
    }
    if (!peek_path_sep(in)) break;
    // The spacing of the second colon must be read before `expect_op2` consumes it. `seps` and
    // `seps_joint` get one entry each, so their indexes agree.
    const Token* second = in.peek(1);
    path.seps_joint.push_back(second->joint);
    path.seps.push_back(in.expect_op2("::"));
  }
}

// A path into `path` (default).
void parse_path_into(ParseStream& in, bool expr_style, Path& path) {
  DepthGuard guard(in);
  if (peek_colon2(in)) path.leading_colon = take_op2(in, "::", path.joint, kJoint0);
  // Checked up front so that the error points at the token after a leading `::`, before any
  // segment has been added.
  if (!in.peek_ident()) in.fail("expected identifier");
  parse_segments(in, path, expr_style);
}

// `<T as Trait>::rest` or `<T>::rest` at the cursor, into `q` (default).
void parse_qualified_into(ParseStream& in, bool expr_style, QPath& q) {
  DepthGuard guard(in);
  // The path is filled in two steps: the trait's segments from inside the brackets, then the
  // segments after `>::`. `position` tells where the second part begins.
  QSelf& qs = q.qself.emplace();
  Path& path = q.path;
  qs.lt = take_punct(in, '<', qs.joint, kJoint0);
  parse_type_into(in, true, qs.ty.emplace());
  if (peek_word(in, words().as)) {
    qs.as_token = in.advance().span;
    parse_path_into(in, false, path);
    // For `<T as a::B>::C` this is 2, and the finished path is `a::B::C`: the first two segments
    // name the trait and `C` is looked up in it.
    qs.position = path.segments.size();
  }
  if (!in.peek_punct('>')) in.fail("expected `>`");
  qs.gt = take_punct(in, '>', qs.joint, kJoint1);
  if (!peek_colon2(in)) in.fail("expected `::`");
  const Token* second = in.peek(1);
  bool joint = second != nullptr && second->joint;
  Spans2 colons = in.expect_op2("::");
  // Without `as` there is no segment in front of the `::`, so it is stored as the leading colon,
  // as in `<T>::C`. Readers of the node must tell this apart from a path that starts at the crate
  // root by the presence of `qself`.
  if (qs.position == 0) {
    path.leading_colon = colons;
    if (joint) path.joint |= kJoint0;
  } else {
    // After a trait the `::` stands between two segments and is an ordinary separator, which keeps
    // the separators one fewer than the segments once the rest is read.
    path.seps.push_back(colons);
    path.seps_joint.push_back(joint);
  }
  parse_segments(in, path, expr_style);
}

// ---------------------------------------------------------------------------
// Bounds

// True when a bound can start at the cursor.
bool peek_bound_start(const ParseStream& in) {
  const Token* t = in.peek();
  // No token means no bound, which lets callers accept an empty list such as `T:` without an
  // error.
  if (t == nullptr) return false;
  if (in.peek_lifetime()) return true;
  if (t->is_punct('?') || t->is_punct('~') || t->is_punct('!')) return true;
  if (peek_colon2(in)) return true;
  if (t->is_open(Delimiter::Parenthesis) || t->is_open(Delimiter::Bracket)) return true;
  // `where` is an identifier token too, but it opens a clause, so it has to end the bounds in
  // front of it.
  return t->is_ident() && !is_word(*t, words().where);
}

// A bound the derives never inspect, up to the next `+`, `,` or closing
// `>` outside of angle brackets.
void parse_verbatim_bound_into(ParseStream& in, TypeParamBound& b) {
  std::size_t start = in.pos();
  // Counts open angle brackets only; round, square and curly groups are passed whole by `advance`.
  // In `~const Tr<A, B> + C` the comma is met at depth 1 and copied, and the `+` at depth 0 ends
  // the bound.
  int angle = 0;
  const Text where = words().where;
  while (!in.empty()) {
    const Token& t = *in.peek();
    // Both tokens of an arrow are passed together, because its `>` would otherwise lower the depth
    // and end the bound too early.
    if (t.is_punct('-') && peek_op2(in, '-', '>')) {
      in.advance();
      in.advance();
      continue;
    }
    // Tested before the counting below, so a `>` at depth 0 is left for the list that encloses
    // this bound and the count cannot go negative.
    if (angle == 0 && (t.is_punct('+') || t.is_punct(',') || t.is_punct('>') ||
                       t.is_punct('=') || t.is_punct(';') || t.is_open(Delimiter::Brace) ||
                       is_word(t, where))) {
      break;
    }
    if (t.is_punct('<')) ++angle;
    if (t.is_punct('>')) --angle;
    in.advance();
  }
  b.kind = BoundKind::Verbatim;
  copy_between(in, start, b.tokens);
  if (b.tokens.empty()) in.fail("expected bound");
}

void parse_trait_bound_into(ParseStream& in, TraitBound& tb) {
  // Reads `?`, then `for<...>`, then the path, in that fixed order. The kind of the bound is not
  // set here; the callers leave it at its default for a trait.
  if (in.peek_punct('?')) {
    tb.modifier = TraitBoundModifier::Maybe;
    tb.modifier_span = take_punct(in, '?', tb.joint, kJoint0);
  }
  if (peek_word(in, words().for_)) parse_bound_lifetimes_into(in, tb.lifetimes.emplace());
  parse_path_into(in, false, tb.path);
}

// One bound into `b` (default).
void parse_type_param_bound_into(ParseStream& in, TypeParamBound& b) {
  DepthGuard guard(in);
  // Must come before the other tests, since a lifetime begins with a punct that the check for a
  // trait path would refuse.
  if (in.peek_lifetime()) {
    b.kind = BoundKind::Lifetime;
    b.lifetime = in.parse_lifetime();
    return;
  }
  const Token* t = in.peek();
  if (t == nullptr) in.fail("expected bound");
  const Words& w = words();
  // These tokens open forms such as `~const Tr`, `use<'a>` or `async Fn()`, which have no typed
  // node and are copied as they stand.
  if (t->is_punct('~') || t->is_punct('!') || is_word(*t, w.use) || is_word(*t, w.const_) ||
      is_word(*t, w.async) || t->is_open(Delimiter::Bracket)) {
    parse_verbatim_bound_into(in, b);
    return;
  }
  if (t->is_open(Delimiter::Parenthesis)) {
    std::size_t start = in.pos();
    SpanId paren = kCallSite;
    // Moves `in` past the parentheses before anything inside is parsed, so the fallback below can
    // copy the whole group, delimiters included, by taking the tokens from `start` to the cursor.
    ParseStream inner = in.parse_group(Delimiter::Parenthesis, &paren);
    try {
      parse_trait_bound_into(inner, b.trait);
      inner.expect_end();
      b.trait.paren = paren;
      return;
    } catch (const ParseFailure&) {
      // Drops what the failed attempt had filled in, so the node holds either a trait or tokens,
      // not both.
      b.trait = TraitBound();
      b.kind = BoundKind::Verbatim;
      copy_between(in, start, b.tokens);
      return;
    }
  }
  if (!t->is_punct('?') && !t->is_ident() && !peek_colon2(in)) in.fail("expected bound");
  parse_trait_bound_into(in, b.trait);
}

}  // namespace

TypeParamBound parse_type_param_bound(ParseStream& in) {
  TypeParamBound b;
  parse_type_param_bound_into(in, b);
  return b;
}

namespace {

// Bounds separated by `+` (an empty list and a trailing `+` are allowed),
// into an empty list. Without `allow_plus` only one bound is read.
void parse_bounds_into(ParseStream& in, bool allow_plus, Punctuated<TypeParamBound>& bounds) {
  while (peek_bound_start(in)) {
    parse_type_param_bound_into(in, append_default(bounds.items));
    // A `+` that is not taken stays at the cursor: `&dyn A + B` leaves `+ B` to whoever parses
    // around the reference.
    if (!allow_plus || !peek_plus(in)) break;
    take_sep(in, '+', bounds);
  }
}

// ---------------------------------------------------------------------------
// Types

// `A + B + 'a` after the first bound of a bare trait object.
void parse_more_bounds(ParseStream& in, Type& ty, bool allow_plus) {
  if (!allow_plus) return;
  while (peek_plus(in)) {
    // The caller has already stored the first bound, so each `+` taken here follows an item. A
    // trailing `+` is kept, and the loop then ends.
    take_sep(in, '+', ty.bounds);
    if (!peek_bound_start(in)) break;
    parse_type_param_bound_into(in, append_default(ty.bounds.items));
  }
}

// A bare function type into `ty` (default).
void parse_bare_fn_into(ParseStream& in, Opt<BoundLifetimes> lifetimes, Type& ty) {
  ty.kind = TypeKind::BareFn;
  BareFn& f = ty.bare_fn.emplace();
  // The lifetimes arrive already parsed: `for<...>` stands before `fn`, and the caller had to read
  // past it to tell a function type from a trait object.
  f.lifetimes = std::move(lifetimes);
  const Words& w = words();
  if (peek_word(in, w.unsafe)) f.unsafe_token = in.advance().span;
  if (peek_word(in, w.extern_)) {
    f.extern_token = in.advance().span;
    // The ABI string is optional; a plain `extern fn()` leaves `abi` empty.
    if (in.peek_literal()) f.abi = in.advance();
  }
  f.fn_token = in.expect_keyword("fn");
  ParseStream inner = in.parse_group(Delimiter::Parenthesis, &f.paren);
  while (!inner.empty()) {
    // Taken before the attributes, so that a variadic tail copied from here keeps its attributes
    // and its name.
    std::size_t arg_start = inner.pos();
    BareFnArg& arg = append_default(f.inputs.items);
    parse_outer_attributes_into(inner, arg.attrs);
    // A name is an identifier with a single `:` behind it. `x: u8` has one and `a::B` does not, as
    // its first colon is joint to another. `x: ::a::B` still has a name, since there the first
    // colon stands alone.
    bool named = inner.peek_ident() && inner.peek(1) != nullptr && inner.peek(1)->is_punct(':') &&
                 !(inner.peek(2) != nullptr && inner.peek(2)->is_punct(':') &&
                   inner.peek(1)->joint);
    // The number of trees to pass before the type: 2 for a name and its colon, else 0. The three
    // tokens tested for `...` are counted from there.
    std::size_t after_name = named ? 2 : 0;
    // `...` or `name: ...` ends the list: kept as written.
    const Token* a = inner.peek(after_name);
    const Token* b = inner.peek(after_name + 1);
    const Token* c = inner.peek(after_name + 2);
    if (a != nullptr && b != nullptr && c != nullptr && a->is_punct('.') && a->joint &&
        b->is_punct('.') && b->joint && c->is_punct('.')) {
      // The default argument was appended before the dots were seen; left in place it would be an
      // argument without a type. `arg` must not be used after this.
      f.inputs.items.pop_back();
      // Moving to the end makes the copy take all that remains, so a comma after the dots is kept
      // with them.
      inner.set_pos(inner.end());
      copy_between(inner, arg_start, f.variadic);
      break;
    }
    if (named) {
      read_ident(inner, arg.name.emplace());
      arg.colon = take_punct(inner, ':', arg.joint, kJoint0);
    }
    parse_type_into(inner, true, arg.ty.emplace());
    if (inner.empty()) break;
    if (!inner.peek_punct(',')) inner.fail("expected `,`");
    take_sep(inner, ',', f.inputs);
  }
  if (peek_op2(in, '-', '>')) {
    f.arrow = take_op2(in, "->", f.joint, kJoint0);
    parse_type_into(in, false, f.output.emplace());
  }
}

// `path`'s value, leaving it default (a moved-from path keeps its leading
// `::` and spacing).
Path take_path(Path& path) {
  Path out = std::move(path);
  // Moving empties the vectors of the path but only copies plain values such as these, so they are
  // cleared by hand; a reused path would otherwise still begin with `::`.
  path.leading_colon.reset();
  path.joint = 0;
  return out;
}

// A type into `ty`, which is default: the type is built where it is kept
// (a field, a generic argument, a box), never moved up the recursion.
void parse_type_into(ParseStream& in, bool allow_plus, Type& ty) {
  DepthGuard guard(in);
  // Looks at the first token and picks the form from it: a group, then a punct, then a leading
  // word. What gets past all of these is a path, read at the end.
  const Token* t = in.peek();
  if (t == nullptr) in.fail("expected type");
  if (t->is_open()) {
    switch (t->delim) {
      case Delimiter::Parenthesis: {
        ParseStream inner = in.parse_group(Delimiter::Parenthesis, &ty.token);
        // `()` is the empty tuple: kind Tuple with no elements and no separators.
        if (inner.empty()) {
          ty.kind = TypeKind::Tuple;
          return;
        }
        reserve_entries(inner, ty.elems);
        // Goes into the tuple's list before it is known whether this is a tuple. For `(T)` it is
        // moved out again, for `(A, B)` it stays as the first element.
        Type& first = append_default(ty.elems.items);
        parse_type_into(inner, true, first);
        if (inner.empty()) {
          // `(Trait) + Send` is a trait object whose first bound is written
          // in parentheses.
          if (allow_plus && peek_plus(in) && first.kind == TypeKind::Path && !first.qpath.qself) {
            // Built apart from `ty` because the path it takes over lives in `first`, which is an
            // element of `ty`; resetting `ty` first would destroy that path.
            Type obj;
            obj.kind = TypeKind::TraitObject;
            TypeParamBound& b = append_default(obj.bounds.items);
            b.trait.paren = ty.token;
            b.trait.path = std::move(first.qpath.path);
            ty = std::move(obj);
            parse_more_bounds(in, ty, true);
            return;
          }
          ty.kind = TypeKind::Paren;
          // The element has to be moved into the box before the list is cleared, as clearing
          // destroys what `first` refers to.
          ty.elem = Box<Type>(std::move(first));
          ty.elems.items.clear();
          return;
        }
        ty.kind = TypeKind::Tuple;
        // A comma after the first type makes it a tuple, so `(A,)` has one element and one
        // separator, while `(A)` was returned above as a parenthesized type.
        for (;;) {
          if (!inner.peek_punct(',')) inner.fail("expected `,`");
          take_sep(inner, ',', ty.elems);
          if (inner.empty()) break;
          parse_type_into(inner, true, append_default(ty.elems.items));
          if (inner.empty()) break;
        }
        return;
      }
      case Delimiter::Bracket: {
        ParseStream inner = in.parse_group(Delimiter::Bracket, &ty.token);
        parse_type_into(inner, true, ty.elem.emplace());
        // The token after the element type decides: `[T]` ends here as a slice, and anything else
        // must be the `;` of an array.
        if (inner.empty()) {
          ty.kind = TypeKind::Slice;
          return;
        }
        ty.kind = TypeKind::Array;
        if (!inner.peek_punct(';')) inner.fail("expected `;`");
        ty.semi = take_punct(inner, ';', ty.joint, kJoint1);
        parse_expr_into(inner, ty.len.emplace());
        // `parse_expr_into` stops at a `,` or `;`, so a second one, as in `[T; 3; 4]`, is left
        // over and refused here.
        inner.expect_end();
        return;
      }
      case Delimiter::None: {
        // A type that a declarative macro captured as `$t:ty`.
        std::size_t start = in.pos();
        // Puts `in` behind the group before the attempt, so the fallback can copy the group whole.
        ParseStream inner = in.parse_group(Delimiter::None, &ty.token);
        try {
          parse_type_into(inner, true, ty.elem.emplace());
          inner.expect_end();
          ty.kind = TypeKind::Group;
          return;
        } catch (const ParseFailure&) {
          // Clears the span and any half-built element before the node becomes Verbatim.
          ty = Type();
          ty.kind = TypeKind::Verbatim;
          copy_between(in, start, ty.tokens);
          return;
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
        if (peek_word(in, words().mut)) ty.mut_token = in.advance().span;
        // Parsed without `+`: a reference binds tighter, so in `&A + B` the `+ B` is not part of
        // the referenced type.
        parse_type_into(in, false, ty.elem.emplace());
        return;
      }
      case '*': {
        ty.kind = TypeKind::Ptr;
        ty.token = take_punct(in, '*', ty.joint, kJoint0);
        if (peek_word(in, words().mut)) {
          ty.mut_token = in.advance().span;
        } else if (peek_word(in, words().const_)) {
          ty.const_token = in.advance().span;
        } else {
          // Unlike a reference, a raw pointer has no default, so one of the two words is required.
          in.fail("expected `mut` or `const` keyword in raw pointer type");
        }
        parse_type_into(in, false, ty.elem.emplace());
        return;
      }
      case '!':
        ty.kind = TypeKind::Never;
        ty.token = take_punct(in, '!', ty.joint, kJoint0);
        return;
      case '<':
        ty.kind = TypeKind::Path;
        parse_qualified_into(in, false, ty.qpath);
        return;
      case ':':
        // Leaves the switch, and the path parser at the end of the function reads the leading
        // `::`.
        if (peek_colon2(in)) break;
        in.fail("expected type");
      default:
        in.fail("expected type");
    }
  }
  if (t->is_literal()) in.fail("expected type");
  if (t->is_ident()) {
    const Words& w = words();
    const Text text = t->text;
    if (text == w.underscore) {
      ty.kind = TypeKind::Infer;
      ty.token = in.advance().span;
      return;
    }
    if (text == w.fn || text == w.unsafe || text == w.extern_) {
      parse_bare_fn_into(in, nullopt, ty);
      return;
    }
    if (text == w.for_) {
      BoundLifetimes lifetimes;
      parse_bound_lifetimes_into(in, lifetimes);
      // Only what follows `for<...>` tells the two forms apart, so the lifetimes are parsed first
      // and then moved into the node that fits.
      if (peek_word(in, w.fn) || peek_word(in, w.unsafe) || peek_word(in, w.extern_)) {
        parse_bare_fn_into(in, std::move(lifetimes), ty);
        return;
      }
      // `for<'a> Trait<'a> + Send`: a trait object without `dyn`.
      ty.kind = TypeKind::TraitObject;
      TypeParamBound& b = append_default(ty.bounds.items);
      b.trait.lifetimes = std::move(lifetimes);
      parse_path_into(in, false, b.trait.path);
      parse_more_bounds(in, ty, allow_plus);
      return;
    }
    if (text == w.impl) {
      ty.kind = TypeKind::ImplTrait;
      ty.token = in.advance().span;
      parse_bounds_into(in, allow_plus, ty.bounds);
      // `parse_bounds_into` accepts an empty list, so a lone `impl` has to be refused here.
      if (ty.bounds.empty()) in.fail("expected bound");
      return;
    }
    if (text == w.dyn && !(in.peek(1) != nullptr && in.peek(1)->is_punct(':'))) {
      ty.kind = TypeKind::TraitObject;
      ty.has_dyn = true;
      ty.token = in.advance().span;
      parse_bounds_into(in, allow_plus, ty.bounds);
      if (ty.bounds.empty()) in.fail("expected bound");
      return;
    }
    // Reserved words with a form of their own have returned by now. Of the rest only `self`,
    // `Self`, `super` and `crate` may begin a path; words such as `match` are refused.
    if (is_keyword(text) && !is_path_keyword(text)) in.fail("expected type");
  }

  parse_path_into(in, false, ty.qpath.path);
  // A macro call needs a plain path, a `!` that is not part of `!=`, and a group with visible
  // delimiters behind it.
  if (in.peek_punct('!') && !peek_op2(in, '!', '=') && no_path_args(ty.qpath.path) &&
      in.peek(1) != nullptr && in.peek(1)->is_open() && in.peek(1)->delim != Delimiter::None) {
    Macro& mac = ty.mac.emplace();
    // Takes the path out of `ty`, so the macro node is the only one that holds it.
    mac.path = take_path(ty.qpath.path);
    mac.bang = take_punct(in, '!', mac.joint, kJoint0);
    // The reference stays usable after `parse_group` moves the cursor, because it points into the
    // token buffer and not into the stream.
    const Token& open = *in.peek();
    mac.delim = open.delim;
    ParseStream body = in.parse_group(open.delim, &mac.delim_span);
    copy_rest(body, mac.tokens);
    ty.kind = TypeKind::Macro;
    return;
  }
  // A second bound shows that the path read so far was a trait, as in `A + B` without `dyn`. Where
  // `+` is not allowed the path is returned as it is and the `+` stays.
  if (allow_plus && peek_plus(in)) {
    ty.kind = TypeKind::TraitObject;
    TypeParamBound& b = append_default(ty.bounds.items);
    b.trait.path = take_path(ty.qpath.path);
    parse_more_bounds(in, ty, true);
    return;
  }
  ty.kind = TypeKind::Path;
}

// ---------------------------------------------------------------------------
// Expressions

// Thrown for an expression form the Pratt parser does not type; the
// expression is then kept as tokens.
struct Untyped {};

// A higher `prec` binds tighter; `right` marks the assignments, which group from the right.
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
// Above every binary operator, of which the highest has 11, and below the unary ones, which
// `parse_unary` reads first: `-1 as u8` casts `-1`, and `a * b as T` casts only `b`.
constexpr int kCastPrec = 12;

const BinOp* peek_binop(const ParseStream& in) {
  const Token* t = in.peek();
  if (t == nullptr || t->kind != TokenKind::Punct) return nullptr;
  for (const BinOp& op : kBinOps) {
    // `peek_op` wants the characters joint to each other, so `< <` with a space does not match
    // `<<`. It does not look beyond the last one, so `<` also matches at the start of `<<=`; hence
    // the order of the table.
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
  // An empty stream gives an empty list, as for the call `f()`, and a trailing comma is kept as a
  // last separator.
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
        // Untyped is not a ParseFailure, and `parse_expr_into` alone catches it. The expression
        // functions that throw it must therefore be entered through that one.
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
        // The body of a block is not parsed; its tokens are kept as written.
        e.tokens = inner.rest();
        return e;
      }
      case Delimiter::None: {
        ParseStream inner = in.parse_group(Delimiter::None, &e.token);
        Expr x = parse_expr_prec(inner, 0);
        if (!inner.empty()) throw Untyped{};
        // The group stays a node of its own, so that a captured `1 + 2` followed by `* 2` keeps
        // its grouping instead of turning into `1 + 2 * 2`.
        e.kind = ExprKind::Group;
        e.lhs = std::move(x);
        return e;
      }
      case Delimiter::Bracket:
        throw Untyped{};
    }
  }
  // Words such as `if`, `match` or `unsafe` open forms without a node here. `true` and `false` are
  // reserved as well, but were taken as literals above.
  if (t->is_ident() && is_keyword(t->text) && !is_path_keyword(t->text)) throw Untyped{};
  if (t->is_ident() || in.peek_op("::") || t->is_punct('<')) {
    QPath qp = parse_expr_path(in);
    // Macro names carry neither a self type nor generic arguments, so only such a path can be
    // followed by the `!` of a call.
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
  // The link is counted before the test. Starting at depth 4, link 251 gives 255 and passes, and
  // link 252 reaches 256 and fails.
  if (in.depth() + ++links >= kMaxDepth) in.fail("nesting too deep");
}

Expr parse_postfix(ParseStream& in, Expr e) {
  // Each step wraps what was read so far in a new outer node: `a(b)[0].c` becomes the field `c` of
  // an index of a call of `a`. The counter belongs to this one chain.
  std::size_t links = 0;
  for (;;) {
    const Token* t = in.peek();
    if (t == nullptr) return e;
    if (t->is_punct('.') || t->is_open(Delimiter::Parenthesis) || t->is_open(Delimiter::Bracket)) {
      count_chain_link(in, links);
    }
    // Two joint dots are a range, not a field access. The expression ends before them, and
    // `parse_expr_into` then finds tokens left over and keeps the whole as tokens.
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
        // An identifier or a literal may follow the dot, the latter for tuple fields such as
        // `x.0`.
        throw Untyped{};
      }
      Expr f;
      f.kind = ExprKind::Field;
      f.token = take_punct(in, '.', f.joint, kJoint1);
      f.member = in.advance();
      // The old expression has to move into the new node before `e` is overwritten with that node.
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
      // Exactly one expression may stand between the brackets.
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
    // Takes the character from `t`, which still points into the buffer after the cursor has moved
    // on.
    e.op = std::string(1, t->ch);
    e.op_spans.push_back(take_punct(in, t->ch, e.joint, kJoint0));
    // Calls itself, so `!-x` nests from the right, and the innermost operand takes its postfix
    // chain first: `-a.b` is `-(a.b)`. The guard above bounds a long run of signs.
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
    if (peek_word(in, words().as)) {
      // The largest `min_prec` passed is 12, for the right side of `*`, `/` and `%`, and a cast is
      // still accepted there.
      if (kCastPrec < min_prec) break;
      count_chain_link(in, links);
      Expr c;
      c.kind = ExprKind::Cast;
      c.token = in.advance().span;
      // Parsed without `+`, so in `a as T + b` the `+` is left for this loop to read as an
      // addition.
      parse_type_into(in, false, c.ty);
      c.lhs = std::move(lhs);
      lhs = std::move(c);
      continue;
    }
    const BinOp* op = peek_binop(in);
    // An operator that binds more loosely than the caller allows is left at the cursor for the
    // caller's own loop.
    if (op == nullptr || op->prec < min_prec) break;
    count_chain_link(in, links);
    Expr b;
    b.kind = ExprKind::Binary;
    b.op = std::string(op->text);
    for (std::size_t i = 0; i < op->text.size(); ++i) {
      // Each character is a token of its own with its own span. Only the last one's spacing is
      // stored, as the others were joint, and it must be read before `advance`.
      if (i + 1 == op->text.size() && joint_here(in)) b.joint |= kJoint0;
      b.op_spans.push_back(in.advance().span);
    }
    // For `1 - 2 - 3` the right side is read with 11, so the second `-`, at 10, is refused and the
    // result is `(1 - 2) - 3`. For `a = b = c` it is read with 1 again, which gives `a = (b = c)`.
    b.rhs = parse_expr_prec(in, op->right ? op->prec : op->prec + 1);
    b.lhs = std::move(lhs);
    lhs = std::move(b);
  }
  return lhs;
}

// A const generic argument or default: a literal, `-literal`, `{ block }`
// or a path, into `e` (default).
void parse_const_arg_into(ParseStream& in, Expr& e) {
  const Token* t = in.peek();
  if (t == nullptr) in.fail("expected expression");
  const Words& w = words();
  if (t->is_literal() || is_word(*t, w.true_) || is_word(*t, w.false_)) {
    e.kind = ExprKind::Lit;
    e.lit = in.advance();
    return;
  }
  if (t->is_punct('-')) {
    e.kind = ExprKind::Unary;
    e.op = "-";
    e.op_spans.push_back(take_punct(in, '-', e.joint, kJoint0));
    // Only a literal may follow the sign; `-N` has to be written in a block.
    if (!in.peek_literal()) in.fail("expected literal");
    Expr& lit = e.lhs.emplace();
    lit.kind = ExprKind::Lit;
    lit.lit = in.advance();
    return;
  }
  if (t->is_open(Delimiter::Brace)) {
    ParseStream inner = in.parse_group(Delimiter::Brace, &e.token);
    e.kind = ExprKind::Block;
    copy_rest(inner, e.tokens);
    return;
  }
  if (t->is_ident() || peek_colon2(in)) {
    e.kind = ExprKind::Path;
    // Expression style, so arguments inside the path need the turbofish, and a `>` after the path
    // is left to close the list around it.
    parse_path_into(in, true, e.qpath.path);
    return;
  }
  in.fail("expected expression");
}

// An expression up to the `,` or `;` that ends it, into `e` (default); see
// `parse_expr`.
void parse_expr_into(ParseStream& in, Expr& e) {
  std::size_t start = in.pos();
  std::size_t depth = in.depth();
  // A lone literal (an attribute's value, a discriminant, an array length)
  // as the Pratt parser would read it, three levels down.
  const Token* t = in.peek();
  // The long way takes three guards, in `parse_expr_prec`, `parse_unary` and `parse_primary`, the
  // last of which passes only if the depth plus 2 is under the limit. Testing the same here keeps
  // both ways in agreement.
  if (t != nullptr && depth + 2 < kMaxDepth &&
      (t->is_literal() || is_word(*t, words().true_) || is_word(*t, words().false_))) {
    // The literal must be the whole expression: `1 + 2` has another token behind the `1` and takes
    // the long way.
    const Token* next = in.peek(1);
    if (next == nullptr || next->is_punct(',') || next->is_punct(';')) {
      e.kind = ExprKind::Lit;
      e.lit = in.advance();
      return;
    }
  }
  bool assigned = false;
  try {
    e = parse_expr_prec(in, 0);
    // Remembers that `e` was written, so that it is reset below only if there is something to
    // reset; after a throw it is still default.
    assigned = true;
    // Typed only if the parser came to the end or to a separator. Otherwise tokens are left over
    // and the expression is kept as written, like one that failed, including one that was nested
    // too deeply.
    if (in.empty() || in.peek_punct(',') || in.peek_punct(';')) return;
  } catch (const Untyped&) {
  } catch (const ParseFailure&) {
  }
  // Keep the expression as written, up to the `,` or `;` that ends it.
  in.set_depth(depth);
  // The failed attempt may have stopped anywhere, so the scan starts over. It moves by whole
  // trees, and a comma or semicolon inside a group does not end it.
  in.set_pos(start);
  while (!in.empty() && !in.peek_punct(',') && !in.peek_punct(';')) in.advance();
  // Nothing stood before the separator or the end, so there are no tokens to keep and this has to
  // be an error.
  if (in.pos() == start) in.fail("expected expression");
  if (assigned) e = Expr();
  e.kind = ExprKind::Verbatim;
  copy_between(in, start, e.tokens);
}

// ---------------------------------------------------------------------------
// Generics, fields, items

void parse_generic_param_into(ParseStream& in, GenericParam& p) {
  // Attributes come before the token that tells the kind of parameter, so they are read into a
  // local and moved to the right node afterwards.
  Vec<Attribute> attrs;
  parse_outer_attributes_into(in, attrs);
  if (in.peek_lifetime()) {
    p.kind = GenericParamKind::Lifetime;
    p.lifetime.attrs = std::move(attrs);
    parse_lifetime_param_rest(in, p.lifetime);
    return;
  }
  if (peek_word(in, words().const_)) {
    p.kind = GenericParamKind::Const;
    ConstParam& c = p.konst;
    c.attrs = std::move(attrs);
    c.const_token = in.advance().span;
    read_name(in, c.ident);
    if (!peek_colon(in)) in.fail("expected `:`");
    c.colon = take_punct(in, ':', c.joint, kJoint0);
    parse_type_into(in, true, c.ty);
    if (peek_eq(in)) {
      c.eq = take_punct(in, '=', c.joint, kJoint1);
      // Uses the narrow form for constants, so that in `const N: usize = 3>` the `>` closes the
      // list instead of being read as a comparison.
      parse_const_arg_into(in, c.default_value.emplace());
    }
    return;
  }
  p.kind = GenericParamKind::Type;
  TypeParam& tp = p.type;
  tp.attrs = std::move(attrs);
  read_name(in, tp.ident);
  if (peek_colon(in)) {
    tp.colon = take_punct(in, ':', tp.joint, kJoint0);
    // The bounds may be empty and stop before a `=`, so `T: A = B` still gets its default type
    // below.
    parse_bounds_into(in, true, tp.bounds);
  }
  if (peek_eq(in)) {
    tp.eq = take_punct(in, '=', tp.joint, kJoint1);
    parse_type_into(in, true, tp.default_type.emplace());
  }
}

void parse_generics_into(ParseStream& in, Generics& g) {
  // No `<` means no generics: `g` stays default and nothing is consumed.
  if (!in.peek_punct('<')) return;
  g.lt = take_punct(in, '<', g.joint, kJoint0);
  while (!in.peek_punct('>')) {
    parse_generic_param_into(in, append_default(g.params.items));
    // Accepts a list without a trailing comma; the loop condition handles `<>` and one that has
    // it.
    if (in.peek_punct('>')) break;
    if (!in.peek_punct(',')) in.fail("expected `,`");
    take_sep(in, ',', g.params);
  }
  g.gt = take_punct(in, '>', g.joint, kJoint1);
}

void parse_where_predicate_into(ParseStream& in, WherePredicate& p) {
  DepthGuard guard(in);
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
    return;
  }
  p.kind = WherePredicateKind::Type;
  if (peek_word(in, words().for_)) parse_bound_lifetimes_into(in, p.lifetimes.emplace());
  // Parsed without `+`, as the `+` signs of a predicate belong to the bounds after the colon. The
  // bounds may be empty, so `T:` is a complete predicate.
  parse_type_into(in, false, p.bounded_ty);
  if (!peek_colon(in)) in.fail("expected `:`");
  p.colon = take_punct(in, ':', p.joint, kJoint0);
  parse_bounds_into(in, true, p.bounds);
}

void parse_where_clause_into(ParseStream& in, WhereClause& w) {
  w.where_token = in.expect_keyword("where");
  // Stops at whatever can follow a clause: the body, a `;`, a `=` or the end. A `where` with no
  // predicates is therefore accepted, and so is a trailing comma.
  while (!in.empty() && !in.peek_group(Delimiter::Brace) && !in.peek_punct(';') &&
         !peek_eq(in)) {
    parse_where_predicate_into(in, append_default(w.predicates.items));
    if (!in.peek_punct(',')) break;
    take_sep(in, ',', w.predicates);
  }
}

void parse_field_into(ParseStream& in, bool named, Field& f) {
  parse_outer_attributes_into(in, f.attrs);
  parse_visibility_into(in, f.vis);
  // A tuple field has neither name nor colon, so both stay empty. Attributes and visibility come
  // first in either form.
  if (named) {
    read_name(in, f.ident.emplace());
    if (!peek_colon(in)) in.fail("expected `:`");
    f.colon = take_punct(in, ':', f.joint, kJoint0);
  }
  parse_type_into(in, true, f.ty);
}

// The fields in the group at the cursor, into `fields` (default); the list
// is reserved first, so every field is parsed where it stays.
void parse_fields_into(ParseStream& in, Delimiter d, Fields& fields) {
  // The delimiter decides two things: the kind recorded here and whether `parse_field_into`
  // expects names.
  fields.kind = d == Delimiter::Brace ? FieldsKind::Named : FieldsKind::Unnamed;
  ParseStream inner = in.parse_group(d, &fields.delim);
  reserve_entries(inner, fields.fields);
  while (!inner.empty()) {
    parse_field_into(inner, d == Delimiter::Brace, append_default(fields.fields.items));
    // Ends the list after a field without a comma; `{}` and a trailing comma end it through the
    // loop condition.
    if (inner.empty()) break;
    if (!inner.peek_punct(',')) inner.fail("expected `,`");
    take_sep(inner, ',', fields.fields);
  }
}

// The discriminant after `=`: any expression up to the variant's `,`.
void parse_variant_into(ParseStream& in, Variant& v) {
  parse_outer_attributes_into(in, v.attrs);
  read_name(in, v.ident);
  if (in.peek_group(Delimiter::Brace)) {
    parse_fields_into(in, Delimiter::Brace, v.fields);
  } else if (in.peek_group(Delimiter::Parenthesis)) {
    parse_fields_into(in, Delimiter::Parenthesis, v.fields);
  }
  // Tested after the fields, so a variant may have both fields and a discriminant.
  // `parse_expr_into` stops before the comma, which the enum's loop then takes.
  if (peek_eq(in)) {
    v.eq = take_punct(in, '=', v.joint, kJoint0);
    parse_expr_into(in, v.discriminant.emplace());
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// ParseStream

ParseStream::ParseStream(const TokenStream& tokens, std::size_t begin, std::size_t end,
                         SpanId end_span)
    : tokens_(&tokens), pos_(begin), end_(end), end_span_(end_span) {}

// Covers the whole buffer. The stream keeps only a pointer to it, so `tokens` must outlive the
// stream, its copies, its inner streams and any token reference taken from them.
ParseStream::ParseStream(const TokenStream& tokens, SpanId end_span)
    : ParseStream(tokens, 0, tokens.size(), end_span) {}

// Counts trees, not tokens: at `(a b) c`, `peek(1)` is `c`. The result is null once the stream's
// end is reached, even when the buffer goes on behind it.
const Token* ParseStream::peek(std::size_t n) const noexcept {
  std::size_t p = pos_;
  while (n > 0 && p < end_) {
    p = tokens_->next_tree(p);
    --n;
  }
  return p < end_ ? tokens_->tokens.data() + p : nullptr;
}

bool ParseStream::peek_ident(std::string_view text) const noexcept {
  // The bound comes first: in an inner stream `end_` is the index of the closing token, which must
  // not be read as content.
  return pos_ < end_ && tokens_->tokens.data()[pos_].is_ident(text);
}

bool ParseStream::peek_punct(char c) const noexcept {
  return pos_ < end_ && tokens_->tokens.data()[pos_].is_punct(c);
}

bool ParseStream::peek_ident() const noexcept {
  return pos_ < end_ && tokens_->tokens.data()[pos_].is_ident();
}

bool ParseStream::peek_group(Delimiter d) const noexcept {
  return pos_ < end_ && tokens_->tokens.data()[pos_].is_open(d);
}

const Token& ParseStream::advance() {
  if (pos_ >= end_) fail_at_end();
  // For a group this returns its open token while the cursor moves past the closing one. The
  // reference points into the buffer, so it survives further moves.
  const Token& t = tokens_->tokens.data()[pos_];
  pos_ = tokens_->next_tree(pos_);
  return t;
}

bool ParseStream::peek_op(std::string_view op) const noexcept {
  const char* o = op.data();
  const std::size_t n = op.size();
  const Token* t = tokens_->tokens.data();
  std::size_t p = pos_;
  for (std::size_t i = 0; i < n; ++i, ++p) {
    // Compares neighbouring tokens, each character against one punct, and stops at the end of the
    // group.
    if (p >= end_ || !t[p].is_punct(o[i])) return false;
    // Joins are required between the characters only. What follows the last one is not looked at,
    // so `=` also matches at the start of `==`.
    if (i + 1 < n && !t[p].joint) return false;
  }
  return true;
}

bool ParseStream::peek_lifetime() const noexcept {
  const Token* t = peek();
  // A lifetime is two tokens, an apostrophe punct joint to an identifier; both are needed before
  // `parse_lifetime` may consume them.
  if (t == nullptr || !t->is_punct('\'') || !t->joint) return false;
  const Token* n = peek(1);
  return n != nullptr && n->is_ident();
}

bool ParseStream::peek_literal() const noexcept {
  const Token* t = peek();
  return t != nullptr && t->is_literal();
}

void ParseStream::fail_at_end() const {
  // There is no token to point at, so the error carries the end span: that of the open token for a
  // group, or the one given for the whole input.
  throw ParseFailure{Error(end_span_, end_span_, "unexpected end of input")};
}

SpanId ParseStream::expect_punct(char c) {
  if (!peek_punct(c)) fail(std::string("expected `") + c + "`");
  return advance().span;
}

Spans2 ParseStream::expect_op2(std::string_view op) {
  // The size test keeps the two reads below in step with the operator; nothing is consumed when it
  // does not match.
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
  return Ident{t.text.str(), t.span, t.text};
}

Lifetime ParseStream::parse_lifetime() {
  if (!peek_lifetime()) fail("expected lifetime");
  Lifetime l;
  l.apostrophe = advance().span;
  const Token& t = advance();
  l.ident = Ident{t.text.str(), t.span, t.text};
  return l;
}

ParseStream ParseStream::parse_group(Delimiter d, SpanId* span) {
  if (!peek_group(d)) fail("expected " + delim_open_text(d));
  const Token& open = (*tokens_)[pos_];
  // Leaves out both delimiters. With the open token at 5 and a `skip` of 3, the inner stream
  // covers 6 and 7, and the closing token is at 8.
  ParseStream inner(*tokens_, pos_ + 1, pos_ + open.skip, open.span);
  // The inner stream goes on counting from the outer depth, so nesting through groups meets the
  // same limit. It has its own counter, and lowering it does not touch the outer one.
  inner.depth_ = depth_;
  if (span != nullptr) *span = open.span;
  // The outer cursor moves on at once, before the content is parsed. A caller that wants the group
  // back has to save the position beforehand.
  pos_ = tokens_->next_tree(pos_);
  return inner;
}

TokenStream ParseStream::rest() const noexcept {
  TokenStream out;
  // Copies what lies ahead without moving the cursor.
  out.tokens.assign(tokens_->tokens.begin() + static_cast<std::ptrdiff_t>(pos_),
                    tokens_->tokens.begin() + static_cast<std::ptrdiff_t>(end_));
  return out;
}

Error ParseStream::error(std::string_view message) const {
  // With no token left the message is put behind a prefix, as in "unexpected end of input,
  // expected `,`", and the error is placed at the end span.
  if (empty()) {
    std::string text = "unexpected end of input, ";
    text += message;
    return Error(end_span_, end_span_, std::move(text));
  }
  SpanId s = (*tokens_)[pos_].span;
  return Error(s, s, std::string(message));
}

void ParseStream::fail(std::string_view message) const { throw ParseFailure{error(message)}; }

void ParseStream::expect_end() const {
  if (!empty()) fail("unexpected token");
}

// ---------------------------------------------------------------------------
// Small node operations

bool Path::is_ident(std::string_view name) const {
  // True only for the bare name: `::name`, `name<T>` and `a::name` are all refused.
  return !leading_colon && segments.size() == 1 &&
         segments[0].args_kind == PathArgsKind::None && segments[0].ident.text == name;
}

void Path::push(PathSegment seg) {
  if (!segments.empty()) {
    // Adds a spacing entry only while both lists are equally long. If the spacing list is already
    // shorter, a new entry would land at the index of an earlier separator.
    if (seps_joint.size() == seps.size()) seps_joint.push_back(false);
    seps.push_back({kCallSite, kCallSite});
  }
  segments.push_back(std::move(seg));
}

WhereClause& Generics::make_where_clause() {
  // Creates the clause on first use and returns the existing one afterwards, so predicates already
  // there are kept.
  if (!where_clause) where_clause.emplace();
  return *where_clause;
}

// ---------------------------------------------------------------------------
// Stream-level parsers: in-place forms, then the by-value ones.

namespace {

void parse_attribute_into(ParseStream& in, Attribute& a) {
  if (!in.peek_punct('#')) in.fail("expected `#`");
  a.pound = take_punct(in, '#', a.joint, kJoint0);
  if (in.peek_punct('!')) {
    a.style = AttrStyle::Inner;
    a.bang = take_punct(in, '!', a.joint, kJoint1);
  }
  // Puts `in` behind the whole attribute, so whatever goes wrong inside the brackets does not
  // disturb the tokens after it.
  ParseStream body = in.parse_group(Delimiter::Bracket, &a.bracket);
  std::size_t start = body.pos();
  bool value_read = false;
  try {
    // Reads a path without arguments, so that in `derive(Debug)` the parentheses remain and can be
    // recognised as the list.
    parse_mod_path_into(body, a.path);
    if (body.empty()) {
      a.meta = MetaKind::Path;
      return;
    }
    const Token& t = *body.peek();
    // A list must be the last tree in the brackets. `unsafe(...)` is excluded because it wraps
    // another attribute and is no list of its own; it is kept as tokens.
    if (t.is_open() && t.delim != Delimiter::None && !a.path.is_ident("unsafe") &&
        body.stream().next_tree(body.pos()) == body.end()) {
      a.meta = MetaKind::List;
      a.list_delim = t.delim;
      ParseStream args = body.parse_group(t.delim, &a.list_span);
      copy_rest(args, a.args);
      return;
    }
    if (peek_eq(body)) {
      // Kept apart until the value is known to fill the brackets, so a failed attempt leaves no
      // spacing flag on the attribute.
      JointBits bits = 0;
      SpanId eq = take_punct(body, '=', bits, kJoint2);
      // Set before the call, because a value may be stored although tokens remain behind it; the
      // fallback then knows to reset it.
      value_read = true;
      parse_expr_into(body, a.value);
      if (body.empty()) {
        a.meta = MetaKind::NameValue;
        a.eq = eq;
        a.joint |= bits;
        return;
      }
    }
  } catch (const ParseFailure&) {
    // Not a form the derives inspect.
  }
  // Verbatim meta: everything inside the brackets.
  a.meta = MetaKind::Verbatim;
  // Clears what the attempts above have written, so a verbatim attribute carries its tokens and no
  // half-read path.
  a.path = Path();
  if (value_read) a.value = Expr();
  a.joint &= ~kJoint2;
  body.set_pos(body.end());
  copy_between(body, start, a.tokens);
}

// The outer attributes at the cursor, appended to `attrs` (empty), each
// parsed in its place.
void parse_outer_attributes_into(ParseStream& in, Vec<Attribute>& attrs) {
  // Counted first: most fields have none, and a doc comment is one
  // attribute per line.
  const TokenStream& ts = in.stream();
  const Token* t = ts.tokens.data();
  const std::size_t end = in.end();
  std::size_t n = 0;
  // Looks for `#` directly followed by `[`, so an inner attribute `#![...]` ends the count.
  // `next_tree(p + 1)` jumps over the bracket group to the next candidate.
  for (std::size_t p = in.pos(); p + 1 < end && t[p].is_punct('#') &&
                                 t[p + 1].is_open(Delimiter::Bracket);
       p = ts.next_tree(p + 1)) {
    ++n;
  }
  if (n == 0) return;
  attrs.reserve(n);
  // Parses just as many as were counted, so the reserved list does not grow and no element moves.
  for (std::size_t i = 0; i < n; ++i) parse_attribute_into(in, append_default(attrs));
}

void parse_visibility_into(ParseStream& in, Visibility& v) {
  std::size_t start = in.pos();
  const Words& w = words();
  if (peek_word(in, w.pub)) {
    in.advance();
    v.kind = VisibilityKind::Public;
    const Token* g = in.peek();
    if (g != nullptr && g->is_open(Delimiter::Parenthesis)) {
      // `pub(crate)`, `pub(self)`, `pub(super)`, `pub(in path)`; any other
      // parentheses after `pub` belong to a tuple field's type.
      std::size_t open = in.pos();
      // Moves past the parentheses on trial. In `pub (u8, u16)` the first word is none of those
      // looked for, so the cursor goes back and the group is read as the field's type.
      ParseStream inner = in.parse_group(Delimiter::Parenthesis);
      const Token* first = inner.peek();
      bool restricted = false;
      if (first != nullptr && is_word(*first, w.in)) {
        inner.advance();
        Path path;
        parse_mod_path_into(inner, path);
        // After `in` there is no way back: a type cannot start with that word, so a bad path or
        // leftover tokens are an error.
        inner.expect_end();
        restricted = true;
      } else if (first != nullptr && (is_word(*first, w.crate) || is_word(*first, w.self) ||
                                      is_word(*first, w.super))) {
        inner.advance();
        // The word has to stand alone: `pub (crate::A)` has more tokens behind `crate`, so it is a
        // public field whose type is in parentheses.
        restricted = inner.empty();
      }
      if (restricted) {
        v.kind = VisibilityKind::Restricted;
      } else {
        in.set_pos(open);
      }
    }
  } else if (peek_word(in, w.crate)) {
    const Token* next = in.peek(1);
    // A `crate` followed by `::` starts a path and is left for the type parser; alone it counts as
    // a visibility.
    if (next == nullptr || !(next->is_punct(':') && next->joint)) {
      in.advance();
      v.kind = VisibilityKind::Restricted;
    }
  }
  // Whatever was consumed is kept, for instance `pub(crate)`; without a visibility the cursor has
  // not moved and the tokens stay empty.
  copy_between(in, start, v.tokens);
}

void parse_mod_path_into(ParseStream& in, Path& path) {
  if (peek_colon2(in)) path.leading_colon = take_op2(in, "::", path.joint, kJoint0);
  for (;;) {
    // Accepts any word, keywords such as `crate` and `self` included, and never reads arguments,
    // which stay at the cursor.
    read_ident(in, append_default(path.segments).ident);
    if (!peek_path_sep(in)) break;
    path.seps_joint.push_back(in.peek(1)->joint);
    path.seps.push_back(in.expect_op2("::"));
  }
}

void parse_type_qpath_into(ParseStream& in, bool expr_style, QPath& q) {
  // A leading `<` can only open a self type, since a plain path starts with a name or `::`.
  if (in.peek_punct('<')) {
    parse_qualified_into(in, expr_style, q);
  } else {
    parse_path_into(in, expr_style, q.path);
  }
}

void parse_derive_input_into(ParseStream& in, DeriveInput& d) {
  parse_outer_attributes_into(in, d.attrs);
  parse_visibility_into(in, d.vis);
  const Words& w = words();
  if (peek_word(in, w.struct_)) {
    d.kind = DataKind::Struct;
  } else if (peek_word(in, w.enum_)) {
    d.kind = DataKind::Enum;
  } else if (peek_word(in, w.union_) && in.peek(1) != nullptr && in.peek(1)->is_ident()) {
    // Needs an identifier behind it because `union` is not reserved; the name of the item is what
    // confirms it.
    d.kind = DataKind::Union;
  } else {
    in.fail("expected one of: `struct`, `enum`, `union`");
  }
  // The three tests above only look; the keyword is consumed here, once, for all of them.
  d.keyword = in.advance().span;
  read_name(in, d.ident);
  parse_generics_into(in, d.generics);
  switch (d.kind) {
    case DataKind::Struct:
      if (peek_word(in, w.where)) parse_where_clause_into(in, d.generics.where_clause.emplace());
      if (in.peek_group(Delimiter::Brace)) {
        parse_fields_into(in, Delimiter::Brace, d.fields);
      } else if (in.peek_group(Delimiter::Parenthesis) && !d.generics.where_clause) {
        parse_fields_into(in, Delimiter::Parenthesis, d.fields);
        if (peek_word(in, w.where)) {
          parse_where_clause_into(in, d.generics.where_clause.emplace());
          // Records where the clause stood, since the clause itself is stored in the same place in
          // both cases.
          d.where_after_fields = true;
        }
        // A tuple or unit struct ends with a `;`, while one with braces has none.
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
      if (peek_word(in, w.where)) parse_where_clause_into(in, d.generics.where_clause.emplace());
      // Fails by itself if no brace follows, so no separate test is needed. `{}` gives an enum
      // without variants.
      ParseStream body = in.parse_group(Delimiter::Brace, &d.brace);
      reserve_entries(body, d.variants);
      while (!body.empty()) {
        parse_variant_into(body, append_default(d.variants.items));
        if (body.empty()) break;
        if (!body.peek_punct(',')) body.fail("expected `,`");
        take_sep(body, ',', d.variants);
      }
      break;
    }
    case DataKind::Union:
      if (peek_word(in, w.where)) parse_where_clause_into(in, d.generics.where_clause.emplace());
      // A union has only the braces form, and `parse_fields_into` reports any other token.
      parse_fields_into(in, Delimiter::Brace, d.fields);
      break;
  }
}

}  // namespace

Attribute parse_attribute(ParseStream& in) {
  Attribute a;
  parse_attribute_into(in, a);
  return a;
}

Vec<Attribute> parse_outer_attributes(ParseStream& in) {
  Vec<Attribute> attrs;
  parse_outer_attributes_into(in, attrs);
  return attrs;
}

Visibility parse_visibility(ParseStream& in) {
  Visibility v;
  parse_visibility_into(in, v);
  return v;
}

Type parse_type(ParseStream& in) {
  Type ty;
  // Allows `+`, so `A + B` is read as one trait object; a caller that must stop before a `+`
  // cannot use this function.
  parse_type_into(in, true, ty);
  return ty;
}

Path parse_path(ParseStream& in) {
  Path path;
  // Type style: `a<T>` carries its arguments here, while `parse_expr_path` needs `a::<T>`.
  parse_path_into(in, false, path);
  return path;
}

Path parse_mod_path(ParseStream& in) {
  Path path;
  parse_mod_path_into(in, path);
  return path;
}

QPath parse_type_qpath(ParseStream& in) {
  QPath q;
  parse_type_qpath_into(in, false, q);
  return q;
}

QPath parse_expr_path(ParseStream& in) {
  QPath q;
  parse_type_qpath_into(in, true, q);
  return q;
}

Expr parse_expr(ParseStream& in) {
  Expr e;
  parse_expr_into(in, e);
  return e;
}

Generics parse_generics(ParseStream& in) {
  Generics g;
  parse_generics_into(in, g);
  return g;
}

WherePredicate parse_where_predicate(ParseStream& in) {
  WherePredicate p;
  parse_where_predicate_into(in, p);
  return p;
}

WhereClause parse_where_clause(ParseStream& in) {
  WhereClause w;
  parse_where_clause_into(in, w);
  return w;
}

DeriveInput parse_derive_input(ParseStream& in) {
  DeriveInput d;
  parse_derive_input_into(in, d);
  return d;
}

// ---------------------------------------------------------------------------
// Whole-input parsers

namespace {

// Parses the node in its place in the result (`parse(in, node)`), which is
// then returned without a move.
template <class T, class F>
Opt<T> parse_all(const TokenStream& tokens, SpanId end_span, Error* error, F parse) {
  // Runs a parser over the whole buffer and demands that nothing is left. Callers get either a
  // complete node or an empty result, with the reason in `error` if they passed one; on success
  // `error` is not written.
  ParseStream in(tokens, end_span);
  Opt<T> out;
  try {
    parse(in, out.emplace());
    in.expect_end();
  } catch (ParseFailure& f) {
    if (error != nullptr) *error = std::move(f.error);
    // The node was created before parsing began, so after a failure it is half filled and must be
    // dropped.
    out.reset();
  }
  return out;
}

}  // namespace

Opt<DeriveInput> parse_derive_input(const TokenStream& tokens, Error* error) {
  // The end span is the call site, so an item that breaks off is reported there.
  return parse_all<DeriveInput>(tokens, kCallSite, error, parse_derive_input_into);
}

Opt<Path> parse_path_all(const TokenStream& tokens, SpanId end_span, Error* error) {
  return parse_all<Path>(tokens, end_span, error,
                         [](ParseStream& in, Path& p) { parse_path_into(in, false, p); });
}

Opt<QPath> parse_expr_path_all(const TokenStream& tokens, SpanId end_span, Error* error) {
  return parse_all<QPath>(tokens, end_span, error,
                          [](ParseStream& in, QPath& q) { parse_type_qpath_into(in, true, q); });
}

Opt<Type> parse_type_all(const TokenStream& tokens, SpanId end_span, Error* error) {
  return parse_all<Type>(tokens, end_span, error,
                         [](ParseStream& in, Type& ty) { parse_type_into(in, true, ty); });
}

Opt<Expr> parse_expr_all(const TokenStream& tokens, SpanId end_span, Error* error) {
  return parse_all<Expr>(tokens, end_span, error, parse_expr_into);
}

namespace {

BRELK_INLINE bool word_start(char c) {
  // ASCII only; a path with other letters is refused by `parse_plain_path`.
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
BRELK_INLINE bool word_continue(char c) { return word_start(c) || (c >= '0' && c <= '9'); }

}  // namespace

bool parse_plain_path(std::string_view text, SpanId span, Path& out) {
  // Builds the path straight from characters, without tokens, giving every part the same `span`.
  // On false, `out` may already hold some segments, so the caller must throw it away.
  const char* p = text.data();
  const std::size_t n = text.size();
  std::size_t i = 0;
  // The lexer makes the first `:` of a `::` joint and the second alone
  // (an identifier follows): the parser keeps that spacing as 0 bits.
  if (n >= 2 && p[0] == ':' && p[1] == ':') {
    out.leading_colon = Spans2{{span, span}};
    i = 2;
  }
  for (;;) {
    const std::size_t start = i;
    // Refuses an empty text, a leading digit and a path that ends in `::`, since each of these
    // lacks the first letter of a segment.
    if (i >= n || !word_start(p[i])) return false;
    while (i < n && word_continue(p[i])) ++i;
    Ident& ident = append_default(out.segments).ident;
    ident.text.assign(p + start, i - start);
    ident.span = span;
    if (i == n) return true;
    // The length is tested before the second colon is read. Generic arguments, spaces and a single
    // `:` all end here with false.
    if (i + 1 >= n || p[i] != ':' || p[i + 1] != ':') return false;
    out.seps.push_back(Spans2{{span, span}});
    out.seps_joint.push_back(false);
    // Steps over both colons: for `a::b` the index goes 0, 1, 3, and the next segment starts at
    // `b`.
    i += 2;
  }
}

Opt<Punctuated<WherePredicate>> parse_where_predicates_all(const TokenStream& tokens,
                                                           SpanId end_span, Error* error) {
  return parse_all<Punctuated<WherePredicate>>(
      tokens, end_span, error, [](ParseStream& in, Punctuated<WherePredicate>& list) {
        // An empty input gives an empty list, and a trailing comma is accepted; a missing comma
        // between two predicates is an error.
        while (!in.empty()) {
          parse_where_predicate_into(in, append_default(list.items));
          if (in.empty()) break;
          if (!in.peek_punct(',')) in.fail("expected `,`");
          take_sep(in, ',', list);
        }
      });
}

}  // namespace brelk::syntax
