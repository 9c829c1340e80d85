// Typed syntax tree of a derive input item and the parser that builds it.
//
// The tree covers what the derives inspect: items, attributes, visibility,
// generics, where-clauses, every type form, paths, lifetimes and a common
// subset of expressions. What it cannot type is kept as verbatim tokens.
// Every node remembers the spans of all its tokens, so `to_tokens` prints it
// back exactly as it was written (same tokens, same spans, same spacing).
#pragma once

#include <string>
#include <string_view>

#include "syntax/error.h"
#include "syntax/opt.h"
#include "syntax/token.h"
#include "syntax/vec.h"

namespace brelk::syntax {

// An owning pointer with deep copy: lets recursive nodes be plain values.
// (A raw pointer rather than std::unique_ptr: it keeps <memory> out of every
// unit that sees the syntax tree.)
template <class T>
class Box {
 public:
  // The empty box, moves and destruction are inlined: every Type, Expr and
  // argument list holds some, made, moved and dropped by the thousand per
  // item, and at -O0 each would otherwise be a call.
  BRELK_INLINE Box() noexcept {}
  Box(T value) : p_(new T(std::move(value))) {}  // NOLINT: implicit on purpose
  // Takes an optional's value, if any (an optional member boxed to save room).
  Box(Opt<T>&& o) : p_(o ? new T(std::move(*o)) : nullptr) {}  // NOLINT: implicit on purpose
  Box(const Box& o) : p_(o.p_ ? new T(*o.p_) : nullptr) {}
  BRELK_INLINE Box(Box&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
  BRELK_INLINE ~Box() {
    if (p_ != nullptr) delete p_;
  }
  Box& operator=(const Box& o) {
    if (this != &o) {
      T* copy = o.p_ ? new T(*o.p_) : nullptr;
      delete p_;
      p_ = copy;
    }
    return *this;
  }
  Box& operator=(Box&& o) noexcept {
    if (this != &o) {
      delete p_;
      p_ = o.p_;
      o.p_ = nullptr;
    }
    return *this;
  }
  // Replaces the value with a default-constructed one and returns it, so a
  // parser can build the boxed node in place instead of moving it in.
  T& emplace() {
    T* fresh = new T();
    delete p_;
    p_ = fresh;
    return *p_;
  }
  BRELK_INLINE explicit operator bool() const { return p_ != nullptr; }
  BRELK_INLINE bool has_value() const { return p_ != nullptr; }
  BRELK_INLINE T& operator*() { return *p_; }
  BRELK_INLINE const T& operator*() const { return *p_; }
  BRELK_INLINE T* operator->() { return p_; }
  BRELK_INLINE const T* operator->() const { return p_; }
  BRELK_INLINE T* get() { return p_; }
  BRELK_INLINE const T* get() const { return p_; }

 private:
  T* p_ = nullptr;
};

// Spacing as written. For every punct a node holds, the parser records
// whether it was joint to the token after it, one bit per field (numbers in
// the field comments: `joint` bit 0 is `kJoint0` and so on). Nodes built by
// code keep 0 and print their puncts alone, except the inner characters of
// `::`, `->` and a lifetime's apostrophe, which are always joint. For a
// two-character operator the bit is the spacing of its second character.
using JointBits = std::uint32_t;
inline constexpr JointBits kJoint0 = 1, kJoint1 = 2, kJoint2 = 4;

// Items separated by a punctuation character; `seps[i]` is the span of the
// separator after `items[i]`. `seps.size()` is `items.size()` when there is
// a trailing separator, else `items.size() - 1` (or 0 when empty).
template <class T>
struct Punctuated {
  Vec<T> items;
  Vec<SpanId> seps;
  // Spacing of `seps[i]` as written; only used while its size equals
  // `seps.size()` (code that edits `seps` alone gets alone separators).
  Vec<bool> joint;
  bool trailing() const noexcept { return !items.empty() && seps.size() == items.size(); }
  std::size_t size() const noexcept { return items.size(); }
  bool empty() const noexcept { return items.empty(); }
  // Appends an item, adding a separator (call-site span) after the previous
  // one when needed.
  void push(T item) {
    if (!items.empty() && seps.size() < items.size()) {
      if (joint.size() == seps.size()) joint.push_back(false);
      seps.push_back(kCallSite);
    }
    items.push_back(std::move(item));
  }
};

// Spans of a two-character operator such as `::`, `->`, `=>`, `..`.
struct Spans2 {
  SpanId spans[2];
  SpanId& operator[](std::size_t i) { return spans[i]; }
  const SpanId& operator[](std::size_t i) const { return spans[i]; }
  bool operator==(const Spans2& o) const { return spans[0] == o.spans[0] && spans[1] == o.spans[1]; }
  bool operator!=(const Spans2& o) const { return !(*this == o); }
};

struct Ident {
  std::string text;  // "r#type" for a raw identifier
  SpanId span = kCallSite;
  // The token's interned text when the parser built this identifier (none
  // for one made from a string). Only a hint: `token_text` checks that it
  // still spells `text`, so code that changes `text` needs not touch it.
  Text interned;

  Ident() = default;
  Ident(std::string t, SpanId s, Text i = Text()) : text(std::move(t)), span(s), interned(i) {}
  bool operator==(std::string_view t) const { return text == t; }
  // `text` as a Text: `interned` when it spells `text`, else interned anew.
  Text token_text() const;
};

struct Lifetime {
  SpanId apostrophe = kCallSite;  // the `'` punct
  Ident ident;                    // `a` of `'a`
  // "'a": the lifetime with its apostrophe.
  std::string name() const { return "'" + ident.text; }
};

// The node types below that own containers declare their constructors,
// assignments and destructor, and syntax/nodes.cpp defaults them: copying,
// moving and destroying a tree is then compiled once, not in every file
// that handles one. They behave exactly as the implicit ones.

struct Type;
struct Expr;
struct GenericArgument;
struct TypeParamBound;
struct Attribute;

struct AngleBracketedArgs {
  Opt<Spans2> colon2;  // turbofish `::<`
  SpanId lt = kCallSite, gt = kCallSite;
  Punctuated<GenericArgument> args;
  JointBits joint = 0;  // 0: lt, 1: gt, 2: colon2

  AngleBracketedArgs();
  AngleBracketedArgs(const AngleBracketedArgs&);
  AngleBracketedArgs(AngleBracketedArgs&&) noexcept;
  AngleBracketedArgs& operator=(const AngleBracketedArgs&);
  AngleBracketedArgs& operator=(AngleBracketedArgs&&) noexcept;
  ~AngleBracketedArgs();
};

struct ParenthesizedArgs {
  SpanId paren = kCallSite;
  Punctuated<Type> inputs;
  Opt<Spans2> arrow;
  Box<Type> output;  // null when no `-> T`
  JointBits joint = 0;  // 0: arrow

  ParenthesizedArgs();
  ParenthesizedArgs(const ParenthesizedArgs&);
  ParenthesizedArgs(ParenthesizedArgs&&) noexcept;
  ParenthesizedArgs& operator=(const ParenthesizedArgs&);
  ParenthesizedArgs& operator=(ParenthesizedArgs&&) noexcept;
  ~ParenthesizedArgs();
};

enum class PathArgsKind : std::uint8_t { None, AngleBracketed, Parenthesized };

struct PathSegment {
  Ident ident;
  PathArgsKind args_kind = PathArgsKind::None;
  AngleBracketedArgs angle;  // AngleBracketed
  ParenthesizedArgs paren;   // Parenthesized

  PathSegment();
  PathSegment(const PathSegment&);
  PathSegment(PathSegment&&) noexcept;
  PathSegment& operator=(const PathSegment&);
  PathSegment& operator=(PathSegment&&) noexcept;
  ~PathSegment();
};

struct Path {
  Opt<Spans2> leading_colon;
  Vec<PathSegment> segments;
  Vec<Spans2> seps;  // the `::` after segments[i], size segments-1
  Vec<bool> seps_joint;  // as Punctuated::joint, for `seps`
  JointBits joint = 0;           // 0: leading_colon
  // True when the path is the single identifier `name` (no leading `::`, no
  // arguments), which is how attribute keywords are recognised.
  bool is_ident(std::string_view name) const;
  // Appends a segment, with a call-site `::` before it when not the first.
  void push(PathSegment seg);

  Path();
  Path(const Path&);
  Path(Path&&) noexcept;
  Path& operator=(const Path&);
  Path& operator=(Path&&) noexcept;
  ~Path();
};

// `<T as Trait>::` of a qualified path. `position` is how many segments of
// the path belong to the trait (0 without `as`).
struct QSelf {
  SpanId lt = kCallSite;
  Box<Type> ty;
  std::size_t position = 0;
  Opt<SpanId> as_token;
  SpanId gt = kCallSite;
  JointBits joint = 0;  // 0: lt, 1: gt

  QSelf();
  QSelf(const QSelf&);
  QSelf(QSelf&&) noexcept;
  QSelf& operator=(const QSelf&);
  QSelf& operator=(QSelf&&) noexcept;
  ~QSelf();
};

// A path in type or expression position, optionally qualified.
struct QPath {
  Opt<QSelf> qself;
  Path path;

  QPath();
  QPath(const QPath&);
  QPath(QPath&&) noexcept;
  QPath& operator=(const QPath&);
  QPath& operator=(QPath&&) noexcept;
  ~QPath();
};

struct LifetimeParam {
  Vec<Attribute> attrs;
  Lifetime lifetime;
  Opt<SpanId> colon;
  Punctuated<Lifetime> bounds;  // separated by `+`
  JointBits joint = 0;          // 0: colon

  LifetimeParam();
  LifetimeParam(const LifetimeParam&);
  LifetimeParam(LifetimeParam&&) noexcept;
  LifetimeParam& operator=(const LifetimeParam&);
  LifetimeParam& operator=(LifetimeParam&&) noexcept;
  ~LifetimeParam();
};

// `for<'a, 'b>`
struct BoundLifetimes {
  SpanId for_token = kCallSite, lt = kCallSite, gt = kCallSite;
  Punctuated<LifetimeParam> lifetimes;
  JointBits joint = 0;  // 0: lt, 1: gt

  BoundLifetimes();
  BoundLifetimes(const BoundLifetimes&);
  BoundLifetimes(BoundLifetimes&&) noexcept;
  BoundLifetimes& operator=(const BoundLifetimes&);
  BoundLifetimes& operator=(BoundLifetimes&&) noexcept;
  ~BoundLifetimes();
};

enum class TraitBoundModifier : std::uint8_t { None, Maybe };  // `?Sized`

struct TraitBound {
  Opt<SpanId> paren;  // `(?Sized)` written in parentheses
  TraitBoundModifier modifier = TraitBoundModifier::None;
  SpanId modifier_span = kCallSite;
  Opt<BoundLifetimes> lifetimes;
  Path path;
  JointBits joint = 0;  // 0: the `?` modifier

  TraitBound();
  TraitBound(const TraitBound&);
  TraitBound(TraitBound&&) noexcept;
  TraitBound& operator=(const TraitBound&);
  TraitBound& operator=(TraitBound&&) noexcept;
  ~TraitBound();
};

enum class BoundKind : std::uint8_t { Trait, Lifetime, Verbatim };

struct TypeParamBound {
  BoundKind kind = BoundKind::Trait;
  TraitBound trait;   // Trait
  Lifetime lifetime;  // Lifetime
  TokenStream tokens; // Verbatim (`~const Tr`, `use<'a>`, ...)

  TypeParamBound();
  TypeParamBound(const TypeParamBound&);
  TypeParamBound(TypeParamBound&&) noexcept;
  TypeParamBound& operator=(const TypeParamBound&);
  TypeParamBound& operator=(TypeParamBound&&) noexcept;
  ~TypeParamBound();
};

enum class TypeKind : std::uint8_t {
  Path,         // qpath
  Reference,    // & lifetime? mut? elem
  Ptr,          // *const / *mut elem
  Slice,        // [elem]
  Array,        // [elem; len]
  Tuple,        // (elems)
  BareFn,       // bare_fn
  TraitObject,  // dyn? bounds
  ImplTrait,    // impl bounds
  Never,        // !
  Infer,        // _
  Paren,        // (elem)
  Macro,        // mac
  Group,        // invisible group around elem
  Verbatim,     // tokens
};

struct BareFnArg {
  Vec<Attribute> attrs;
  Opt<Ident> name;  // `name:` or `_:`
  SpanId colon = kCallSite;
  Box<Type> ty;
  JointBits joint = 0;  // 0: colon

  BareFnArg();
  BareFnArg(const BareFnArg&);
  BareFnArg(BareFnArg&&) noexcept;
  BareFnArg& operator=(const BareFnArg&);
  BareFnArg& operator=(BareFnArg&&) noexcept;
  ~BareFnArg();
};

struct BareFn {
  Opt<BoundLifetimes> lifetimes;
  Opt<SpanId> unsafe_token;
  Opt<SpanId> extern_token;
  Opt<Token> abi;  // the string literal of `extern "C"`
  SpanId fn_token = kCallSite;
  SpanId paren = kCallSite;
  Punctuated<BareFnArg> inputs;
  TokenStream variadic;  // `...` or `args: ...` with attributes, verbatim; empty if none
  Opt<Spans2> arrow;
  Box<Type> output;  // null when no return type
  JointBits joint = 0;  // 0: arrow

  BareFn();
  BareFn(const BareFn&);
  BareFn(BareFn&&) noexcept;
  BareFn& operator=(const BareFn&);
  BareFn& operator=(BareFn&&) noexcept;
  ~BareFn();
};

// A macro invocation in type or expression position: `path!(tokens)`.
struct Macro {
  Path path;
  SpanId bang = kCallSite;
  Delimiter delim = Delimiter::Parenthesis;
  SpanId delim_span = kCallSite;
  TokenStream tokens;  // inside the delimiters
  JointBits joint = 0;  // 0: bang

  Macro();
  Macro(const Macro&);
  Macro(Macro&&) noexcept;
  Macro& operator=(const Macro&);
  Macro& operator=(Macro&&) noexcept;
  ~Macro();
};

struct Type {
  TypeKind kind = TypeKind::Verbatim;
  QPath qpath;                        // Path
  SpanId token = kCallSite;           // `&`, `*`, `!`, `_`, `impl`, `dyn`; delimiter span
                                      // for Slice, Array, Tuple, Paren, Group
  Opt<Lifetime> lifetime;   // Reference
  Opt<SpanId> mut_token;    // Reference, Ptr (`mut`)
  Opt<SpanId> const_token;  // Ptr (`const`)
  bool has_dyn = false;               // TraitObject: `dyn` written (span in `token`)
  Box<Type> elem;                     // Reference, Ptr, Slice, Array, Paren, Group
  Opt<SpanId> semi;         // Array
  Box<Expr> len;                      // Array
  Punctuated<Type> elems;             // Tuple
  Box<BareFn> bare_fn;                // BareFn
  Punctuated<TypeParamBound> bounds;  // TraitObject, ImplTrait (separated by `+`)
  Box<Macro> mac;                     // Macro
  TokenStream tokens;                 // Verbatim
  JointBits joint = 0;                // 0: token (a punct), 1: semi

  Type();
  Type(const Type&);
  Type(Type&&) noexcept;
  Type& operator=(const Type&);
  Type& operator=(Type&&) noexcept;
  ~Type();
};

enum class GenericArgumentKind : std::uint8_t {
  Lifetime,       // 'a
  Type,           // T
  Const,          // 3, {N + 1}, -1
  AssocType,      // Item = T, Item<'a> = T
  AssocConst,     // N = 3
  Constraint,     // Item: Trait
};

struct GenericArgument {
  GenericArgumentKind kind = GenericArgumentKind::Type;
  Lifetime lifetime;                      // Lifetime
  Type ty;                                // Type, AssocType (the bound type)
  Box<Expr> expr;                         // Const, AssocConst
  Ident ident;                            // AssocType, AssocConst, Constraint
  Opt<AngleBracketedArgs> gat;  // generic args of the associated item
  SpanId eq_or_colon = kCallSite;
  Punctuated<TypeParamBound> bounds;      // Constraint
  JointBits joint = 0;                    // 0: eq_or_colon

  GenericArgument();
  GenericArgument(const GenericArgument&);
  GenericArgument(GenericArgument&&) noexcept;
  GenericArgument& operator=(const GenericArgument&);
  GenericArgument& operator=(GenericArgument&&) noexcept;
  ~GenericArgument();
};

enum class ExprKind : std::uint8_t {
  Lit,       // lit
  Path,      // qpath
  Binary,    // lhs op rhs
  Unary,     // op lhs  (`-`, `!`, `*`)
  Cast,      // lhs as ty
  Call,      // lhs(args)
  Field,     // lhs.member
  Index,     // lhs[rhs]
  Paren,     // (lhs)
  Group,     // invisible group around lhs
  Block,     // { tokens } (const generic arguments, array lengths)
  Macro,     // mac
  Verbatim,  // tokens
};

struct Expr {
  ExprKind kind = ExprKind::Verbatim;
  Token lit;                      // Lit
  QPath qpath;                    // Path
  Box<Expr> lhs, rhs;             // see ExprKind
  std::string op;                 // Binary, Unary: operator text ("+", "<<=", "-")
  Vec<SpanId> op_spans;   // one per operator character
  SpanId token = kCallSite;       // `as`, `.`, delimiter span of Call/Index/Paren/Group/Block
  Type ty;                        // Cast
  Punctuated<Expr> args;          // Call
  Token member;                   // Field: identifier or integer literal
  Box<Macro> mac;                 // Macro
  TokenStream tokens;             // Block contents, Verbatim
  JointBits joint = 0;            // 0: last operator character, 1: `.`

  Expr();
  Expr(const Expr&);
  Expr(Expr&&) noexcept;
  Expr& operator=(const Expr&);
  Expr& operator=(Expr&&) noexcept;
  ~Expr();
};

enum class WherePredicateKind : std::uint8_t { Lifetime, Type };

struct WherePredicate {
  WherePredicateKind kind = WherePredicateKind::Type;
  Lifetime lifetime;                     // Lifetime: 'a: 'b + 'c
  Punctuated<Lifetime> lifetime_bounds;  // Lifetime
  Opt<BoundLifetimes> lifetimes;  // Type: for<'a> T: ...
  Type bounded_ty;                       // Type
  SpanId colon = kCallSite;
  Punctuated<TypeParamBound> bounds;     // Type
  JointBits joint = 0;                   // 0: colon

  WherePredicate();
  WherePredicate(const WherePredicate&);
  WherePredicate(WherePredicate&&) noexcept;
  WherePredicate& operator=(const WherePredicate&);
  WherePredicate& operator=(WherePredicate&&) noexcept;
  ~WherePredicate();
};

struct WhereClause {
  SpanId where_token = kCallSite;
  Punctuated<WherePredicate> predicates;

  WhereClause();
  WhereClause(const WhereClause&);
  WhereClause(WhereClause&&) noexcept;
  WhereClause& operator=(const WhereClause&);
  WhereClause& operator=(WhereClause&&) noexcept;
  ~WhereClause();
};

struct TypeParam {
  Vec<Attribute> attrs;
  Ident ident;
  Opt<SpanId> colon;
  Punctuated<TypeParamBound> bounds;
  Opt<SpanId> eq;
  Opt<Type> default_type;
  JointBits joint = 0;  // 0: colon, 1: eq

  TypeParam();
  TypeParam(const TypeParam&);
  TypeParam(TypeParam&&) noexcept;
  TypeParam& operator=(const TypeParam&);
  TypeParam& operator=(TypeParam&&) noexcept;
  ~TypeParam();
};

struct ConstParam {
  Vec<Attribute> attrs;
  SpanId const_token = kCallSite;
  Ident ident;
  SpanId colon = kCallSite;
  Type ty;
  Opt<SpanId> eq;
  Opt<Expr> default_value;  // literal, path or block
  JointBits joint = 0;                // 0: colon, 1: eq

  ConstParam();
  ConstParam(const ConstParam&);
  ConstParam(ConstParam&&) noexcept;
  ConstParam& operator=(const ConstParam&);
  ConstParam& operator=(ConstParam&&) noexcept;
  ~ConstParam();
};

enum class GenericParamKind : std::uint8_t { Lifetime, Type, Const };

struct GenericParam {
  GenericParamKind kind = GenericParamKind::Type;
  LifetimeParam lifetime;
  TypeParam type;
  ConstParam konst;

  GenericParam();
  GenericParam(const GenericParam&);
  GenericParam(GenericParam&&) noexcept;
  GenericParam& operator=(const GenericParam&);
  GenericParam& operator=(GenericParam&&) noexcept;
  ~GenericParam();
};

struct Generics {
  Opt<SpanId> lt, gt;  // absent when no `<...>` was written
  Punctuated<GenericParam> params;
  Opt<WhereClause> where_clause;
  JointBits joint = 0;  // 0: lt, 1: gt
  // Creates an empty where-clause (call-site `where`) when there is none.
  WhereClause& make_where_clause();

  Generics();
  Generics(const Generics&);
  Generics(Generics&&) noexcept;
  Generics& operator=(const Generics&);
  Generics& operator=(Generics&&) noexcept;
  ~Generics();
};

enum class AttrStyle : std::uint8_t { Outer, Inner };
enum class MetaKind : std::uint8_t { Path, List, NameValue, Verbatim };

// `#[path]`, `#[path(args)]`, `#[path = value]`. `Verbatim` keeps forms the
// derives never inspect (such as `#[unsafe(no_mangle)]`) as tokens.
struct Attribute {
  SpanId pound = kCallSite;
  AttrStyle style = AttrStyle::Outer;
  SpanId bang = kCallSite;     // Inner
  SpanId bracket = kCallSite;  // the `[...]` group
  MetaKind meta = MetaKind::Path;
  Path path;
  Delimiter list_delim = Delimiter::Parenthesis;  // List
  SpanId list_span = kCallSite;                   // List
  TokenStream args;   // List: the tokens inside the delimiters
  SpanId eq = kCallSite;  // NameValue
  Expr value;         // NameValue
  TokenStream tokens; // Verbatim: everything inside the brackets
  JointBits joint = 0;  // 0: pound, 1: bang, 2: eq

  Attribute();
  Attribute(const Attribute&);
  Attribute(Attribute&&) noexcept;
  Attribute& operator=(const Attribute&);
  Attribute& operator=(Attribute&&) noexcept;
  ~Attribute();
};

enum class VisibilityKind : std::uint8_t { Inherited, Public, Restricted };

// `pub`, `pub(crate)`, `pub(super)`, `pub(self)`, `pub(in path)`, `crate`.
struct Visibility {
  VisibilityKind kind = VisibilityKind::Inherited;
  TokenStream tokens;  // exactly what was written

  Visibility();
  Visibility(const Visibility&);
  Visibility(Visibility&&) noexcept;
  Visibility& operator=(const Visibility&);
  Visibility& operator=(Visibility&&) noexcept;
  ~Visibility();
};

struct Field {
  Vec<Attribute> attrs;
  Visibility vis;
  Opt<Ident> ident;  // absent for tuple fields
  SpanId colon = kCallSite;
  Type ty;
  JointBits joint = 0;  // 0: colon

  Field();
  Field(const Field&);
  Field(Field&&) noexcept;
  Field& operator=(const Field&);
  Field& operator=(Field&&) noexcept;
  ~Field();
};

enum class FieldsKind : std::uint8_t { Named, Unnamed, Unit };

struct Fields {
  FieldsKind kind = FieldsKind::Unit;
  SpanId delim = kCallSite;  // the `{...}` or `(...)` group
  Punctuated<Field> fields;

  Fields();
  Fields(const Fields&);
  Fields(Fields&&) noexcept;
  Fields& operator=(const Fields&);
  Fields& operator=(Fields&&) noexcept;
  ~Fields();
};

struct Variant {
  Vec<Attribute> attrs;
  Ident ident;
  Fields fields;
  Opt<SpanId> eq;        // `= discriminant`
  Box<Expr> discriminant;  // boxed: an enum has many variants, few discriminants
  JointBits joint = 0;             // 0: eq

  Variant();
  Variant(const Variant&);
  Variant(Variant&&) noexcept;
  Variant& operator=(const Variant&);
  Variant& operator=(Variant&&) noexcept;
  ~Variant();
};

enum class DataKind : std::uint8_t { Struct, Enum, Union };

struct DeriveInput {
  Vec<Attribute> attrs;
  Visibility vis;
  DataKind kind = DataKind::Struct;
  SpanId keyword = kCallSite;  // `struct`, `enum` or `union`
  Ident ident;
  Generics generics;
  Fields fields;                  // Struct, Union (always Named for a union)
  SpanId brace = kCallSite;       // Enum: the `{...}` group
  Punctuated<Variant> variants;   // Enum
  Opt<SpanId> semi;     // Struct: `;` after a tuple or unit struct
  // Struct: the where-clause was written after the tuple fields
  // (`struct S<T>(T) where T: X;`).
  bool where_after_fields = false;
  JointBits joint = 0;  // 0: semi

  DeriveInput();
  DeriveInput(const DeriveInput&);
  DeriveInput(DeriveInput&&) noexcept;
  DeriveInput& operator=(const DeriveInput&);
  DeriveInput& operator=(DeriveInput&&) noexcept;
  ~DeriveInput();
};

// ---------------------------------------------------------------------------
// Parsing

// Thrown by the stream-level parsers; the whole-input wrappers below catch it.
struct ParseFailure {
  Error error;
};

// A cursor over the token trees tokens[begin, end) of one stream.
class ParseStream {
 public:
  // `end_span` is where "unexpected end of input" errors point: the span of
  // the group being parsed, or the call site at top level.
  ParseStream(const TokenStream& tokens, std::size_t begin, std::size_t end,
              SpanId end_span = kCallSite);
  explicit ParseStream(const TokenStream& tokens, SpanId end_span = kCallSite);

  // The accessors and one-token peeks are inlined: the parsers call them
  // for every token, and at -O0 each would be a call.
  BRELK_INLINE bool empty() const { return pos_ >= end_; }
  BRELK_INLINE std::size_t pos() const { return pos_; }
  BRELK_INLINE void set_pos(std::size_t p) { pos_ = p; }
  BRELK_INLINE std::size_t end() const { return end_; }
  BRELK_INLINE const TokenStream& stream() const { return *tokens_; }
  BRELK_INLINE SpanId end_span() const { return end_span_; }

  // The first token of the n-th tree ahead, or null past the end.
  const Token* peek(std::size_t n) const noexcept;
  BRELK_INLINE const Token* peek() const { return pos_ < end_ ? tokens_->tokens.data() + pos_ : nullptr; }
  bool peek_punct(char c) const noexcept;
  // `op` made of joint puncts, e.g. "::" (a `:` joint to a following `:`).
  bool peek_op(std::string_view op) const noexcept;
  bool peek_ident() const noexcept;
  bool peek_ident(std::string_view text) const noexcept;
  bool peek_lifetime() const noexcept;
  bool peek_group(Delimiter d) const noexcept;
  bool peek_literal() const noexcept;

  // Steps over one token tree and returns its first token.
  const Token& advance();
  SpanId expect_punct(char c);               // fails with "expected `c`"
  Spans2 expect_op2(std::string_view op);    // a two-character operator
  SpanId expect_keyword(std::string_view kw);
  Ident parse_ident();  // any identifier, keywords included
  Lifetime parse_lifetime();
  // The group at the cursor: returns a stream over its contents (ending at
  // the group's span) and steps over it. Fails unless a group of `d` is next.
  ParseStream parse_group(Delimiter d, SpanId* span = nullptr);
  // The remaining trees, copied.
  TokenStream rest() const noexcept;

  // An error at the current token, or "unexpected end of input, <msg>" at
  // `end_span` when nothing is left.
  Error error(std::string_view message) const;
  [[noreturn]] void fail(std::string_view message) const;
  // Fails with "unexpected token" unless the stream is exhausted.
  void expect_end() const;

  // Nesting depth of the node being parsed; streams made by `parse_group`
  // start at their parent's depth. Recursive parsers fail with "nesting too
  // deep" past a fixed limit, so hostile input cannot exhaust the stack.
  std::size_t depth() const noexcept { return depth_; }
  void set_depth(std::size_t d) { depth_ = d; }

 private:
  // Fails with "unexpected end of input" at `end_span`.
  [[noreturn]] void fail_at_end() const;

  const TokenStream* tokens_;
  std::size_t pos_, end_;
  SpanId end_span_;
  std::size_t depth_ = 0;
};

// Stream-level parsers: parse one node at the cursor, throw ParseFailure.
Attribute parse_attribute(ParseStream& in);
Vec<Attribute> parse_outer_attributes(ParseStream& in);
Visibility parse_visibility(ParseStream& in);
Type parse_type(ParseStream& in);
Path parse_path(ParseStream& in);       // type-style path: `a::b<T>`, `Fn(A) -> B`
Path parse_mod_path(ParseStream& in);   // no arguments: `a::b::c`
QPath parse_type_qpath(ParseStream& in);
QPath parse_expr_path(ParseStream& in); // `a::b::<T>`, `<T as Tr>::f`
// An expression up to the `,` or `;` that ends it (or the end of the
// stream); forms the Pratt parser does not type are kept as Verbatim tokens.
Expr parse_expr(ParseStream& in);
Generics parse_generics(ParseStream& in);  // `<...>` if present
WhereClause parse_where_clause(ParseStream& in);  // at `where`
WherePredicate parse_where_predicate(ParseStream& in);
TypeParamBound parse_type_param_bound(ParseStream& in);
DeriveInput parse_derive_input(ParseStream& in);

// Whole-input parsers: the node must use every token. On failure they return
// nullopt and set `*error`. `end_span` as for ParseStream.
Opt<DeriveInput> parse_derive_input(const TokenStream& tokens, Error* error);
Opt<Path> parse_path_all(const TokenStream& tokens, SpanId end_span, Error* error);
Opt<QPath> parse_expr_path_all(const TokenStream& tokens, SpanId end_span, Error* error);
Opt<Type> parse_type_all(const TokenStream& tokens, SpanId end_span, Error* error);
Opt<Expr> parse_expr_all(const TokenStream& tokens, SpanId end_span, Error* error);
// `text` read as a path when it is ASCII identifiers separated by `::` (a
// leading `::` allowed), the common `"module::function"` of attribute
// values: into `out` (empty) what lexing `text` with every token at `span`
// and parsing it as a path gives, without lexing. False for anything else,
// with `out` to be dropped.
bool parse_plain_path(std::string_view text, SpanId span, Path& out);
// Comma-separated where-predicates with an optional trailing comma; an empty
// input gives an empty list.
Opt<Punctuated<WherePredicate>> parse_where_predicates_all(const TokenStream& tokens,
                                                                     SpanId end_span,
                                                                     Error* error);

// ---------------------------------------------------------------------------
// Printing back to tokens (with the nodes' own spans).

void to_tokens(const Ident& n, TokenStream& out);
void to_tokens(const Lifetime& n, TokenStream& out);
void to_tokens(const Path& n, TokenStream& out);
void to_tokens(const QPath& n, TokenStream& out);
void to_tokens(const Type& n, TokenStream& out);
void to_tokens(const Expr& n, TokenStream& out);
void to_tokens(const GenericArgument& n, TokenStream& out);
void to_tokens(const TypeParamBound& n, TokenStream& out);
void to_tokens(const BoundLifetimes& n, TokenStream& out);
void to_tokens(const LifetimeParam& n, TokenStream& out);
void to_tokens(const GenericParam& n, TokenStream& out);
void to_tokens(const WherePredicate& n, TokenStream& out);
void to_tokens(const WhereClause& n, TokenStream& out);  // nothing when no predicates
void to_tokens(const Attribute& n, TokenStream& out);
void to_tokens(const Visibility& n, TokenStream& out);
void to_tokens(const Field& n, TokenStream& out);
void to_tokens(const Fields& n, TokenStream& out);
void to_tokens(const Variant& n, TokenStream& out);
void to_tokens(const DeriveInput& n, TokenStream& out);

template <class T>
TokenStream tokens_of(const T& node) {
  TokenStream out;
  to_tokens(node, out);
  return out;
}

// The three forms of an item's generics in an impl:
//   impl #impl_generics Trait for Name #type_generics #where_clause
// impl: `<'a, T: Bound, const N: usize>` without defaults (empty when no
// params); type: `<'a, T, N>` (empty when no params); where: the clause or
// nothing when it has no predicates.
void impl_generics_to_tokens(const Generics& g, TokenStream& out);
void type_generics_to_tokens(const Generics& g, TokenStream& out);
void where_clause_to_tokens(const Generics& g, TokenStream& out);

}  // namespace brelk::syntax
