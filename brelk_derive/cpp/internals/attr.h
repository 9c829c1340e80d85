// The `#[brelk(...)]` attributes of containers, variants and fields: value
// slots with duplicate detection, the readers that turn keyword values into
// typed values, and the three parsed records every generator reads.
//
// Parsing never fails: every problem is recorded in the `Ctxt` with its span
// and the record is built from best-effort values. Readers throw
// `syntax::ParseFailure` for malformed input (missing `=`, bad value, bad
// `serialize = ..., deserialize = ...` list); the attribute loop records it
// and abandons the rest of that one attribute.
#pragma once

#include <string>
#include <utility>

#include "internals/case.h"
#include "internals/ctxt.h"
#include "internals/flat_set.h"
#include "internals/name.h"
#include "internals/symbol.h"
#include "syntax/meta.h"
#include "syntax/opt.h"
#include "syntax/parse.h"
#include "syntax/token.h"
#include "syntax/vec.h"

namespace brelk::internals::attr {

// ---------------------------------------------------------------------------
// Slots

// Records "duplicate brelk attribute `name`" at `origin`: one function for
// the slots of every value type, which would otherwise each compile the
// message's building.
void report_duplicate(const Ctxt& cx, const syntax::TokenStream& origin, Symbol name);

// One optional value of a keyword. A second `set` is reported as
// "duplicate brelk attribute `name`" at its origin; the first value stays.
template <class T>
class Attr {
 public:
  Attr(const Ctxt& cx, Symbol name) : cx_(&cx), name_(name) {}
  static Attr none(const Ctxt& cx, Symbol name) { return Attr(cx, name); }

  // `origin` is the keyword's syntax, as a rule the keyword path.
  void set(const syntax::TokenStream& origin, T value) {
    if (value_) {
      report_duplicate(*cx_, origin, name_);
    } else {
      tokens_ = origin;
      value_ = std::move(value);
    }
  }
  template <class Node>
  void set(const Node& origin, T value) {
    set(syntax::tokens_of(origin), std::move(value));
  }
  template <class Origin>
  void set_opt(const Origin& origin, Opt<T> value) {
    if (value) set(origin, std::move(*value));
  }
  // Stores `value` only when empty; never reports.
  void set_if_none(T value) {
    if (!value_) value_ = std::move(value);
  }
  // The value (moved out of the slot).
  Opt<T> get() { return std::move(value_); }
  // The value with the tokens of the keyword that set it.
  Opt<std::pair<syntax::TokenStream, T>> get_with_tokens() {
    if (!value_) return nullopt;
    return std::make_pair(std::move(tokens_), std::move(*value_));
  }
  bool has_value() const noexcept { return value_.has_value(); }
  Symbol name() const noexcept { return name_; }

 private:
  const Ctxt* cx_;
  Symbol name_;
  syntax::TokenStream tokens_;
  Opt<T> value_;
};

// The empty value of flag slots.
struct Unit {};

// A flag keyword; given twice it is a duplicate.
class BoolAttr {
 public:
  BoolAttr(const Ctxt& cx, Symbol name) : attr_(cx, name) {}
  static BoolAttr none(const Ctxt& cx, Symbol name) { return BoolAttr(cx, name); }
  template <class Origin>
  void set_true(const Origin& origin) {
    attr_.set(origin, Unit{});
  }
  bool get() { return attr_.get().has_value(); }
  // The flag with the tokens of the keyword that set it.
  Opt<syntax::TokenStream> get_with_tokens() {
    auto v = attr_.get_with_tokens();
    if (!v) return nullopt;
    return std::move(v->first);
  }

 private:
  Attr<Unit> attr_;
};

// Any number of values of a keyword; `at_most_one` reports a second one.
template <class T>
class VecAttr {
 public:
  VecAttr(const Ctxt& cx, Symbol name) : cx_(&cx), name_(name) {}
  static VecAttr none(const Ctxt& cx, Symbol name) { return VecAttr(cx, name); }

  // Remembers the origin of the second value; never reports.
  void insert(const syntax::TokenStream& origin, T value) {
    if (values_.size() == 1) duplicate_tokens_ = origin;
    values_.push_back(std::move(value));
  }
  template <class Node>
  void insert(const Node& origin, T value) {
    insert(syntax::tokens_of(origin), std::move(value));
  }
  // The single value; more than one is reported at the second's origin and
  // gives nothing.
  Opt<T> at_most_one() {
    if (values_.size() > 1) {
      report_duplicate(*cx_, duplicate_tokens_, name_);
      return nullopt;
    }
    if (values_.empty()) return nullopt;
    return std::move(values_[0]);
  }
  // All values in insertion order.
  Vec<T> get() { return std::move(values_); }
  Symbol name() const noexcept { return name_; }

 private:
  const Ctxt* cx_;
  Symbol name_;
  syntax::TokenStream duplicate_tokens_;
  Vec<T> values_;
};

// ---------------------------------------------------------------------------
// Value types

// Lifetimes ordered by name (without the apostrophe).
struct LifetimeLess {
  bool operator()(const syntax::Lifetime& a, const syntax::Lifetime& b) const {
    return a.ident.text < b.ident.text;
  }
};
using LifetimeSet = FlatSet<syntax::Lifetime, LifetimeLess>;

using WherePredicates = Vec<syntax::WherePredicate>;

// How a missing value is filled when deserializing (containers and fields).
struct Default {
  enum Kind : std::uint8_t {
    None,      // no default
    Trait,     // the type's `Default` implementation (flag `default`)
    Function,  // the function `path` (`default = "path"`)
  };
  Kind kind = None;
  syntax::QPath path;  // Function: an expression path

  static Default none() { return {}; }
  static Default trait() { return {Trait, {}}; }
  static Default function(syntax::QPath path) { return {Function, std::move(path)}; }
  bool is_none() const noexcept { return kind == None; }
};

// The enum representation.
struct TagType {
  enum Kind : std::uint8_t {
    Externally,  // {"Variant": content}; also every struct without `tag`
    Internally,  // {"tag": "Variant", ...content}
    Adjacently,  // {"tag": "Variant", "content": content}
    Untagged,    // content alone
  };
  Kind kind = Externally;
  std::string tag;      // Internally, Adjacently
  std::string content;  // Adjacently
};

// Whether an enum is a field or variant identifier.
enum class IdentifierKind : std::uint8_t { None, Field, Variant };

// `borrow` on a newtype variant, applied to its single field.
struct BorrowAttribute {
  syntax::Path path;                       // the keyword as written, for spans
  Opt<LifetimeSet> lifetimes;    // absent for the flag form
};

// ---------------------------------------------------------------------------
// Readers. `meta` is the keyword being parsed, positioned after its path.
// They throw syntax::ParseFailure; recorded errors leave the result empty.

// The identifier with every leading `r#` removed, same span.
syntax::Ident unraw(const syntax::Ident& ident);
// `Name::from(unraw(ident))` with one copy of the text.
Name unraw_name(const syntax::Ident& ident);

// `= "..."`: the string literal, or nothing after recording
// "expected brelk {attr} attribute to be a string: `{key} = \"...\"`".
Opt<syntax::LitStr> get_lit_str(const Ctxt& cx, Symbol attr_name,
                                          syntax::ParseNestedMeta& meta);
Opt<syntax::LitStr> get_lit_str2(const Ctxt& cx, Symbol attr_name, Symbol meta_item_name,
                                           syntax::ParseNestedMeta& meta);
// `= "path"` parsed as a mod-style/type path, an expression path, or a type;
// the parsed tokens carry the literal's span.
Opt<syntax::Path> parse_lit_into_path(const Ctxt& cx, Symbol attr_name,
                                                syntax::ParseNestedMeta& meta);
Opt<syntax::QPath> parse_lit_into_expr_path(const Ctxt& cx, Symbol attr_name,
                                                      syntax::ParseNestedMeta& meta);
Opt<syntax::Type> parse_lit_into_ty(const Ctxt& cx, Symbol attr_name,
                                              syntax::ParseNestedMeta& meta);
// `= "T: A, U: B"`; empty after an error or for an empty string.
WherePredicates parse_lit_into_where(const Ctxt& cx, Symbol attr_name, Symbol meta_item_name,
                                     syntax::ParseNestedMeta& meta);
// `= "'a + 'b"` for `borrow`; empty after an error.
LifetimeSet parse_lit_into_lifetimes(const Ctxt& cx, syntax::ParseNestedMeta& meta);

// The `keyword = v` / `keyword(serialize = v, deserialize = v)` sub-grammar:
// the serialize side first. `read` is called with the keyword and the key
// actually written (`keyword`, `serialize` or `deserialize`).
template <class T>
using SideReader =
    syntax::FunctionRef<Opt<T>(const Ctxt&, Symbol, Symbol, syntax::ParseNestedMeta&)>;
template <class T>
std::pair<VecAttr<T>, VecAttr<T>> get_ser_and_de(const Ctxt& cx, Symbol attr_name,
                                                 syntax::ParseNestedMeta& meta,
                                                 const SideReader<T>& read);

// `rename` sides, each at most one.
std::pair<Opt<syntax::LitStr>, Opt<syntax::LitStr>> get_renames(
    const Ctxt& cx, Symbol attr_name, syntax::ParseNestedMeta& meta);
// `rename` with every deserialize-side value kept.
std::pair<Opt<syntax::LitStr>, Vec<syntax::LitStr>> get_multiple_renames(
    const Ctxt& cx, syntax::ParseNestedMeta& meta);
// `bound` sides, each at most one.
std::pair<Opt<WherePredicates>, Opt<WherePredicates>> get_where_predicates(
    const Ctxt& cx, syntax::ParseNestedMeta& meta);

// ---------------------------------------------------------------------------
// Type predicates (each looks through invisible groups first).

// No leading `::`, one segment named `name`, no generic arguments.
bool is_primitive_path(const syntax::Path& path, std::string_view name);
bool is_primitive_type(const syntax::Type& ty, std::string_view name);
bool is_str(const syntax::Type& ty);
bool is_slice_u8(const syntax::Type& ty);
// A shared reference (not `&mut`) whose referent satisfies `inner`.
bool is_reference(const syntax::Type& ty,
                  const syntax::FunctionRef<bool(const syntax::Type&)>& inner);
bool is_implicitly_borrowed_reference(const syntax::Type& ty);
// `...::Option<X>` with one argument satisfying `inner`.
bool is_option(const syntax::Type& ty,
               const syntax::FunctionRef<bool(const syntax::Type&)>& inner);
// `&str`, `&[u8]`, or `Option` of one of them.
bool is_implicitly_borrowed(const syntax::Type& ty);
// `...::Cow<'a, X>` with `X` satisfying `inner`.
bool is_cow(const syntax::Type& ty,
            const syntax::FunctionRef<bool(const syntax::Type&)>& inner);

// Every lifetime written in `ty` (macro invocations are searched token by token).
void collect_lifetimes(const syntax::Type& ty, LifetimeSet& out);
void collect_lifetimes_from_tokens(const syntax::TokenStream& tokens, LifetimeSet& out);

class Variant;

// The lifetimes of the field's type, or nothing after recording
// "field `name` has no lifetimes to borrow" spanned by the field.
Opt<LifetimeSet> borrowable_lifetimes(const Ctxt& cx, const std::string& name,
                                                const syntax::Field& field);

// Pieces shared by the three record parsers.
namespace detail {

// `attribute` read as if the invisible groups a declarative macro puts
// around substituted fragments were not there: the arguments of a list
// without them (a group right after a `=` is a value and stays), a verbatim
// `#[⟦path(...)⟧]` (from `#[$m]`) parsed again. Nothing when there is no
// such group to remove.
Opt<syntax::Attribute> without_invisible_groups(const syntax::Attribute& attribute);
// Whether `attrs` may hold keywords for `for_each_brelk_meta`: an attribute
// written `#[brelk...]`, or a verbatim one (`#[$m]` from a declarative macro
// may be one). The records of the many fields and variants without either
// skip their keyword slots altogether.
bool may_have_brelk_meta(const Vec<syntax::Attribute>& attrs);
// Calls `logic` for every keyword of every `#[brelk(...)]` in `attrs`
// (skipping `#[brelk()]`), invisible groups removed as above; a failure is
// recorded and ends that attribute.
void for_each_brelk_meta(const Ctxt& cx, const Vec<syntax::Attribute>& attrs,
                         const syntax::FunctionRef<void(syntax::ParseNestedMeta&)>& logic);
// `rename_all` / `rename_all_fields` into the two rule slots: an unknown rule
// is recorded on its literal (only once for the `=` form).
void read_rename_rules(const Ctxt& cx, Symbol keyword, syntax::ParseNestedMeta& meta,
                       Attr<RenameRule>& ser, Attr<RenameRule>& de);
// Fails with "unknown brelk {what} attribute `{path}`" at the keyword.
[[noreturn]] void unknown_attribute(syntax::ParseNestedMeta& meta, const std::string& what);
// `path` with one more segment `last`, carrying the path's span.
syntax::QPath with_segment(syntax::QPath path, const char* last);

}  // namespace detail

// ---------------------------------------------------------------------------
// Records

// Attributes of the struct or enum itself.
class Container {
 public:
  // Reads every `#[brelk(...)]` of `item`, plus `#[repr(...)]` and
  // `#[non_exhaustive]`. Never fails.
  static Container from_ast(const Ctxt& cx, const syntax::DeriveInput& item);
  // The same into `out`, a default record.
  static void from_ast_into(Container& out, const Ctxt& cx, const syntax::DeriveInput& item);

  // The item's name, renamed by `rename`; no aliases.
  const MultiName& name() const noexcept { return name_; }
  // `rename_all`: rules for the variants of an enum or the fields of a struct.
  RenameAllRules rename_all_rules() const noexcept { return rename_all_rules_; }
  // `rename_all_fields`: rules for the fields of every variant of an enum.
  RenameAllRules rename_all_fields_rules() const noexcept { return rename_all_fields_rules_; }
  // `transparent`.
  bool transparent() const noexcept { return transparent_; }
  // `deny_unknown_fields`.
  bool deny_unknown_fields() const noexcept { return deny_unknown_fields_; }
  // `default` / `default = "path"` (`Default::None` when absent). Named with
  // a trailing underscore because `default` is a C++ keyword.
  const Default& default_() const noexcept { return default_value_; }
  // Serialize side of `bound`; null when not given.
  const WherePredicates* ser_bound() const noexcept { return ser_bound_ ? &*ser_bound_ : nullptr; }
  // Deserialize side of `bound`; null when not given.
  const WherePredicates* de_bound() const noexcept { return de_bound_ ? &*de_bound_ : nullptr; }
  // The enum representation decided from `untagged`, `tag`, `content`.
  const TagType& tag() const noexcept { return tag_; }
  // `from = "Type"`; null when not given.
  const syntax::Type* type_from() const noexcept { return type_from_ ? &*type_from_ : nullptr; }
  // `try_from = "Type"`; null when not given.
  const syntax::Type* type_try_from() const noexcept { return type_try_from_ ? &*type_try_from_ : nullptr; }
  // `into = "Type"`; null when not given.
  const syntax::Type* type_into() const noexcept { return type_into_ ? &*type_into_ : nullptr; }
  // `remote = "path"` (`Self` replaced by the item's name); null when not given.
  const syntax::Path* remote() const noexcept { return remote_ ? &*remote_ : nullptr; }
  // A `#[repr(...)]` names `packed`.
  bool is_packed() const noexcept { return is_packed_; }
  // `field_identifier` / `variant_identifier`.
  IdentifierKind identifier() const noexcept { return identifier_; }
  // `crate = "path"`: the runtime library's path; null when not given.
  const syntax::Path* custom_brelk_path() const noexcept {
    return custom_brelk_path_ ? &*custom_brelk_path_ : nullptr;
  }
  // `expecting = "..."`; null when not given.
  const std::string* expecting() const noexcept { return expecting_ ? &*expecting_ : nullptr; }
  // A bare `#[non_exhaustive]` on the item.
  bool non_exhaustive() const noexcept { return non_exhaustive_; }

 private:
  MultiName name_;
  RenameAllRules rename_all_rules_;
  RenameAllRules rename_all_fields_rules_;
  bool transparent_ = false;
  bool deny_unknown_fields_ = false;
  Default default_value_;
  Opt<WherePredicates> ser_bound_, de_bound_;
  TagType tag_;
  Opt<syntax::Type> type_from_, type_try_from_, type_into_;
  Opt<syntax::Path> remote_;
  bool is_packed_ = false;
  IdentifierKind identifier_ = IdentifierKind::None;
  Opt<syntax::Path> custom_brelk_path_;
  Opt<std::string> expecting_;
  bool non_exhaustive_ = false;
};

// Attributes of one enum variant.
class Variant {
 public:
  // Reads every `#[brelk(...)]` of `variant`. Never fails.
  static Variant from_ast(const Ctxt& cx, const syntax::Variant& variant);
  // The same into `out`, a default record (the model builds each variant's
  // record in its place).
  static void from_ast_into(Variant& out, const Ctxt& cx, const syntax::Variant& variant);

  // The variant's names (identifier, `rename`, then the container's rules).
  const MultiName& name() const noexcept { return name_; }
  // Every name accepted when deserializing (aliases, deserialize renames and,
  // after `rename_by_rules`, the deserialize name).
  const FlatSet<Name>& aliases() const noexcept { return name_.deserialize_aliases(); }
  // Applies the container's `rename_all` to the sides not renamed explicitly.
  void rename_by_rules(RenameAllRules rules) { name_.rename_variant_by_rules(rules); }
  // `rename_all`: rules for this variant's fields.
  RenameAllRules rename_all_rules() const noexcept { return rename_all_rules_; }
  // Serialize side of `bound`; null when not given.
  const WherePredicates* ser_bound() const noexcept { return ser_bound_ ? &*ser_bound_ : nullptr; }
  // Deserialize side of `bound`; null when not given.
  const WherePredicates* de_bound() const noexcept { return de_bound_ ? &*de_bound_ : nullptr; }
  // `skip` or `skip_deserializing`.
  bool skip_deserializing() const noexcept { return skip_deserializing_; }
  // `skip` or `skip_serializing`.
  bool skip_serializing() const noexcept { return skip_serializing_; }
  // `other`.
  bool other() const noexcept { return other_; }
  // `serialize_with`, or `with` plus `serialize`; null when not given.
  const syntax::QPath* serialize_with() const noexcept {
    return serialize_with_ ? &*serialize_with_ : nullptr;
  }
  // `deserialize_with`, or `with` plus `deserialize`; null when not given.
  const syntax::QPath* deserialize_with() const noexcept {
    return deserialize_with_ ? &*deserialize_with_ : nullptr;
  }
  // `untagged`.
  bool untagged() const noexcept { return untagged_; }
  // `borrow` on a newtype variant, read by the field parser for its single
  // field; null when not given.
  const BorrowAttribute* borrow() const noexcept { return borrow_ ? &*borrow_ : nullptr; }

 private:
  MultiName name_;
  RenameAllRules rename_all_rules_;
  Opt<WherePredicates> ser_bound_, de_bound_;
  bool skip_deserializing_ = false;
  bool skip_serializing_ = false;
  bool other_ = false;
  // Boxed here and in Field: few variants and fields set these paths, and a
  // long enum has a Variant and a Field per variant.
  syntax::Box<syntax::QPath> serialize_with_, deserialize_with_;
  Opt<BorrowAttribute> borrow_;
  bool untagged_ = false;
};

// Attributes of one field of a struct or variant.
class Field {
 public:
  // `index` is the field's 0-based position; `variant` the enclosing
  // variant's record (null for struct fields); `container_default` the
  // container's `default`; `private_ident` the `__private229` identifier used
  // in runtime paths. Never fails.
  static Field from_ast(const Ctxt& cx, std::size_t index, const syntax::Field& field,
                        const Variant* variant, const Default& container_default,
                        const syntax::Ident& private_ident);
  // The same into `out`, a default record (the model builds each field's
  // record in its place).
  static void from_ast_into(Field& out, const Ctxt& cx, std::size_t index,
                            const syntax::Field& field, const Variant* variant,
                            const Default& container_default, const syntax::Ident& private_ident);

  // The field's names (identifier or position, `rename`, then the rules).
  const MultiName& name() const noexcept { return name_; }
  // Every name accepted when deserializing.
  const FlatSet<Name>& aliases() const noexcept { return name_.deserialize_aliases(); }
  // Applies the applicable `rename_all` to the sides not renamed explicitly.
  void rename_by_rules(RenameAllRules rules) { name_.rename_field_by_rules(rules); }
  // `skip` or `skip_serializing`.
  bool skip_serializing() const noexcept { return skip_serializing_; }
  // `skip` or `skip_deserializing`.
  bool skip_deserializing() const noexcept { return skip_deserializing_; }
  // `skip_serializing_if = "path"`; null when not given.
  const syntax::QPath* skip_serializing_if() const noexcept {
    return skip_serializing_if_ ? &*skip_serializing_if_ : nullptr;
  }
  // `default`; `Default::Trait` for a skipped field of a container without
  // default; else `Default::None`. Trailing underscore: `default` is a keyword.
  const Default& default_() const noexcept { return default_value_; }
  // `serialize_with`, or `with` plus `serialize`; null when not given.
  const syntax::QPath* serialize_with() const noexcept {
    return serialize_with_ ? &*serialize_with_ : nullptr;
  }
  // `deserialize_with`, `with` plus `deserialize`, or the runtime's
  // `borrow_cow_str`/`borrow_cow_bytes` for a borrowed `Cow`; null otherwise.
  const syntax::QPath* deserialize_with() const noexcept {
    return deserialize_with_ ? &*deserialize_with_ : nullptr;
  }
  // Serialize side of `bound`; null when not given.
  const WherePredicates* ser_bound() const noexcept { return ser_bound_ ? &*ser_bound_ : nullptr; }
  // Deserialize side of `bound`; null when not given.
  const WherePredicates* de_bound() const noexcept { return de_bound_ ? &*de_bound_ : nullptr; }
  // Lifetimes borrowed from the input: `borrow` on the field or its newtype
  // variant, or implicit for `&str`, `&[u8]` and `Option` of them.
  const LifetimeSet& borrowed_lifetimes() const noexcept { return borrowed_lifetimes_; }
  // `getter = "path"`; null when not given.
  const syntax::QPath* getter() const noexcept { return getter_ ? &*getter_ : nullptr; }
  // `flatten`.
  bool flatten() const noexcept { return flatten_; }
  // Whether the transparent check chose this field.
  bool transparent() const noexcept { return transparent_; }
  // Marks this field as the one a transparent container forwards to.
  void mark_transparent() { transparent_ = true; }

 private:
  MultiName name_;
  bool skip_serializing_ = false;
  bool skip_deserializing_ = false;
  syntax::Box<syntax::QPath> skip_serializing_if_;
  Default default_value_;
  syntax::Box<syntax::QPath> serialize_with_, deserialize_with_;
  Opt<WherePredicates> ser_bound_, de_bound_;
  LifetimeSet borrowed_lifetimes_;
  syntax::Box<syntax::QPath> getter_;
  bool flatten_ = false;
  bool transparent_ = false;
};

}  // namespace brelk::internals::attr
