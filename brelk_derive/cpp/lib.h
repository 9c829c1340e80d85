// The two derive entry points and the `__private229` identifier.
#pragma once

#include "syntax/error.h"
#include "syntax/parse.h"
#include "syntax/token.h"

namespace brelk {

// What a driver gives back: the complete output (already wrapped by
// `wrap_in_const`) when `ok`, else the combined error.
struct Expansion {
  bool ok = false;
  syntax::TokenStream tokens;
  syntax::Error error;

  static Expansion success(syntax::TokenStream t) { return {true, std::move(t), {}}; }
  static Expansion failure(syntax::Error e) { return {false, {}, std::move(e)}; }
};

// The name of the runtime's private support module.
struct Private {
  // `__private229` with the call-site span.
  static syntax::Ident ident();
};

// Entry points: parse `input` as an item, run the driver, and return its
// output or the errors as `compile_error!` invocations. They never fail on
// user input; an internal error raises syntax::InternalPanic.
syntax::TokenStream derive_serialize(const syntax::TokenStream& input);
syntax::TokenStream derive_deserialize(const syntax::TokenStream& input);

}  // namespace brelk
