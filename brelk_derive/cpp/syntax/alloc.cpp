/*
 * Ends the process with a message when a buffer allocation fails.
 */
#include "syntax/alloc.h"

#include <cstdio>

namespace brelk {

void alloc_failed(std::size_t bytes) noexcept {
  std::fprintf(stderr, "memory allocation of %zu bytes failed\n", bytes);
  std::abort();
}

}  // namespace brelk
