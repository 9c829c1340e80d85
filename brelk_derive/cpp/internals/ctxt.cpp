// The per-derive error collector.
#include "internals/ctxt.h"

#include <exception>

namespace brelk::internals {
namespace {

[[noreturn]] void recorded_after_check() {
  syntax::internal_panic("internal error: an error was recorded after the collector was checked");
}

}  // namespace

Ctxt::~Ctxt() noexcept(false) {
  // Unchecked errors would be lost silently; during unwinding the error in
  // flight matters more, so stay quiet then.
  if (errors_ && std::uncaught_exceptions() == 0) {
    throw syntax::InternalPanic("forgot to check for errors");
  }
}

void Ctxt::error_spanned_by(const syntax::TokenStream& tokens, std::string_view message) const {
  error_at(tokens.first_span(), tokens.last_span(), message);
}

void Ctxt::error_at(syntax::SpanId start, syntax::SpanId end, std::string_view message) const {
  if (!errors_) recorded_after_check();
  errors_->push(start, end, std::string(message));
}

void Ctxt::parser_error(const syntax::Error& error) const {
  if (!errors_) recorded_after_check();
  errors_->combine(error);
}

Opt<syntax::Error> Ctxt::check() {
  if (!errors_) syntax::internal_panic("internal error: errors checked twice");
  syntax::Error errors = std::move(*errors_);
  errors_.reset();
  if (errors.empty()) return nullopt;
  return errors;
}

}  // namespace brelk::internals
