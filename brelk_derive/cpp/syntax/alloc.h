// Memory for the core's own buffers (token vectors, interned texts, template
// bindings, the bridge's record buffers). As in Rust, running out of memory
// ends the process: `alloc_failed` prints "memory allocation of N bytes
// failed" and aborts. So growing a buffer cannot throw, and the functions
// that only allocate are `noexcept`: their callers need no cleanup code for
// an exception that cannot come (at -O0 such landing pads are a large part
// of the code the compiler emits). std::string's allocations still throw
// std::bad_alloc; where one happens inside a noexcept function the process
// ends as well (std::terminate).
#pragma once

#include <cstddef>
#include <cstdlib>

#include "syntax/inline.h"

namespace brelk {

// Prints "memory allocation of `bytes` bytes failed" to stderr and aborts
// (defined in syntax/text.cpp).
[[noreturn]] void alloc_failed(std::size_t bytes) noexcept;

// std::malloc and std::realloc that never return null (for a non-zero size).
BRELK_INLINE void* checked_malloc(std::size_t bytes) noexcept {
  void* p = std::malloc(bytes);
  if (p == nullptr && bytes != 0) alloc_failed(bytes);
  return p;
}
BRELK_INLINE void* checked_realloc(void* p, std::size_t bytes) noexcept {
  void* q = std::realloc(p, bytes);
  if (q == nullptr && bytes != 0) alloc_failed(bytes);
  return q;
}

}  // namespace brelk
