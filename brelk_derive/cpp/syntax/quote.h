// Quasi-quote templates: generated code written as Rust text with holes.
//
//   Bindings b;
//   b.set("ident", ident_tokens).set("fields", field_list);
//   TokenStream out = quote(
//       "impl _brelk::Serialize for #ident { #(#fields)* }", b);
//
// `#name` interpolates the binding `name`; `#(...)*` repeats its contents
// once per element of the list bindings used inside it (all of equal length),
// `#(...),*` puts a separator between repetitions (any single punct or a
// multi-char operator). `##` is a literal `#`. A template is lexed once per
// process and cached by its text; its tokens get `span` (call site by
// default), interpolated tokens keep their own spans.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "syntax/token.h"

namespace brelk::syntax {

class Bindings {
 public:
  Bindings& set(std::string name, TokenStream value);
  Bindings& set_list(std::string name, std::vector<TokenStream> values);
  // Convenience: an identifier / a string literal / an unsuffixed integer.
  Bindings& set_ident(std::string name, std::string ident, SpanId span = kCallSite);
  Bindings& set_str(std::string name, std::string_view value, SpanId span = kCallSite);

  const TokenStream* find(std::string_view name) const;
  const std::vector<TokenStream>* find_list(std::string_view name) const;

 private:
  std::unordered_map<std::string, TokenStream> single_;
  std::unordered_map<std::string, std::vector<TokenStream>> lists_;
};

// Expands the template. An unknown name or mismatched repetition lengths is a
// programming error and raises InternalPanic.
TokenStream quote(std::string_view tmpl, const Bindings& bindings = Bindings());
TokenStream quote_spanned(SpanId span, std::string_view tmpl,
                          const Bindings& bindings = Bindings());

// Literal tokens in Rust source form.
Token str_literal(std::string_view value, SpanId span = kCallSite);   // "..." escaped
Token int_literal(std::uint64_t value, std::string_view suffix, SpanId span = kCallSite);  // 0u64

}  // namespace brelk::syntax
