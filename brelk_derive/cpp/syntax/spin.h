// A spin lock for the core's process-wide caches (interned texts, parsed
// templates): `<mutex>` costs more to compile than those caches, and a
// holder only ever does a little work. Taken and released inline, because
// the interning table takes it for every text made, at -O0 too.
#pragma once

#include "syntax/inline.h"

// GCC and Clang get the lock from their builtins; only other compilers pay
// for <atomic> (~90 M instructions of every unit that includes this).
#if !defined(__GNUC__) && !defined(__clang__)
#include <atomic>
#endif

namespace brelk::syntax {

#if defined(__GNUC__) || defined(__clang__)
using SpinFlag = bool;  // false when free

class SpinLock {
 public:
  BRELK_INLINE explicit SpinLock(SpinFlag& flag) : flag_(flag) {
    while (__atomic_test_and_set(&flag_, __ATOMIC_ACQUIRE)) {
    }
  }
  BRELK_INLINE ~SpinLock() { __atomic_clear(&flag_, __ATOMIC_RELEASE); }
  SpinLock(const SpinLock&) = delete;
  SpinLock& operator=(const SpinLock&) = delete;

 private:
  SpinFlag& flag_;
};
#else
struct SpinFlag {
  std::atomic_flag f = ATOMIC_FLAG_INIT;
};

class SpinLock {
 public:
  explicit SpinLock(SpinFlag& flag) : flag_(flag) {
    while (flag_.f.test_and_set(std::memory_order_acquire)) {
    }
  }
  ~SpinLock() { flag_.f.clear(std::memory_order_release); }
  SpinLock(const SpinLock&) = delete;
  SpinLock& operator=(const SpinLock&) = delete;

 private:
  SpinFlag& flag_;
};
#endif

}  // namespace brelk::syntax
