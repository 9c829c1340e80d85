// Helpers shared by the unit tests: lexing and parsing snippets, reading back
// the text a span covers, spacing-independent token text, running a derive.
//
// Header-only on purpose: every non-test `.cpp` under `cpp/` goes into the
// core library, and this code belongs to the test binaries alone.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <dirent.h>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "internals/ast.h"
#include "internals/ctxt.h"
#include "lib.h"
#include "syntax/lexer.h"
#include "syntax/opt.h"
#include "syntax/parse.h"
#include "syntax/print.h"
#include "syntax/vec.h"

namespace brelk::testing {

// ---------------------------------------------------------------------------
// Lexing

// Lexes `text` with every token at `span`; a lexing error fails the test and
// gives an empty stream.
inline syntax::TokenStream lex(std::string_view text, syntax::SpanId span = syntax::kCallSite) {
  syntax::Error error;
  Opt<syntax::TokenStream> tokens = syntax::lex_str(text, span, &error);
  EXPECT_TRUE(tokens.has_value()) << text << ": " << (error.empty() ? "" : error.first_message());
  return tokens ? std::move(*tokens) : syntax::TokenStream();
}

// Lexes `text` with spans 1, 2, ... in token order (a group's open and close
// share one), so tests can tell tokens apart without a span table.
inline syntax::TokenStream numbered(std::string_view text) {
  syntax::TokenStream ts = lex(text);
  Vec<std::size_t> open;
  syntax::SpanId next = 1;
  for (std::size_t i = 0; i < ts.size(); ++i) {
    syntax::Token& t = ts[i];
    if (t.is_close()) {
      t.span = ts[open.back()].span;
      open.pop_back();
      continue;
    }
    t.span = next++;
    if (t.is_open()) open.push_back(i);
  }
  return ts;
}

// Lexes `text` into `spans`, one span with line and column per token; a
// lexing error fails the test and gives an empty stream.
inline syntax::TokenStream lex_spans(std::string_view text, syntax::SpanTable& spans) {
  syntax::Error error;
  Opt<syntax::TokenStream> tokens = syntax::lex_file(text, spans, &error);
  if (!tokens) {
    ADD_FAILURE() << "lex: " << error.first_message() << " in: " << text;
    return syntax::TokenStream();
  }
  return std::move(*tokens);
}

// A snippet lexed with a span per token, kept with its text and span table.
struct LexedSource {
  std::string text;
  syntax::SpanTable spans;
  syntax::TokenStream tokens;
};

inline LexedSource lex_source(std::string text) {
  LexedSource s;
  s.text = std::move(text);
  s.tokens = lex_spans(s.text, s.spans);
  return s;
}

// ---------------------------------------------------------------------------
// Parsing

// A snippet parsed as a derive input, with a span per token.
struct ParsedSource {
  std::string text;
  syntax::SpanTable spans;
  syntax::DeriveInput item;
};

// Lexes and parses `text`; a failure in either step fails the test and leaves
// `item` empty.
inline ParsedSource parse_item(std::string text) {
  ParsedSource s;
  s.text = std::move(text);
  syntax::Error error;
  auto tokens = syntax::lex_file(s.text, s.spans, &error);
  if (!tokens) {
    ADD_FAILURE() << "lex: " << error.first_message() << " in: " << s.text;
    return s;
  }
  auto item = syntax::parse_derive_input(*tokens, &error);
  if (!item) {
    ADD_FAILURE() << "parse: " << error.first_message() << " in: " << s.text;
    return s;
  }
  s.item = std::move(*item);
  return s;
}

// A snippet lexed at the call site and modelled for Serialize; the item is
// boxed because the container points into it.
struct ParsedContainer {
  std::unique_ptr<syntax::DeriveInput> item;
  Opt<internals::ast::Container> cont;
};

// Parses and models `source`, which must be free of errors.
inline ParsedContainer parse_container(const std::string& source) {
  ParsedContainer p;
  syntax::Error error;
  auto item = syntax::parse_derive_input(lex(source), &error);
  EXPECT_TRUE(item) << source << ": " << (error.empty() ? "" : error.first_message());
  p.item = std::make_unique<syntax::DeriveInput>(item ? std::move(*item) : syntax::DeriveInput());
  internals::Ctxt cx;
  p.cont = internals::ast::Container::from_ast(cx, *p.item, internals::DeriveKind::Serialize,
                                               Private::ident());
  EXPECT_FALSE(cx.check().has_value()) << source;
  return p;
}

// ---------------------------------------------------------------------------
// Messages and the text they underline

using Messages = Vec<std::pair<std::string, std::string>>;  // {covered text, message}

// Stands for the whole source as the covered text of an expected message.
inline constexpr const char* kItem = "<item>";

// `expected` with every `kItem` replaced by `source`.
inline Messages with_item(Messages expected, std::string_view source) {
  for (auto& m : expected) {
    if (m.first == kItem) m.first = std::string(source);
  }
  return expected;
}

// The source text from the start of `m`'s first span to the end of its last
// (single-line sources).
inline std::string covered(std::string_view text, const syntax::SpanTable& spans,
                           const syntax::ErrorMessage& m) {
  const syntax::SourceRange& a = spans[m.start];
  const syntax::SourceRange& b = spans[m.end];
  return std::string(text.substr(a.column - 1, b.end_column - a.column));
}

// A container model built from a snippet, with the collector's messages.
struct BuiltContainer {
  std::unique_ptr<ParsedSource> source;
  Opt<internals::ast::Container> cont;
  Messages messages;
};

// Builds the model of `text`, then checks the collector; every message must
// lie on the first line.
inline BuiltContainer build_container(
    std::string text, internals::DeriveKind derive = internals::DeriveKind::Serialize) {
  BuiltContainer b;
  b.source = std::make_unique<ParsedSource>(parse_item(std::move(text)));
  internals::Ctxt cx;
  b.cont = internals::ast::Container::from_ast(cx, b.source->item, derive,
                                               syntax::Ident{"__private229", 0});
  if (auto error = cx.check()) {
    for (const auto& m : error->messages) {
      EXPECT_EQ(b.source->spans[m.start].line, 1u);
      EXPECT_EQ(b.source->spans[m.end].end_line, 1u);
      b.messages.emplace_back(covered(b.source->text, b.source->spans, m), m.message);
    }
  }
  return b;
}

// ---------------------------------------------------------------------------
// Spacing-independent token text

// Printed tokens without blanks: independent of the printer's spacing.
inline std::string compact(const syntax::TokenStream& tokens) {
  std::string out;
  for (char c : syntax::to_string(tokens)) {
    if (c != ' ' && c != '\n') out += c;
  }
  return out;
}

// One blank between tokens and group delimiters as themselves, so a generated
// `> :` or `> >` equals a written `>:` or `>>`.
inline std::string spaced(const syntax::TokenStream& ts) {
  static const char* const kOpen[] = {"(", "{", "[", ""};
  static const char* const kClose[] = {")", "}", "]", ""};
  std::string out;
  for (const auto& t : ts.tokens) {
    if (!out.empty()) out += ' ';
    switch (t.kind) {
      case syntax::TokenKind::Punct:
        out += t.ch;
        break;
      case syntax::TokenKind::Open:
        out += kOpen[static_cast<int>(t.delim)];
        break;
      case syntax::TokenKind::Close:
        out += kClose[static_cast<int>(t.delim)];
        break;
      default:
        out += t.text;
    }
  }
  return out;
}

// A written snippet in the form of `spaced`.
inline std::string canon(std::string_view text) { return spaced(lex(text)); }

// Kinds and texts with a blank after each token, groups as brackets.
inline std::string flat(const syntax::TokenStream& ts) {
  std::string out;
  for (const auto& t : ts.tokens) {
    if (t.is_open()) {
      out += "([{ "[static_cast<int>(t.delim)];
    } else if (t.is_close()) {
      out += ")]} "[static_cast<int>(t.delim)];
    } else if (t.kind == syntax::TokenKind::Punct) {
      out += t.ch;
    } else {
      out += t.text;
    }
    out += ' ';
  }
  return out;
}

// Occurrences of the token sequence of `snippet` in `ts`.
inline std::size_t count_tokens(const syntax::TokenStream& ts, std::string_view snippet) {
  // Leading and trailing blanks make matches start and end on token
  // boundaries (`use` must not match inside `unused_attributes`).
  std::string hay = " " + flat(ts), needle = " " + flat(numbered(snippet));
  std::size_t n = 0;
  for (std::size_t p = hay.find(needle); p != std::string::npos; p = hay.find(needle, p + 1)) ++n;
  return n;
}

// Token-by-token snippet matching (kinds and texts, groups entered); the
// snippet may leave groups open or close groups it did not open.
inline bool same_token(const syntax::Token& a, const syntax::Token& b) {
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case syntax::TokenKind::Punct:
      return a.ch == b.ch;
    case syntax::TokenKind::Open:
    case syntax::TokenKind::Close:
      return a.delim == b.delim;
    default:
      return a.text == b.text;
  }
}

// The tokens of `snippet`, which may leave groups open (`impl X for Y {`)
// or close groups it did not open (`} }`): the missing openers and closers
// are added for the lexer and dropped again.
inline syntax::TokenStream snippet_tokens(std::string_view snippet) {
  std::string closers;
  std::string openers;  // for closers that the snippet did not open
  bool in_string = false;
  for (std::size_t i = 0; i < snippet.size(); ++i) {
    const char c = snippet[i];
    if (in_string) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        in_string = false;
      continue;
    }
    if (c == '"')
      in_string = true;
    else if (c == '(')
      closers += ')';
    else if (c == '[')
      closers += ']';
    else if (c == '{')
      closers += '}';
    else if (c == ')' || c == ']' || c == '}') {
      if (closers.empty()) {
        openers.insert(openers.begin(), c == ')' ? '(' : c == ']' ? '[' : '{');
      } else {
        closers.pop_back();
      }
    }
  }
  std::string text = openers + std::string(snippet);
  for (auto it = closers.rbegin(); it != closers.rend(); ++it) text += *it;
  syntax::TokenStream ts = lex(text);
  syntax::TokenStream out;
  for (std::size_t i = openers.size(); i + closers.size() < ts.size(); ++i) out.push(ts[i]);
  return out;
}

// Start indices of every occurrence of the tokens of `snippet` in `ts`.
inline Vec<std::size_t> snippet_starts(const syntax::TokenStream& ts, std::string_view snippet) {
  const syntax::TokenStream needle = snippet_tokens(snippet);
  Vec<std::size_t> out;
  for (std::size_t i = 0; i + needle.size() <= ts.size(); ++i) {
    std::size_t k = 0;
    while (k < needle.size() && same_token(ts[i + k], needle[k])) ++k;
    if (k == needle.size()) out.push_back(i);
  }
  return out;
}

inline std::size_t count_snippet(const syntax::TokenStream& ts, std::string_view snippet) {
  return snippet_starts(ts, snippet).size();
}

// Index of the first occurrence of `snippet` in `ts`, or `ts.size()`.
inline std::size_t find_snippet(const syntax::TokenStream& ts, std::string_view snippet) {
  Vec<std::size_t> all = snippet_starts(ts, snippet);
  return all.empty() ? ts.size() : all[0];
}

// ---------------------------------------------------------------------------
// Derive drivers

// What a driver made of a snippet.
struct DeriveOutcome {
  bool ok = false;
  Messages messages;
  std::string output;  // printed without blanks
};

using ExpandFn = Expansion (*)(syntax::DeriveInput&);

// Parses `tokens` (lexed from `text` into `spans`) and runs `expand` on the item.
inline DeriveOutcome run_derive_tokens(std::string_view text, const syntax::SpanTable& spans,
                                       const syntax::TokenStream& tokens, ExpandFn expand) {
  DeriveOutcome r;
  syntax::Error error;
  auto item = syntax::parse_derive_input(tokens, &error);
  if (!item) {
    ADD_FAILURE() << "parse: " << error.first_message();
    return r;
  }
  Expansion e = expand(*item);
  r.ok = e.ok;
  r.output = compact(e.tokens);
  for (const auto& m : e.error.messages) {
    r.messages.emplace_back(covered(text, spans, m), m.message);
  }
  return r;
}

// Lexes `text` with a span per token and runs `expand` on it.
inline DeriveOutcome run_derive(std::string_view text, ExpandFn expand) {
  syntax::SpanTable spans;
  syntax::Error error;
  auto tokens = syntax::lex_file(text, spans, &error);
  if (!tokens) {
    ADD_FAILURE() << "lex: " << error.first_message();
    return {};
  }
  return run_derive_tokens(text, spans, *tokens, expand);
}

// ---------------------------------------------------------------------------
// Corpus

// The corpus of real crate sources: BRELK_CORPUS, else `../shared/corpus`
// beside the project, found from this header's own path
// (brelk_derive/cpp/testing/).
inline std::string corpus_dir() {
  if (const char* env = std::getenv("BRELK_CORPUS")) return env;
  std::string here = __FILE__;
  std::size_t slash = here.find_last_of("/\\");
  std::string dir = slash == std::string::npos ? std::string(".") : here.substr(0, slash);
  return dir + "/../../../../shared/corpus";
}

// The `.rs` files of the corpus (see corpus_dir).
inline Vec<std::string> corpus_files() {
  std::string dir = corpus_dir();
  Vec<std::string> files;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string name = e->d_name;
      if (name.size() > 3 && name.substr(name.size() - 3) == ".rs") {
        files.push_back(dir + "/" + name);
      }
    }
    closedir(d);
  }
  return files;
}

}  // namespace brelk::testing
