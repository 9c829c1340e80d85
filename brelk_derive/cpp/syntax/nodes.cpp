// The special members of the syntax-tree nodes, defaulted in one place (see
// the note in parse.h). Copy assignment copies into a temporary and moves it
// in: a defaulted one would instantiate the element-wise copy-assignment code
// of every vector and optional member type, the largest share of this
// layer's compile time, for an operation the generators hardly use.
#include "syntax/parse.h"

namespace brelk::syntax {

// Being defaulted outside the class makes this constructor user-provided, so even
// `AngleBracketedArgs()` does not zero the members first. A scalar member needs an initializer in
// the class or it starts indeterminate. The same holds for the other nodes below.
AngleBracketedArgs::AngleBracketedArgs() = default;
// Copies member by member, so a member added to the class is picked up without an edit here.
// Without `noexcept` it counts as able to throw, which makes the copy constructor of an `Opt` of
// this type non-noexcept too.
AngleBracketedArgs::AngleBracketedArgs(const AngleBracketedArgs&) = default;
// The `noexcept` has to match the declaration. An exception from a member's move would end the
// program through std::terminate; the move constructor of `Opt` makes the same promise.
AngleBracketedArgs::AngleBracketedArgs(AngleBracketedArgs&&) noexcept = default;
// The temporary is an rvalue, so the inner `=` picks the move assignment below. If that overload
// were removed, this operator would call itself without end.
AngleBracketedArgs& AngleBracketedArgs::operator=(const AngleBracketedArgs& other) {
  // The test just saves a needless copy; self-assignment through the temporary would give the same
  // value.
  if (this != &other) *this = AngleBracketedArgs(other);
  return *this;
}
// There is no self-check at this level, so moving a node onto itself relies on its members. An
// `Opt` member returns early in that case.
AngleBracketedArgs& AngleBracketedArgs::operator=(AngleBracketedArgs&&) noexcept = default;
// A user-declared destructor suppresses the implicit moves, so the two move members have to be
// spelled out; without them a move would quietly become a copy.
AngleBracketedArgs::~AngleBracketedArgs() = default;

ParenthesizedArgs::ParenthesizedArgs() = default;
ParenthesizedArgs::ParenthesizedArgs(const ParenthesizedArgs&) = default;
ParenthesizedArgs::ParenthesizedArgs(ParenthesizedArgs&&) noexcept = default;
// The copy is complete before the target changes. If copying throws, for example when memory runs
// out, the target keeps its old value.
ParenthesizedArgs& ParenthesizedArgs::operator=(const ParenthesizedArgs& other) {
  if (this != &other) *this = ParenthesizedArgs(other);
  return *this;
}
ParenthesizedArgs& ParenthesizedArgs::operator=(ParenthesizedArgs&&) noexcept = default;
ParenthesizedArgs::~ParenthesizedArgs() = default;

// `push_segment` in meta.cpp creates a segment with this constructor and sets just its identifier.
// `ParseNestedMeta::path_tokens` then tests `args_kind` against `PathArgsKind::None`, so it
// depends on the starting value that member gets here.
PathSegment::PathSegment() = default;
PathSegment::PathSegment(const PathSegment&) = default;
// `push_segment` reserves room itself, doubling from 1: a path `a::b::c` asks for room for 1, 2
// and then 4 segments. Growing means relocating the segments already there.
PathSegment::PathSegment(PathSegment&&) noexcept = default;
PathSegment& PathSegment::operator=(const PathSegment& other) {
  if (this != &other) *this = PathSegment(other);
  return *this;
}
PathSegment& PathSegment::operator=(PathSegment&&) noexcept = default;
PathSegment::~PathSegment() = default;

// `parse_meta_path` appends to the path it is given and sets `leading_colon` only when it sees
// one, so it counts on a new path having no segments and no leading colon.
Path::Path() = default;
Path::Path(const Path&) = default;
// Used when a finished path is handed to the first `ParseNestedMeta` constructor. `segments` and
// `seps` have to travel together, as a path read by `parse_meta_path` has one separator fewer than
// it has segments.
Path::Path(Path&&) noexcept = default;
Path& Path::operator=(const Path& other) {
  if (this != &other) *this = Path(other);
  return *this;
}
Path& Path::operator=(Path&&) noexcept = default;
Path::~Path() = default;

QSelf::QSelf() = default;
QSelf::QSelf(const QSelf&) = default;
QSelf::QSelf(QSelf&&) noexcept = default;
QSelf& QSelf::operator=(const QSelf& other) {
  if (this != &other) *this = QSelf(other);
  return *this;
}
QSelf& QSelf::operator=(QSelf&&) noexcept = default;
QSelf::~QSelf() = default;

QPath::QPath() = default;
QPath::QPath(const QPath&) = default;
QPath::QPath(QPath&&) noexcept = default;
// A moved-from `Opt` keeps its flag set and holds a moved-from value. A node that has been moved
// from can therefore still report an optional part as present; assign to it before reading it
// again.
QPath& QPath::operator=(const QPath& other) {
  if (this != &other) *this = QPath(other);
  return *this;
}
QPath& QPath::operator=(QPath&&) noexcept = default;
QPath::~QPath() = default;

LifetimeParam::LifetimeParam() = default;
LifetimeParam::LifetimeParam(const LifetimeParam&) = default;
LifetimeParam::LifetimeParam(LifetimeParam&&) noexcept = default;
LifetimeParam& LifetimeParam::operator=(const LifetimeParam& other) {
  if (this != &other) *this = LifetimeParam(other);
  return *this;
}
LifetimeParam& LifetimeParam::operator=(LifetimeParam&&) noexcept = default;
LifetimeParam::~LifetimeParam() = default;

BoundLifetimes::BoundLifetimes() = default;
BoundLifetimes::BoundLifetimes(const BoundLifetimes&) = default;
BoundLifetimes::BoundLifetimes(BoundLifetimes&&) noexcept = default;
// One assignment costs a full copy, a move and the destruction of the temporary. Storage the
// target already owns is not reused for the copy, unlike with element-wise assignment.
BoundLifetimes& BoundLifetimes::operator=(const BoundLifetimes& other) {
  if (this != &other) *this = BoundLifetimes(other);
  return *this;
}
BoundLifetimes& BoundLifetimes::operator=(BoundLifetimes&&) noexcept = default;
BoundLifetimes::~BoundLifetimes() = default;

TraitBound::TraitBound() = default;
TraitBound::TraitBound(const TraitBound&) = default;
TraitBound::TraitBound(TraitBound&&) noexcept = default;
// Copy-assigning an `Opt<TraitBound>` reaches this operator when both sides hold a value. When the
// target is empty, `Opt` uses the copy constructor instead.
TraitBound& TraitBound::operator=(const TraitBound& other) {
  if (this != &other) *this = TraitBound(other);
  return *this;
}
TraitBound& TraitBound::operator=(TraitBound&&) noexcept = default;
TraitBound::~TraitBound() = default;

TypeParamBound::TypeParamBound() = default;
TypeParamBound::TypeParamBound(const TypeParamBound&) = default;
TypeParamBound::TypeParamBound(TypeParamBound&&) noexcept = default;
TypeParamBound& TypeParamBound::operator=(const TypeParamBound& other) {
  if (this != &other) *this = TypeParamBound(other);
  return *this;
}
TypeParamBound& TypeParamBound::operator=(TypeParamBound&&) noexcept = default;
TypeParamBound::~TypeParamBound() = default;

BareFnArg::BareFnArg() = default;
BareFnArg::BareFnArg(const BareFnArg&) = default;
BareFnArg::BareFnArg(BareFnArg&&) noexcept = default;
BareFnArg& BareFnArg::operator=(const BareFnArg& other) {
  if (this != &other) *this = BareFnArg(other);
  return *this;
}
BareFnArg& BareFnArg::operator=(BareFnArg&&) noexcept = default;
BareFnArg::~BareFnArg() = default;

BareFn::BareFn() = default;
BareFn::BareFn(const BareFn&) = default;
BareFn::BareFn(BareFn&&) noexcept = default;
// No member is named here, so the operator needs no change when the class gains one; the copy
// constructor and the move assignment carry it over.
BareFn& BareFn::operator=(const BareFn& other) {
  if (this != &other) *this = BareFn(other);
  return *this;
}
BareFn& BareFn::operator=(BareFn&&) noexcept = default;
BareFn::~BareFn() = default;

Macro::Macro() = default;
Macro::Macro(const Macro&) = default;
Macro::Macro(Macro&&) noexcept = default;
Macro& Macro::operator=(const Macro& other) {
  if (this != &other) *this = Macro(other);
  return *this;
}
Macro& Macro::operator=(Macro&&) noexcept = default;
Macro::~Macro() = default;

Type::Type() = default;
Type::Type(const Type&) = default;
Type::Type(Type&&) noexcept = default;
// `other` may lie inside the tree this node owns, as when a type is replaced by a type nested in
// it. The copy is taken while that tree is still whole, and the old contents are released
// afterwards.
Type& Type::operator=(const Type& other) {
  if (this != &other) *this = Type(other);
  return *this;
}
// Unlike the copy assignment, this takes no temporary first. To replace a node with a part of
// itself, move the part into a local variable and then assign that.
Type& Type::operator=(Type&&) noexcept = default;
Type::~Type() = default;

GenericArgument::GenericArgument() = default;
GenericArgument::GenericArgument(const GenericArgument&) = default;
GenericArgument::GenericArgument(GenericArgument&&) noexcept = default;
GenericArgument& GenericArgument::operator=(const GenericArgument& other) {
  if (this != &other) *this = GenericArgument(other);
  return *this;
}
GenericArgument& GenericArgument::operator=(GenericArgument&&) noexcept = default;
GenericArgument::~GenericArgument() = default;

Expr::Expr() = default;
Expr::Expr(const Expr&) = default;
Expr::Expr(Expr&&) noexcept = default;
Expr& Expr::operator=(const Expr& other) {
  if (this != &other) *this = Expr(other);
  return *this;
}
Expr& Expr::operator=(Expr&&) noexcept = default;
// Members are destroyed in reverse order of declaration, and what they own goes with them. A
// reference into an expression ends with it, including one taken from an unnamed `parse_expr`
// result.
Expr::~Expr() = default;

WherePredicate::WherePredicate() = default;
WherePredicate::WherePredicate(const WherePredicate&) = default;
WherePredicate::WherePredicate(WherePredicate&&) noexcept = default;
WherePredicate& WherePredicate::operator=(const WherePredicate& other) {
  if (this != &other) *this = WherePredicate(other);
  return *this;
}
WherePredicate& WherePredicate::operator=(WherePredicate&&) noexcept = default;
WherePredicate::~WherePredicate() = default;

WhereClause::WhereClause() = default;
WhereClause::WhereClause(const WhereClause&) = default;
WhereClause::WhereClause(WhereClause&&) noexcept = default;
WhereClause& WhereClause::operator=(const WhereClause& other) {
  if (this != &other) *this = WhereClause(other);
  return *this;
}
WhereClause& WhereClause::operator=(WhereClause&&) noexcept = default;
WhereClause::~WhereClause() = default;

TypeParam::TypeParam() = default;
TypeParam::TypeParam(const TypeParam&) = default;
TypeParam::TypeParam(TypeParam&&) noexcept = default;
TypeParam& TypeParam::operator=(const TypeParam& other) {
  if (this != &other) *this = TypeParam(other);
  return *this;
}
TypeParam& TypeParam::operator=(TypeParam&&) noexcept = default;
TypeParam::~TypeParam() = default;

ConstParam::ConstParam() = default;
ConstParam::ConstParam(const ConstParam&) = default;
ConstParam::ConstParam(ConstParam&&) noexcept = default;
ConstParam& ConstParam::operator=(const ConstParam& other) {
  if (this != &other) *this = ConstParam(other);
  return *this;
}
ConstParam& ConstParam::operator=(ConstParam&&) noexcept = default;
ConstParam::~ConstParam() = default;

GenericParam::GenericParam() = default;
GenericParam::GenericParam(const GenericParam&) = default;
GenericParam::GenericParam(GenericParam&&) noexcept = default;
GenericParam& GenericParam::operator=(const GenericParam& other) {
  if (this != &other) *this = GenericParam(other);
  return *this;
}
GenericParam& GenericParam::operator=(GenericParam&&) noexcept = default;
GenericParam::~GenericParam() = default;

Generics::Generics() = default;
Generics::Generics(const Generics&) = default;
Generics::Generics(Generics&&) noexcept = default;
Generics& Generics::operator=(const Generics& other) {
  if (this != &other) *this = Generics(other);
  return *this;
}
Generics& Generics::operator=(Generics&&) noexcept = default;
Generics::~Generics() = default;

// `parse_nested_meta` switches on `meta` and then reads the fields of that form, such as `args`
// for a list or `eq` for a name-value. Code that builds an attribute by hand must set `meta`
// together with those fields.
Attribute::Attribute() = default;
Attribute::Attribute(const Attribute&) = default;
Attribute::Attribute(Attribute&&) noexcept = default;
Attribute& Attribute::operator=(const Attribute& other) {
  if (this != &other) *this = Attribute(other);
  return *this;
}
// The test helper `Attr1` relies on this: it default-constructs its attribute and then assigns the
// parsed one. If parsing throws, the assignment does not run and the default stays.
Attribute& Attribute::operator=(Attribute&&) noexcept = default;
Attribute::~Attribute() = default;

Visibility::Visibility() = default;
Visibility::Visibility(const Visibility&) = default;
Visibility::Visibility(Visibility&&) noexcept = default;
Visibility& Visibility::operator=(const Visibility& other) {
  if (this != &other) *this = Visibility(other);
  return *this;
}
Visibility& Visibility::operator=(Visibility&&) noexcept = default;
Visibility::~Visibility() = default;

Field::Field() = default;
Field::Field(const Field&) = default;
Field::Field(Field&&) noexcept = default;
Field& Field::operator=(const Field& other) {
  if (this != &other) *this = Field(other);
  return *this;
}
Field& Field::operator=(Field&&) noexcept = default;
Field::~Field() = default;

Fields::Fields() = default;
Fields::Fields(const Fields&) = default;
Fields::Fields(Fields&&) noexcept = default;
Fields& Fields::operator=(const Fields& other) {
  if (this != &other) *this = Fields(other);
  return *this;
}
Fields& Fields::operator=(Fields&&) noexcept = default;
Fields::~Fields() = default;

Variant::Variant() = default;
Variant::Variant(const Variant&) = default;
Variant::Variant(Variant&&) noexcept = default;
Variant& Variant::operator=(const Variant& other) {
  if (this != &other) *this = Variant(other);
  return *this;
}
Variant& Variant::operator=(Variant&&) noexcept = default;
Variant::~Variant() = default;

// A new node type that declares its special members in the same way needs its own group of six
// definitions here. Leaving one out shows up as an undefined symbol at link time, once something
// uses it.
DeriveInput::DeriveInput() = default;
DeriveInput::DeriveInput(const DeriveInput&) = default;
DeriveInput::DeriveInput(DeriveInput&&) noexcept = default;
DeriveInput& DeriveInput::operator=(const DeriveInput& other) {
  if (this != &other) *this = DeriveInput(other);
  return *this;
}
DeriveInput& DeriveInput::operator=(DeriveInput&&) noexcept = default;
DeriveInput::~DeriveInput() = default;

}  // namespace brelk::syntax
