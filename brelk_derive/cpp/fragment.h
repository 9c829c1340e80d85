// Pieces of generated code and how they are written into their surroundings.
#pragma once

#include <string_view>
#include <utility>

#include "syntax/opt.h"
#include "syntax/token.h"

namespace brelk {

// A generated piece of code: one expression, or statements (optionally
// ending in an expression) without surrounding braces. The form is chosen
// when the piece is built and never changes.
class Fragment {
 public:
  enum class Form : std::uint8_t { Expression, Block };

  static Fragment expression(syntax::TokenStream tokens) noexcept {
    return {Form::Expression, std::move(tokens)};
  }
  static Fragment block(syntax::TokenStream tokens) noexcept { return {Form::Block, std::move(tokens)}; }

  Form form() const noexcept { return form_; }
  const syntax::TokenStream& tokens() const noexcept { return tokens_; }
  // The tokens of a fragment that is no longer needed, without a copy.
  syntax::TokenStream take_tokens() && noexcept { return std::move(tokens_); }

 private:
  Fragment(Form form, syntax::TokenStream tokens) noexcept : form_(form), tokens_(std::move(tokens)) {}
  Form form_;
  syntax::TokenStream tokens_;
};

// Written where an expression is needed: a block is braced.
syntax::TokenStream Expr(const Fragment& fragment) noexcept;
// Written as the body of a function or block: tokens unchanged.
syntax::TokenStream Stmts(const Fragment& fragment) noexcept;
// The same for a temporary fragment: its tokens are moved, not copied.
syntax::TokenStream Stmts(Fragment&& fragment) noexcept;
// Written after `=>`: an expression gets a trailing comma, a block is braced.
syntax::TokenStream Match(const Fragment& fragment) noexcept;
// The same for fragments the caller gives up: their tokens move.
syntax::TokenStream Expr(Fragment&& fragment) noexcept;
syntax::TokenStream Match(Fragment&& fragment) noexcept;

void append_expr(const Fragment& fragment, syntax::TokenStream& out) noexcept;
void append_stmts(const Fragment& fragment, syntax::TokenStream& out) noexcept;
void append_match(const Fragment& fragment, syntax::TokenStream& out) noexcept;
void append_match(Fragment&& fragment, syntax::TokenStream& out) noexcept;

// A template without holes gives the same tokens on every expansion: each
// such template is expanded once per process (the tokens are kept for its
// life, like the template cache, and found again by the text's address and
// length, so `tmpl` must be a string literal) and copied from there,
// instead of being looked up, expanded and reserved for anew at every use.
const syntax::TokenStream& fixed_quote(std::string_view tmpl);
// The same with every token at `span`, as `quote_spanned` gives them.
syntax::TokenStream fixed_quote_spanned(syntax::SpanId span, std::string_view tmpl);

// A copy of `tokens` with every token at `span`.
syntax::TokenStream respanned(const syntax::TokenStream& tokens, syntax::SpanId span) noexcept;

// The string literal `"value"` (escaped as `syntax::str_literal` does) with
// `span`. The literal's text is kept per distinct value for the life of the
// process: field and variant names are written as literals several times
// per derive (duplicate and missing field errors, the field list, the
// identifier's arms, the serializer calls) and in every derive of a type
// that has both, and escaping them anew each time is most of their cost.
syntax::Token cached_str_literal(std::string_view value, syntax::SpanId span);
syntax::Token cached_str_literal(std::string_view value) noexcept;  // at the call site
// The byte string literal `b"value"` (ASCII kept, every other byte as a
// `\xNN` escape), kept the same way.
syntax::Token cached_byte_str_literal(std::string_view value, syntax::SpanId span);

}  // namespace brelk
