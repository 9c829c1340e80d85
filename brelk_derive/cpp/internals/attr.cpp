// Attribute readers, type predicates and lifetime collection shared by the
// container, variant and field parsers.
#include "internals/attr.h"


#include "internals/respan.h"
#include "syntax/print.h"
#include "syntax/lexer.h"

namespace brelk::internals::attr {

using syntax::Error;
using syntax::LitStr;
using syntax::ParseFailure;
using syntax::ParseNestedMeta;
using syntax::ParseStream;
using syntax::TokenStream;

// Adds one problem at the tokens of the repeated attribute and returns normally, so the caller
// goes on reading.
void report_duplicate(const Ctxt& cx, const TokenStream& origin, Symbol name) {
  std::string message = "duplicate brelk attribute `";
  message += name.text();
  message += '`';
  cx.error_spanned_by(origin, message);
}

namespace {

// Wraps the literal's token in a stream of its own, because `error_spanned_by` takes tokens rather
// than a literal.
TokenStream lit_tokens(const LitStr& lit) {
  TokenStream out;
  out.push(lit.token);
  return out;
}

// Reports a problem with what a string contains. The literal's span serves as both start and end,
// since the tokens lexed from its contents have no positions of their own.
void error_at_lit(const Ctxt& cx, const LitStr& lit, const std::string& message) {
  cx.error_at(lit.span(), lit.span(), message);
}

// The literal's contents as tokens that all carry the literal's span.
Opt<TokenStream> lex_contents(const LitStr& lit, Error* error) {
  return syntax::lex_str(lit.value, lit.span(), error);
}
}  // namespace

// Strips the raw prefix, so `r#type` gives `type`, and keeps the span so that messages still point
// at the identifier as written.
syntax::Ident unraw(const syntax::Ident& ident) {
  std::string_view text = ident.text;
  while (text.substr(0, 2) == "r#") text.remove_prefix(2);
  return syntax::Ident{std::string(text), ident.span};
}

// Does the same stripping as `unraw` but builds a `Name`. It moves a pointer over the identifier's
// own text and copies only what remains, so one string is made.
Name unraw_name(const syntax::Ident& ident) {
  const char* p = ident.text.data();
  std::size_t n = ident.text.size();
  // The length is tested first, so `p[1]` is not read when fewer than two characters are left.
  while (n >= 2 && p[0] == 'r' && p[1] == '#') {
    p += 2;
    n -= 2;
  }
  return Name{std::string(p, n), ident.span};
}

// For the plain form `name = "..."`, where the attribute and the key shown in the message are the
// same word.
Opt<LitStr> get_lit_str(const Ctxt& cx, Symbol attr_name, ParseNestedMeta& meta) {
  return get_lit_str2(cx, attr_name, attr_name, meta);
}

// `attr_name` is the attribute to blame and `meta_item_name` the key to show, which differ inside
// parentheses: `bound(serialize = 1)` is told that `bound` must be a string, written `serialize =
// "..."`. An empty result means that the problem is already recorded, so callers return without a
// second message.
Opt<LitStr> get_lit_str2(const Ctxt& cx, Symbol attr_name, Symbol meta_item_name,
                                   ParseNestedMeta& meta) {
  ParseStream& in = meta.value();
  // The common case, a lone string literal (what `parse_expr` would read as
  // a literal expression, without building one).
  if (const syntax::Token* t = in.peek(); t != nullptr && t->is_literal() && in.depth() == 0) {
    const syntax::Token* next = in.peek(1);
    // The literal is the whole value only if the input, the entry or the statement ends right
    // after it. With anything else behind it, as in `"a" + b`, nothing has been consumed yet and
    // the general expression parser below starts from the same token.
    if (next == nullptr || next->is_punct(',') || next->is_punct(';')) {
      if (auto lit = syntax::lit_str_of(*t)) {
        in.advance();
        // A suffix is recorded as a problem, but the literal is still returned, so its contents
        // are checked in the same run.
        if (!lit->suffix.empty()) {
          cx.error_spanned_by(lit_tokens(*lit),
                              "unexpected suffix `" + lit->suffix + "` on string literal");
        }
        return lit;
      }
    }
  }
  syntax::Expr expr = syntax::parse_expr(in);
  // A value substituted by a declarative macro (`rename = $e` with
  // `$e:expr`) arrives in invisible groups, which the attribute loop keeps:
  // it is one expression, and a wrong one is reported at its own tokens
  // (where the macro was invoked), not at the group (the `$e` in the
  // macro's body), also when it is kept as tokens (a closure).
  const syntax::Expr* value = &expr;
  while (value->kind == syntax::ExprKind::Group && value->lhs) value = value->lhs.get();
  if (value->kind == syntax::ExprKind::Lit) {
    if (auto lit = syntax::lit_str_of(value->lit)) {
      if (!lit->suffix.empty()) {
        cx.error_spanned_by(lit_tokens(*lit),
                            "unexpected suffix `" + lit->suffix + "` on string literal");
      }
      return lit;
    }
  }
  TokenStream written = syntax::tokens_of(*value);
  // Peels invisible groups only while one group spans the entire stream. Without the `next_tree`
  // test, two groups side by side would lose their first and last tokens. The slice drops one
  // delimiter at each end.
  while (written.size() > 2 && written[0].is_open(syntax::Delimiter::None) &&
         written.next_tree(0) == written.size()) {
    written = written.slice(1, written.size() - 1);
  }
  cx.error_spanned_by(written, "expected brelk " + attr_name.str() +
                                                   " attribute to be a string: `" +
                                                   meta_item_name.str() + " = \"...\"`");
  return nullopt;
}

Opt<syntax::Path> parse_lit_into_path(const Ctxt& cx, Symbol attr_name,
                                                ParseNestedMeta& meta) {
  auto lit = get_lit_str(cx, attr_name, meta);
  if (!lit) return nullopt;
  Opt<syntax::Path> path;
  // Simple paths are read straight from the string, without lexing. The parser writes into the
  // emplaced path, so the result is already in place when it succeeds.
  if (syntax::parse_plain_path(lit->value, lit->span(), path.emplace())) return path;
  // A failed attempt leaves the optional engaged; without this reset the `!path` test below would
  // miss the failure when lexing fails too.
  path.reset();
  Error error;
  if (auto tokens = lex_contents(*lit, &error)) path = syntax::parse_path_all(*tokens, lit->span(), &error);
  // Lexing and parsing failures end in this one message, which quotes the whole literal instead of
  // the detail held in `error`.
  if (!path) error_at_lit(cx, *lit, "failed to parse path: " + syntax::debug_str(lit->value));
  return path;
}

// Works like `parse_lit_into_path`, but the result can also hold a qualified path such as `<T as
// Trait>::f`.
Opt<syntax::QPath> parse_lit_into_expr_path(const Ctxt& cx, Symbol attr_name,
                                                      ParseNestedMeta& meta) {
  auto lit = get_lit_str(cx, attr_name, meta);
  if (!lit) return nullopt;
  Opt<syntax::QPath> path;
  // The shortcut fills only the inner `path` and leaves the qualifier as constructed. A value that
  // starts with `<` needs the full parser.
  if (syntax::parse_plain_path(lit->value, lit->span(), path.emplace().path)) return path;
  path.reset();
  Error error;
  if (auto tokens = lex_contents(*lit, &error))
    path = syntax::parse_expr_path_all(*tokens, lit->span(), &error);
  if (!path) error_at_lit(cx, *lit, "failed to parse path: " + syntax::debug_str(lit->value));
  return path;
}

// Lexes the string and parses all of it as one type. The message repeats the attribute's name as
// well as the value, since several attributes take a type.
Opt<syntax::Type> parse_lit_into_ty(const Ctxt& cx, Symbol attr_name,
                                              ParseNestedMeta& meta) {
  auto lit = get_lit_str(cx, attr_name, meta);
  if (!lit) return nullopt;
  Error error;
  Opt<syntax::Type> ty;
  if (auto tokens = lex_contents(*lit, &error)) ty = syntax::parse_type_all(*tokens, lit->span(), &error);
  if (!ty) {
    error_at_lit(cx, *lit,
                 "failed to parse type: " + attr_name.str() + " = " + syntax::debug_str(lit->value));
  }
  return ty;
}

// An empty list stands for a missing string and for a failed parse alike; in both cases a problem
// has been recorded by the time it is returned.
WherePredicates parse_lit_into_where(const Ctxt& cx, Symbol attr_name, Symbol meta_item_name,
                                     ParseNestedMeta& meta) {
  auto lit = get_lit_str2(cx, attr_name, meta_item_name, meta);
  if (!lit) return {};
  Error error;
  Opt<syntax::Punctuated<syntax::WherePredicate>> predicates;
  if (auto tokens = lex_contents(*lit, &error))
    predicates = syntax::parse_where_predicates_all(*tokens, lit->span(), &error);
  if (!predicates) {
    // The parser's own message is more exact, so it is preferred. The fixed text covers a failure
    // that left no message behind.
    error_at_lit(cx, *lit, error.empty() ? "expected where-predicates" : error.first_message());
    return {};
  }
  return std::move(predicates->items);
}

// Reads a list such as `'a + 'b`. Problems with single lifetimes are recorded while the set is
// still returned, whereas broken syntax gives an empty set and one message about the whole value.
LifetimeSet parse_lit_into_lifetimes(const Ctxt& cx, ParseNestedMeta& meta) {
  auto lit = get_lit_str(cx, kBorrow, meta);
  if (!lit) return {};
  Error error;
  auto tokens = lex_contents(*lit, &error);
  if (tokens) {
    // The stream's parse functions throw on a syntax error. It is caught here so that it becomes a
    // recorded problem and does not break off the surrounding attribute.
    try {
      LifetimeSet set;
      ParseStream in(*tokens, lit->span());
      // The emptiness test runs before each lifetime, so a blank value leaves the set empty and a
      // trailing `+`, as in `'a +`, is accepted.
      while (!in.empty()) {
        syntax::Lifetime lifetime = in.parse_lifetime();
        // The name is copied first because the lifetime is moved into the set, while the duplicate
        // message still needs it.
        std::string name = lifetime.name();
        if (!set.insert(std::move(lifetime)))
          error_at_lit(cx, *lit, "duplicate borrowed lifetime `" + name + "`");
        if (in.empty()) break;
        in.expect_punct('+');
      }
      if (set.empty()) error_at_lit(cx, *lit, "at least one lifetime must be borrowed");
      return set;
    } catch (ParseFailure&) {
      // Reported below with the whole value.
    }
  }
  error_at_lit(cx, *lit, "failed to parse borrowed lifetimes: " + syntax::debug_str(lit->value));
  return {};
}

namespace {

// Outside the template: one copy of the message for every value type.
[[noreturn]] void malformed_ser_de(const ParseNestedMeta& entry, Symbol attr_name) {
  // Throws instead of recording, so reading of the enclosing attribute stops at the bad entry. The
  // message shows the expected form with the attribute's own name.
  std::string name = attr_name.str();
  throw ParseFailure{entry.error("malformed " + name + " attribute, expected `" + name +
                                 "(serialize = ..., deserialize = ...)`")};
}

}  // namespace

// Accepts two forms: `name = value` gives the value to both sides, and `name(serialize = ...,
// deserialize = ...)` fills each side separately. Values are only collected here, repeated ones
// included; the caller decides whether a side may hold more than one. A value that `read` could
// not use is left out, as `read` has already reported it.
template <class T>
std::pair<VecAttr<T>, VecAttr<T>> get_ser_and_de(const Ctxt& cx, Symbol attr_name,
                                                 ParseNestedMeta& meta, const SideReader<T>& read) {
  VecAttr<T> ser(cx, attr_name);
  VecAttr<T> de(cx, attr_name);
  if (meta.input.peek_punct('=')) {
    if (auto value = read(cx, attr_name, attr_name, meta)) {
      TokenStream origin = meta.path_tokens();
      // The serialize side takes a copy and the deserialize side then takes the value by move. In
      // the other order the copy would be made from a moved-from value.
      ser.insert(origin, *value);
      de.insert(origin, std::move(*value));
    }
  } else if (meta.input.peek_group(syntax::Delimiter::Parenthesis)) {
    meta.parse_nested_meta([&](ParseNestedMeta& entry) {
      if (entry.path == kSerialize) {
        // The attribute's name is passed along with the side's key, so that a wrong value is
        // described as `serialize = "..."` under the right attribute.
        if (auto value = read(cx, attr_name, kSerialize, entry))
          ser.insert(entry.path_tokens(), std::move(*value));
      } else if (entry.path == kDeserialize) {
        if (auto value = read(cx, attr_name, kDeserialize, entry))
          de.insert(entry.path_tokens(), std::move(*value));
      } else {
        malformed_ser_de(entry, attr_name);
      }
    });
  } else {
    meta.input.fail("expected `=` or parentheses");
  }
  return {std::move(ser), std::move(de)};
}

// The template's body is in this source file, so other files can link only against the types
// instantiated here. A further value type needs its own line.
template std::pair<VecAttr<LitStr>, VecAttr<LitStr>> get_ser_and_de<LitStr>(
    const Ctxt&, Symbol, ParseNestedMeta&, const SideReader<LitStr>&);
template std::pair<VecAttr<WherePredicates>, VecAttr<WherePredicates>>
get_ser_and_de<WherePredicates>(const Ctxt&, Symbol, ParseNestedMeta&,
                                const SideReader<WherePredicates>&);

// For attributes that allow one name per side, so both lists are reduced to at most one value.
std::pair<Opt<LitStr>, Opt<LitStr>> get_renames(const Ctxt& cx,
                                                                    Symbol attr_name,
                                                                    ParseNestedMeta& meta) {
  auto [ser, de] = get_ser_and_de<LitStr>(cx, attr_name, meta, get_lit_str2);
  auto ser_value = ser.at_most_one();
  auto de_value = de.at_most_one();
  return {std::move(ser_value), std::move(de_value)};
}

// Differs from `get_renames` on the deserialize side, where every name is kept: `rename(serialize
// = "a", deserialize = "b", deserialize = "c")` gives `a` and the list `b`, `c`.
std::pair<Opt<LitStr>, Vec<LitStr>> get_multiple_renames(const Ctxt& cx,
                                                                           ParseNestedMeta& meta) {
  auto [ser, de] = get_ser_and_de<LitStr>(cx, kRename, meta, get_lit_str2);
  auto ser_value = ser.at_most_one();
  return {std::move(ser_value), de.get()};
}

std::pair<Opt<WherePredicates>, Opt<WherePredicates>> get_where_predicates(
    const Ctxt& cx, ParseNestedMeta& meta) {
  auto read = [](const Ctxt& c, Symbol attr_name, Symbol key,
                 ParseNestedMeta& m) -> Opt<WherePredicates> {
    // Wraps a plain list in an optional that is always engaged. A value that failed to parse
    // therefore still counts as given, with no predicates in it.
    return parse_lit_into_where(c, attr_name, key, m);
  };
  auto [ser, de] = get_ser_and_de<WherePredicates>(cx, kBound, meta, read);
  auto ser_value = ser.at_most_one();
  auto de_value = de.at_most_one();
  return {std::move(ser_value), std::move(de_value)};
}

// ---------------------------------------------------------------------------
// Type predicates

namespace {

// The arguments of the last segment when they are angle-bracketed and the
// segment is named `name`.
const syntax::Punctuated<syntax::GenericArgument>* last_segment_args(const syntax::Type& ty,
                                                                     std::string_view name) {
  // Only the last segment is compared, and only as text, so `Option<T>` and
  // `std::option::Option<T>` both match. No name is resolved, so a user's own type called `Option`
  // matches as well.
  const syntax::Type& t = ungroup(ty);
  if (t.kind != syntax::TypeKind::Path || t.qpath.path.segments.empty()) return nullptr;
  const syntax::PathSegment& seg = t.qpath.path.segments.back();
  if (seg.args_kind != syntax::PathArgsKind::AngleBracketed || seg.ident.text != name)
    return nullptr;
  return &seg.angle.args;
}

}  // namespace

// Matches a single bare segment: `u8` passes, while `::u8` and `core::u8` do not.
bool is_primitive_path(const syntax::Path& path, std::string_view name) {
  if (path.leading_colon || path.segments.size() != 1) return false;
  const syntax::PathSegment& seg = path.segments[0];
  if (seg.ident.text != name) return false;
  switch (seg.args_kind) {
    case syntax::PathArgsKind::None:
      return true;
    case syntax::PathArgsKind::AngleBracketed:
      // Empty brackets, as in `u8<>`, count as no arguments.
      return seg.angle.args.empty();
    case syntax::PathArgsKind::Parenthesized:
      return false;
  }
  return false;
}

// A path with a qualifier, `<T>::u8` for example, names an associated item and is ruled out before
// the path is compared.
bool is_primitive_type(const syntax::Type& ty, std::string_view name) {
  const syntax::Type& t = ungroup(ty);
  return t.kind == syntax::TypeKind::Path && !t.qpath.qself && is_primitive_path(t.qpath.path, name);
}

bool is_str(const syntax::Type& ty) { return is_primitive_type(ty, "str"); }

// Matches the unsized `[u8]` only; an array such as `[u8; 4]` has a different kind.
bool is_slice_u8(const syntax::Type& ty) {
  const syntax::Type& t = ungroup(ty);
  return t.kind == syntax::TypeKind::Slice && t.elem && is_primitive_type(*t.elem, "u8");
}

// Matches shared references whose target satisfies `inner`. A `&mut` reference fails, and the
// lifetime is not looked at, so `&str` and `&'a str` are treated alike.
bool is_reference(const syntax::Type& ty,
                  const syntax::FunctionRef<bool(const syntax::Type&)>& inner) {
  const syntax::Type& t = ungroup(ty);
  return t.kind == syntax::TypeKind::Reference && !t.mut_token && t.elem && inner(*t.elem);
}

bool is_implicitly_borrowed_reference(const syntax::Type& ty) {
  return is_reference(ty, is_str) || is_reference(ty, is_slice_u8);
}

// Requires exactly one argument that is a type. With `inner` testing for `&str`, `Option<&str>`
// passes and `Option<String>` does not.
bool is_option(const syntax::Type& ty,
               const syntax::FunctionRef<bool(const syntax::Type&)>& inner) {
  const auto* args = last_segment_args(ty, "Option");
  return args && args->size() == 1 &&
         args->items[0].kind == syntax::GenericArgumentKind::Type && inner(args->items[0].ty);
}

bool is_implicitly_borrowed(const syntax::Type& ty) {
  // Only a reference or an `Option<...>` path can be: most types are
  // neither, and the full test is a dozen calls at -O0.
  const syntax::Type& t = ungroup(ty);
  // The ungrouped `t` only picks the branch. `ty` is passed on as it came, because the callee
  // looks through groups itself.
  if (t.kind == syntax::TypeKind::Reference) return is_implicitly_borrowed_reference(ty);
  if (t.kind != syntax::TypeKind::Path || t.qpath.path.segments.empty() ||
      t.qpath.path.segments.back().args_kind != syntax::PathArgsKind::AngleBracketed) {
    return false;
  }
  return is_option(ty, is_implicitly_borrowed_reference);
}

// Both arguments must be written out, the lifetime first: `Cow<'a, str>` reaches `inner`, while
// `Cow<str>` has one argument and fails.
bool is_cow(const syntax::Type& ty,
            const syntax::FunctionRef<bool(const syntax::Type&)>& inner) {
  const auto* args = last_segment_args(ty, "Cow");
  return args && args->size() == 2 &&
         args->items[0].kind == syntax::GenericArgumentKind::Lifetime &&
         args->items[1].kind == syntax::GenericArgumentKind::Type && inner(args->items[1].ty);
}

// ---------------------------------------------------------------------------
// Lifetimes

void collect_lifetimes(const syntax::Type& ty, LifetimeSet& out) {
  using syntax::TypeKind;
  switch (ty.kind) {
    // These kinds wrap a single element type, so the search goes straight into it. An array's
    // length expression is not searched.
    case TypeKind::Slice:
    case TypeKind::Array:
    case TypeKind::Ptr:
    case TypeKind::Paren:
    case TypeKind::Group:
      if (ty.elem) collect_lifetimes(*ty.elem, out);
      break;
    case TypeKind::Reference:
      // An elided lifetime, as in `&str`, adds nothing, though the referenced type is still
      // searched.
      if (ty.lifetime) out.insert(*ty.lifetime);
      if (ty.elem) collect_lifetimes(*ty.elem, out);
      break;
    case TypeKind::Tuple:
      for (const auto& elem : ty.elems.items) collect_lifetimes(elem, out);
      break;
    case TypeKind::Path:
      // In `<&'a T as Trait>::Out` the lifetime sits in the qualifier, which is not part of the
      // segments below.
      if (ty.qpath.qself && ty.qpath.qself->ty) collect_lifetimes(*ty.qpath.qself->ty, out);
      for (const auto& seg : ty.qpath.path.segments) {
        // Parenthesized arguments, as in `Fn(&'a T)`, are passed over here.
        if (seg.args_kind != syntax::PathArgsKind::AngleBracketed) continue;
        for (const auto& arg : seg.angle.args.items) {
          switch (arg.kind) {
            case syntax::GenericArgumentKind::Lifetime:
              out.insert(arg.lifetime);
              break;
            // For a binding such as `Item = &'a str` the type to search is the one on the right of
            // the `=`.
            case syntax::GenericArgumentKind::Type:
            case syntax::GenericArgumentKind::AssocType:
              collect_lifetimes(arg.ty, out);
              break;
            default:
              break;
          }
        }
      }
      break;
    // A macro in type position has only tokens and no parsed type, so the search falls back to
    // looking for lifetimes in them.
    case TypeKind::Macro:
      if (ty.mac) collect_lifetimes_from_tokens(ty.mac->tokens, out);
      break;
    // Nothing is collected from these kinds, even where a lifetime is written inside, as in
    // `fn(&'a u8)`. They are listed without a default so that the compiler can point out a kind
    // added later.
    case TypeKind::BareFn:
    case TypeKind::TraitObject:
    case TypeKind::ImplTrait:
    case TypeKind::Never:
    case TypeKind::Infer:
    case TypeKind::Verbatim:
      break;
  }
}

namespace {

// Walks the half-open range from `begin` to `end` one token tree at a time and calls itself for
// the inside of each group.
void collect_lifetimes_in(const TokenStream& tokens, std::size_t begin, std::size_t end,
                          LifetimeSet& out) {
  std::size_t i = begin;
  while (i < end) {
    const syntax::Token& tok = tokens[i];
    std::size_t next = tokens.next_tree(i);
    // A lifetime arrives as two tokens, a joint apostrophe and then an identifier, so `'a` is put
    // together from both.
    if (tok.is_punct('\'') && tok.joint) {
      // The tree after the apostrophe is consumed with it.
      if (next < end) {
        const syntax::Token& after = tokens[next];
        if (after.is_ident()) out.insert(syntax::Lifetime{tok.span, {after.text.str(), after.span}});
        // Moves past the second token as well, whether or not it was an identifier, so it is not
        // looked at on its own.
        next = tokens.next_tree(next);
      }
    } else if (tok.is_open()) {
      // `skip` is counted from the opening token, so adding `i` turns it into an index of this
      // stream.
      collect_lifetimes_in(tokens, i + 1, i + tok.skip, out);
    }
    // `next` already lies behind the whole tree, so a group's contents are not visited a second
    // time.
    i = next;
  }
}

}  // namespace

void collect_lifetimes_from_tokens(const TokenStream& tokens, LifetimeSet& out) {
  collect_lifetimes_in(tokens, 0, tokens.size(), out);
}

// A returned set always has at least one lifetime. A field such as `x: String` has none, which is
// recorded against the field and gives an empty result.
Opt<LifetimeSet> borrowable_lifetimes(const Ctxt& cx, const std::string& name,
                                                const syntax::Field& field) {
  LifetimeSet lifetimes;
  collect_lifetimes(field.ty, lifetimes);
  if (lifetimes.empty()) {
    cx.error_spanned_by_node(field, "field `" + name + "` has no lifetimes to borrow");
    return nullopt;
  }
  return lifetimes;
}

}  // namespace brelk::internals::attr

namespace brelk::internals::attr::detail {

namespace {

// Groups lie flat in the token list, so one pass finds an invisible group at any depth.
bool has_invisible_group(const TokenStream& tokens) {
  for (const syntax::Token& t : tokens.tokens) {
    if (t.is_open(syntax::Delimiter::None)) return true;
  }
  return false;
}

// `tokens` with every invisible group, at any depth, replaced by its
// contents, except one that follows a `=`: a value is kept whole, as the
// readers look through its groups themselves and report it as one
// expression. Other groups keep their delimiters and spans.
TokenStream without_invisible_groups(const TokenStream& tokens) {
  constexpr std::size_t kDropped = static_cast<std::size_t>(-1);
  TokenStream out;
  // Tokens are only copied or dropped, never added, so the input's size is enough.
  out.tokens.reserve(tokens.size());
  Vec<std::size_t> open;  // index in `out` of each open group, or kDropped
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const syntax::Token& t = tokens[i];
    if (t.is_open(syntax::Delimiter::None) && !out.empty() && out.tokens.back().is_punct('=')) {
      // Skips are relative, so the tree copies as it is.
      std::size_t end = tokens.next_tree(i);
      out.tokens.insert(out.tokens.end(), tokens.tokens.begin() + i, tokens.tokens.begin() + end);
      // The loop's own increment then lands on the first token after the copied tree.
      i = end - 1;
    } else if (t.is_open()) {
      // A dropped group gets an entry too, so each closing token still pops the entry of its own
      // opening token.
      open.push_back(t.delim == syntax::Delimiter::None ? kDropped
                                                          : out.open_group(t.delim, t.span));
    } else if (t.is_close()) {
      std::size_t index = open.back();
      open.pop_back();
      // Kept groups are opened and closed afresh in `out`, because dropping delimiters inside them
      // changes how far apart their ends are.
      if (index != kDropped) out.close_group(index);
    } else {
      out.push(t);
    }
  }
  return out;
}

}  // namespace

// An empty result means that the caller should use the attribute as written, which spares a copy
// in the usual case where no macro was involved.
Opt<syntax::Attribute> without_invisible_groups(const syntax::Attribute& attribute) {
  // `#[$m]`: the whole meta arrives as `#[⟦path(...)⟧]`, which reads as a
  // verbatim attribute; it is parsed again without the groups.
  if (attribute.meta == syntax::MetaKind::Verbatim) {
    const TokenStream& body = attribute.tokens;
    if (!has_invisible_group(body)) return nullopt;
    TokenStream reread;
    // Builds the whole attribute again as tokens, reusing the spans of the `#`, the `!` and the
    // bracket, so that errors found in the second reading still point at the source.
    reread.punct('#', false, attribute.pound);
    if (attribute.style == syntax::AttrStyle::Inner) reread.punct('!', false, attribute.bang);
    std::size_t bracket = reread.open_group(syntax::Delimiter::Bracket, attribute.bracket);
    reread.append(without_invisible_groups(body));
    reread.close_group(bracket);
    ParseStream in(reread);
    syntax::Attribute out;
    try {
      out = syntax::parse_attribute(in);
    } catch (ParseFailure&) {
      // The body is still no ordinary attribute without its groups. It is not reported here, and
      // the caller goes on with the verbatim form.
      return nullopt;
    }
    return out;
  }
  if (attribute.meta == syntax::MetaKind::List && has_invisible_group(attribute.args)) {
    syntax::Attribute out = attribute;
    // Only the arguments change, so the copy keeps the path and the spans of the original.
    out.args = without_invisible_groups(attribute.args);
    return out;
  }
  return nullopt;
}

// A quick test before the full walk. False means that `for_each_brelk_meta` would not call its
// logic at all. True promises nothing, since what a verbatim attribute holds is known only after
// it has been read again.
bool may_have_brelk_meta(const Vec<syntax::Attribute>& attrs) {
  for (const auto& written : attrs) {
    if (written.meta == syntax::MetaKind::Verbatim || written.path == kBrelk) return true;
  }
  return false;
}

void for_each_brelk_meta(const Ctxt& cx, const Vec<syntax::Attribute>& attrs,
                         const syntax::FunctionRef<void(syntax::ParseNestedMeta&)>& logic) {
  for (const auto& written : attrs) {
    // Fragments a declarative macro substituted (`#[brelk($m)]` with
    // `$m:meta`, `#[brelk($p = "x")]` with `$p:path`, `#[$m]`) arrive in
    // invisible groups; the arguments are read as if they were not there,
    // so errors point at the tokens inside.
    Opt<syntax::Attribute> unwrapped;
    if (written.meta == syntax::MetaKind::Verbatim || written.path == kBrelk)
      unwrapped = without_invisible_groups(written);
    // `unwrapped` is declared inside the loop so that this reference stays valid until the
    // attribute has been handled.
    const syntax::Attribute& attribute = unwrapped ? *unwrapped : written;
    // The path is tested after unwrapping, because for `#[$m]` it only becomes visible then.
    if (attribute.path != kBrelk) continue;
    // `#[brelk()]` has nothing to read and is passed over without an error.
    if (attribute.meta == syntax::MetaKind::List && attribute.args.empty()) continue;
    // An error is recorded per attribute and the loop goes on, so a failure in one `#[brelk(...)]`
    // does not hide problems in the next.
    if (auto error = syntax::try_parse_nested_meta(attribute, logic)) cx.parser_error(*error);
  }
}

void read_rename_rules(const Ctxt& cx, Symbol keyword, syntax::ParseNestedMeta& meta,
                       Attr<RenameRule>& ser, Attr<RenameRule>& de) {
  // Has to be read before `get_renames`, which consumes the `=`.
  bool one_name = meta.input.peek_punct('=');
  auto [ser_lit, de_lit] = get_renames(cx, keyword, meta);
  syntax::TokenStream origin = meta.path_tokens();
  if (ser_lit) {
    ParseError error;
    // An unknown rule is reported at the string and leaves this side unset; the other side is
    // still read.
    if (auto rule = RenameRule::from_str(ser_lit->value, &error))
      ser.set(origin, *rule);
    else
      cx.error_at(ser_lit->span(), ser_lit->span(), error.message());
  }
  if (de_lit) {
    ParseError error;
    // With `rename_all = "bogus"` both sides hold the same literal and the serialize branch has
    // already reported it, so it is not reported again. In the parenthesized form the two literals
    // are separate, and each gets its own message.
    if (auto rule = RenameRule::from_str(de_lit->value, &error))
      de.set(origin, *rule);
    else if (!one_name)
      cx.error_at(de_lit->span(), de_lit->span(), error.message());
  }
}

void unknown_attribute(syntax::ParseNestedMeta& meta, const std::string& what) {
  std::string path;
  // Printing tokens can put spaces between them, so they are removed to show `a :: b` as `a::b`.
  for (char c : syntax::to_string(meta.path_tokens())) {
    if (c != ' ') path += c;
  }
  // Throwing ends the reading of the current attribute, since the syntax of an unknown entry's
  // value is not known. `ParseFailure` carries the message out to the attribute loop.
  throw syntax::ParseFailure{
      meta.error("unknown brelk " + what + " attribute `" + path + "`")};
}

// Takes the path by value and extends that copy, so the caller's path is unchanged: `Wrapper` with
// `new` gives `Wrapper::new`. The new segment takes the span of the path's first token, so errors
// about it point at what the user wrote.
syntax::QPath with_segment(syntax::QPath path, const char* last) {
  syntax::SpanId span = syntax::tokens_of(path).first_span();
  syntax::PathSegment seg;
  seg.ident = syntax::Ident{last, span};
  // Separators stand between segments, so one is added only if a segment is already there. Its two
  // spans belong to the two colons.
  if (!path.path.segments.empty()) path.path.seps.push_back({span, span});
  path.path.segments.push_back(std::move(seg));
  return path;
}

}  // namespace brelk::internals::attr::detail
