// The per-derive error collector.
#pragma once

#include <string>
#include <string_view>

#include "syntax/error.h"
#include "syntax/opt.h"
#include "syntax/parse.h"

namespace brelk::internals {

// Gathers every error found while one derive is analysed, so that one
// compilation reports all of them. Functions that read the item record what
// they find and carry on with a best-effort result; the driver decides when
// to stop by calling `check`, which must happen before the collector dies.
class Ctxt {
 public:
  Ctxt() : errors_(syntax::Error()) {}
  Ctxt(const Ctxt&) = delete;
  Ctxt& operator=(const Ctxt&) = delete;
  // Panics with "forgot to check for errors" when `check` was never called
  // (unless the stack is already unwinding from another error).
  ~Ctxt() noexcept(false);

  // Records `message` spanning the tokens of `tokens` from first to last.
  // Messages are taken as views, so that a constant message makes no
  // string at the call: the collector copies it.
  void error_spanned_by(const syntax::TokenStream& tokens, std::string_view message) const;
  // Convenience: any syntax node, printed to tokens for its spans.
  template <class Node>
  void error_spanned_by_node(const Node& node, std::string_view message) const {
    error_spanned_by(syntax::tokens_of(node), message);
  }
  // Records a message with explicit start and end spans.
  void error_at(syntax::SpanId start, syntax::SpanId end, std::string_view message) const;
  // Records an error produced by the parser, unchanged.
  void parser_error(const syntax::Error& error) const;

  // Consumes the collector: success when nothing was recorded, otherwise the
  // combined error with every message in recording order.
  Opt<syntax::Error> check();

 private:
  mutable Opt<syntax::Error> errors_;
};

}  // namespace brelk::internals
