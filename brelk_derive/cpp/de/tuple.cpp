// Deserialize bodies for tuple and newtype structs and for the tuple variants
// of externally tagged and untagged enums: a visitor reading the fields from a
// sequence (and a newtype struct's one field directly).
#include <string>
#include <utility>

#include "de/internal.h"
#include "syntax/quote.h"
#include "syntax/vec.h"

namespace brelk::de::tuple {

using syntax::Bindings;
using syntax::quote;
using syntax::quote_spanned;
using syntax::SpanId;
using syntax::TokenStream;

namespace {

// The names this file's templates bind, interned once per process (a name
// made from a string literal is hashed and looked up again at every `set`).
struct TupleBindingNames {
  syntax::Text de_impl_generics{"de_impl_generics"}, de_ty_generics{"de_ty_generics"},
      delife{"delife"}, dispatch{"dispatch"}, expecting{"expecting"}, n{"n"}, result{"result"},
      seq_param{"seq_param"}, this_type{"this_type"}, ty{"ty"}, ty_generics{"ty_generics"},
      type_name{"type_name"}, value{"value"}, visit_newtype_struct{"visit_newtype_struct"},
      visit_seq{"visit_seq"}, visitor_expr{"visitor_expr"}, where_clause{"where_clause"};
};

// The static is built on the first call and shared afterwards, and C++ makes that first
// initialisation thread safe. Callers get a const reference, so a long chain of `set` calls copies
// none of the names on the way.
const TupleBindingNames& tuple_names() noexcept {
  static const TupleBindingNames names;
  return names;
}

}  // namespace

// Builds the visitor method that reads the single field straight from a deserializer. It doesn't
// look at `skip_deserializing`, so a skipped field is still read here, while `visit_seq` fills the
// same field from its default.
TokenStream deserialize_newtype_struct(const TokenStream& construct_path, const Parameters& params,
                                       const ast::Field& field) {
  const TokenStream ty = syntax::tokens_of(*field.ty);
  // `value` becomes the right side of `let __field0: #ty = ...;`, so both branches must end in `?`
  // to unwrap the result: `parse(__e)?` for a custom function, `<f64 as
  // _brelk::Deserialize>::deserialize(__e)?` otherwise.
  TokenStream value;
  if (const syntax::QPath* with = field.attrs.deserialize_with()) {
    value = syntax::tokens_of(*with);
    // Taken before anything is appended, so the call's parentheses and `?` carry the position of
    // the path written in the attribute.
    const SpanId span = value.first_span();
    TokenStream arg;
    arg.ident("__e");
    value.group(syntax::Delimiter::Parenthesis, arg, span);
    value.punct('?', false, span);
  } else {
    Bindings b;
    b.set(tuple_names().ty, ty);
    // Only the trait path is placed at the field. The interpolated type keeps its own spans, and
    // `(__e)?` is appended separately so that it stays at the call site.
    value = quote_spanned(field_span(field), "<#ty as _brelk::Deserialize>::deserialize", b);
    value.append(fixed_quote("(__e)?"));
  }

  TokenStream result = construct_path;
  TokenStream arg;
  arg.ident("__field0");
  result.group(syntax::Delimiter::Parenthesis, arg);
  // With a getter, `result` is the local mirror, such as `L(__field0)`, but the visitor's `Value`
  // is the remote type. Wrapping it as `Into::<a::R>::into(L(__field0))` makes the two agree.
  if (params.has_getter) {
    Bindings b;
    b.set(tuple_names().this_type, params.this_type_tokens())
        .set(tuple_names().ty_generics, params.ty_generics())
        .set(tuple_names().result, std::move(result));
    result = quote("_brelk::__private229::Into::<#this_type #ty_generics>::into(#result)", b);
  }

  Bindings b;
  b.set(tuple_names().delife, params.delife())
      .set(tuple_names().ty, ty)
      .set(tuple_names().value, std::move(value))
      .set(tuple_names().result, std::move(result));
  return quote(
      "#[inline] "
      "fn visit_newtype_struct<__E>(self, __e: __E) "
      "    -> _brelk::__private229::Result<Self::Value, __E::Error> "
      "where "
      "  __E: _brelk::Deserializer<#delife>, "
      "{ "
      "  let __field0: #ty = #value; "
      "  _brelk::__private229::Ok(#result) "
      "}",
      std::move(b));
}

// Settles the path and the expecting text first, because both visit methods build on them, then
// makes the visitor expression, the call that hands it over, and finally the whole block. Fields
// must not be flattened.
Fragment deserialize(const Parameters& params, const Vec<ast::Field>& fields,
                     const attr::Container& cattrs, TupleKind kind) {
  if (has_flatten(fields)) syntax::unreachable("flatten is not allowed on tuple fields");

  // A getter means the local mirror is built and then converted.
  TokenStream construct = params.has_getter ? syntax::tokens_of(params.ident)
                                            : params.this_value_tokens();
  TokenStream type_path = construct;
  std::string expecting;
  if (kind.kind == TupleKind::Plain) {
    expecting = "tuple struct " + params.type_name();
  } else {
    // The first colon is joint with the second, so the pair reads as one `::` and the path becomes
    // `E::V`.
    type_path.punct(':', true);
    type_path.punct(':');
    syntax::to_tokens(*kind.variant, type_path);
    expecting = "tuple variant " + params.type_name() + "::" + kind.variant->text;
  }
  // Custom text replaces the whole message, variant name included. It has to be chosen before
  // `deserialize_seq` runs, which uses it for length errors.
  if (const std::string* custom = cattrs.expecting()) expecting = *custom;

  // Counts the elements the input must supply, not the fields declared: three fields with one
  // skipped give `2usize`.
  std::size_t deserialized = 0;
  for (const ast::Field& field : fields) {
    if (!field.attrs.skip_deserializing()) ++deserialized;
  }

  // Depends on the declared fields, not on `deserialized`. A single skipped field still makes a
  // newtype, whereas two fields with one skipped stay a tuple struct of length 1.
  const bool is_newtype_struct = kind.kind == TupleKind::Plain && fields.size() == 1;
  TokenStream visit_newtype_struct;
  if (is_newtype_struct) {
    visit_newtype_struct = deserialize_newtype_struct(type_path, params, fields[0]);
  }
  Fragment visit_seq = deserialize_seq(type_path, params, fields, false, cattrs, expecting);

  Bindings b;
  // `b` is filled in stages: these two names serve the visitor expression, which is then bound for
  // the dispatch call, and the last template uses the rest. Only that last `quote` may move `b`.
  b.set(tuple_names().this_type, params.this_type_tokens())
      .set(tuple_names().ty_generics, params.ty_generics());
  TokenStream visitor_expr = quote(
      "__Visitor { "
      "  marker: _brelk::__private229::PhantomData::<#this_type #ty_generics>, "
      "  lifetime: _brelk::__private229::PhantomData, "
      "}",
      b);

  TokenStream count;
  count.push(syntax::int_literal(deserialized, "usize"));
  // This is the name given to the data format, after any rename. It can differ from the one in
  // `expecting`: a remote mirror `L` of `a::R` passes "L" but reports "tuple struct R".
  TokenStream type_name = [&] {
    TokenStream out;
    out.push(cached_str_literal(cattrs.name().deserialize_name().value,
                                cattrs.name().deserialize_name().span));
    return out;
  }();
  b.set(tuple_names().visitor_expr, std::move(visitor_expr))
      .set(tuple_names().n, std::move(count))
      .set(tuple_names().type_name, std::move(type_name));
  TokenStream dispatch;
  // The external variant reads from `__variant` and the other two kinds from `__deserializer`, so
  // the code around the block must have the matching name in scope.
  switch (kind.kind) {
    case TupleKind::Plain:
      dispatch = is_newtype_struct
                     ? quote("_brelk::Deserializer::deserialize_newtype_struct( "
                             "    __deserializer, #type_name, #visitor_expr)",
                             b)
                     : quote("_brelk::Deserializer::deserialize_tuple_struct( "
                             "    __deserializer, #type_name, #n, #visitor_expr)",
                             b);
      break;
    case TupleKind::ExternalVariant:
      dispatch = quote("_brelk::de::VariantAccess::tuple_variant(__variant, #n, #visitor_expr)", b);
      break;
    case TupleKind::UntaggedVariant:
      dispatch = quote("_brelk::Deserializer::deserialize_tuple(__deserializer, #n, #visitor_expr)",
                       b);
      break;
  }

  TokenStream seq_param;
  // With nothing to read, a parameter `mut __seq` would draw unused warnings in the user's crate,
  // so it is written as `_`.
  if (deserialized == 0) {
    seq_param.ident("_");
  } else {
    seq_param.ident("mut");
    seq_param.ident("__seq");
  }
  TokenStream expecting_lit;
  expecting_lit.push(syntax::str_literal(expecting));
  b.set(tuple_names().de_impl_generics, params.de_impl_generics())
      .set(tuple_names().de_ty_generics, params.de_ty_generics())
      .set(tuple_names().where_clause, params.where_clause())
      .set(tuple_names().delife, params.delife())
      .set(tuple_names().expecting, std::move(expecting_lit))
      .set(tuple_names().visit_newtype_struct, std::move(visit_newtype_struct))
      .set(tuple_names().seq_param, std::move(seq_param))
      .set(tuple_names().visit_seq, Stmts(std::move(visit_seq)))
      .set(tuple_names().dispatch, std::move(dispatch));
  // The brace just before `#dispatch` closes the visitor's `impl`. The dispatch has no semicolon,
  // since it is the value of the block. An empty `visit_newtype_struct` leaves no trace.
  return Fragment::block(quote(
      BRELK_DE_VISITOR_HEAD
      "  #visit_newtype_struct "
      "  #[inline] "
      "  fn visit_seq<__A>(self, #seq_param: __A) "
      "      -> _brelk::__private229::Result<Self::Value, __A::Error> "
      "  where "
      "    __A: _brelk::de::SeqAccess<#delife>, "
      "  { "
      "    #visit_seq "
      "  } "
      "} "
      "#dispatch",
      std::move(b)));
}

}  // namespace brelk::de::tuple
