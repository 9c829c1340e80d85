// Token utilities used around `Self` replacement and type inspection.
#include "internals/respan.h"

namespace brelk::internals {

syntax::Token respan_token(syntax::Token token, syntax::SpanId span) {
  token.span = span;
  return token;
}

std::size_t respan_token(const syntax::TokenStream& stream, std::size_t index, syntax::SpanId span,
                         syntax::TokenStream& out) {
  const std::size_t end = stream.next_tree(index);
  // Groups keep their relative `skip`, so copying the whole tree and
  // resetting every span rebuilds it with the same delimiters.
  for (std::size_t i = index; i < end; ++i) {
    syntax::Token t = stream[i];
    t.span = span;
    out.push(std::move(t));
  }
  return end;
}

syntax::TokenStream respan(const syntax::TokenStream& stream, syntax::SpanId span) {
  syntax::TokenStream out;
  out.tokens.reserve(stream.size());
  for (std::size_t i = 0; i < stream.size();) i = respan_token(stream, i, span, out);
  return out;
}

const syntax::Type& ungroup(const syntax::Type& ty) {
  const syntax::Type* t = &ty;
  while (t->kind == syntax::TypeKind::Group && t->elem) t = t->elem.get();
  return *t;
}

}  // namespace brelk::internals
