// The nested-meta reader for attribute arguments.
#include "syntax/meta.h"

#include "syntax/lexer.h"

namespace brelk::syntax {

namespace {

[[noreturn]] void throw_error(Error e) { throw ParseFailure{std::move(e)}; }

// The identifier at the cursor as one more segment of `path`, built in
// place (a segment is large, and at -O0 every move of one is a chain of calls).
void push_segment(ParseStream& in, Path& path) {
  if (!in.peek_ident()) in.fail("expected identifier");
  if (path.segments.size() == path.segments.capacity()) {
    path.segments.reserve(path.segments.empty() ? 1 : 2 * path.segments.size());
  }
  const Token& t = in.advance();
  PathSegment& seg = path.segments.emplace_back();
  const text_detail::Entry& e = t.text.entry();
  seg.ident.text.assign(e.data, e.size);
  seg.ident.span = t.span;
}

// `::`? ident (`::` ident)*, keywords allowed as identifiers, into `path`
// (empty).
void parse_meta_path(ParseStream& in, Path& path) {
  if (in.peek_op("::")) path.leading_colon = in.expect_op2("::");
  if (in.peek_ident()) {
    push_segment(in, path);
  } else if (in.empty()) {
    throw_error(Error(in.end_span(), in.end_span(), "expected nested attribute"));
  } else if (in.peek_literal()) {
    in.fail("unexpected literal in nested attribute, expected ident");
  } else {
    in.fail("unexpected token in nested attribute, expected ident");
  }
  while (in.peek_op("::")) {
    Spans2 sep = in.expect_op2("::");
    push_segment(in, path);
    path.seps.push_back(sep);
  }
}

std::string display_path(const Path& path) {
  std::string out = path.leading_colon ? "::" : "";
  for (std::size_t i = 0; i < path.segments.size(); ++i) {
    if (i) out += "::";
    out += path.segments[i].ident.text;
  }
  return out;
}

}  // namespace

Opt<LitStr> lit_str_of(const Token& token) {
  Opt<LitStr> out;  // the one object returned, built in place
  if (!token.is_literal()) return out;
  // A plain "..." (no escape, no carriage return, no suffix) is its own
  // contents: the usual attribute value, decoded without the character-by-
  // character general decoder.
  const text_detail::Entry& e = token.text.entry();
  if (e.size >= 2 && e.data[0] == '"' && e.data[e.size - 1] == '"') {
    std::size_t i = 1;
    while (i + 1 < e.size && e.data[i] != '"' && e.data[i] != '\\' && e.data[i] != '\r') ++i;
    if (i + 1 == e.size) {
      LitStr& s = out.emplace();
      s.token = token;
      s.value.assign(e.data + 1, e.size - 2);
      return out;
    }
  }
  auto lit = parse_str_lit(token.text);
  if (!lit) return out;
  LitStr& s = out.emplace();
  s.token = token;
  s.value = std::move(lit->value);
  s.suffix = std::move(lit->suffix);
  return out;
}

ParseStream& ParseNestedMeta::value() {
  input.expect_punct('=');
  return input;
}

void ParseNestedMeta::parse_nested_meta(const FunctionRef<void(ParseNestedMeta&)>& logic) {
  ParseStream content = input.parse_group(Delimiter::Parenthesis);
  syntax::parse_nested_meta(content, logic);
}

Error ParseNestedMeta::error(std::string_view message) const {
  SpanId start = path.segments.empty() ? kCallSite : path.segments.front().ident.span;
  std::size_t read_end = std::max(input.pos(), path_end_);
  SpanId end = read_end > 0 ? input.stream()[read_end - 1].span : start;
  return Error(start, end, std::string(message));
}

TokenStream ParseNestedMeta::path_tokens() const {
  TokenStream out;
  if (!path.leading_colon && path.segments.size() == 1 &&
      path.segments[0].args_kind == PathArgsKind::None) {
    // A keyword: its one identifier, as `to_tokens` prints it.
    const Ident& ident = path.segments[0].ident;
    out.ident(Text(ident.text), ident.span);
    return out;
  }
  to_tokens(path, out);
  return out;
}

void parse_nested_meta(ParseStream& in, const FunctionRef<void(ParseNestedMeta&)>& logic) {
  for (;;) {
    ParseNestedMeta meta(in);
    parse_meta_path(in, meta.path);
    meta.path_end_ = in.pos();
    logic(meta);
    if (in.empty()) return;
    in.expect_punct(',');
    if (in.empty()) return;
  }
}

namespace {

// `#[path(...)]` (or `#![...]`) for the messages about `attr`'s form, made
// only when one is reported.
std::string list_shape(const Attribute& attr) {
  return std::string(attr.style == AttrStyle::Inner ? "#!" : "#") + "[" + display_path(attr.path) +
         "(...)]";
}

}  // namespace

void parse_nested_meta(const Attribute& attr, const FunctionRef<void(ParseNestedMeta&)>& logic) {
  switch (attr.meta) {
    case MetaKind::List: {
      ParseStream in(attr.args, attr.list_span);
      parse_nested_meta(in, logic);
      return;
    }
    case MetaKind::NameValue:
      throw_error(Error(attr.eq, attr.eq, "expected parentheses: " + list_shape(attr)));
    case MetaKind::Path: {
      SpanId start = attr.path.segments.empty() ? kCallSite : attr.path.segments.front().ident.span;
      SpanId end = attr.path.segments.empty() ? kCallSite : attr.path.segments.back().ident.span;
      throw_error(
          Error(start, end, "expected attribute arguments in parentheses: " + list_shape(attr)));
    }
    case MetaKind::Verbatim:
      throw_error(Error::spanned_by(
          attr.tokens, "expected attribute arguments in parentheses: " + list_shape(attr)));
  }
}

Opt<Error> try_parse_nested_meta(const Attribute& attr,
                                           const FunctionRef<void(ParseNestedMeta&)>& logic) {
  try {
    parse_nested_meta(attr, logic);
  } catch (ParseFailure& failure) {
    return std::move(failure.error);
  }
  return nullopt;
}

}  // namespace brelk::syntax
