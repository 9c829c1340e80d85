// The two derive entry points and the `__private229` identifier.
#include "lib.h"

#include "de/de.h"
#include "ser/ser.h"

namespace brelk {
namespace {

using Driver = Expansion (*)(syntax::DeriveInput&);

// Parse, drive, convert: a parse error or the driver's combined error
// becomes one `compile_error!` per message; nothing else is emitted then.
syntax::TokenStream derive(const syntax::TokenStream& input, Driver driver) {
  syntax::Error error;
  Opt<syntax::DeriveInput> item = syntax::parse_derive_input(input, &error);
  if (!item) return error.to_compile_error();
  Expansion expansion = driver(*item);
  if (!expansion.ok) return expansion.error.to_compile_error();
  return std::move(expansion.tokens);
}

}  // namespace

syntax::Ident Private::ident() { return syntax::Ident{"__private229", syntax::kCallSite}; }

syntax::TokenStream derive_serialize(const syntax::TokenStream& input) {
  return derive(input, &ser::expand_derive_serialize);
}

syntax::TokenStream derive_deserialize(const syntax::TokenStream& input) {
  return derive(input, &de::expand_derive_deserialize);
}

}  // namespace brelk
