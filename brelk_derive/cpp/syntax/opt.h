// An optional value with the part of std::optional's interface the core uses.
//
// It exists for build speed, like Vec: std::optional<T> layers five base
// classes and constrains every constructor with type-trait conjunctions,
// which the compiler instantiates for each of the core's many node types.
// This one is a flag and a union. Semantics follow std::optional where the
// names match; `value()` on an empty one throws std::logic_error.
#pragma once

#include <new>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "syntax/inline.h"

namespace brelk {

// The empty value, `nullopt` as with std::optional.
struct NullOpt {
  explicit constexpr NullOpt(int) {}
};
inline constexpr NullOpt nullopt{0};

template <class T>
class Opt {
  template <class U>
  using Value = std::enable_if_t<!std::is_same<std::decay_t<U>, Opt>::value &&
                                     !std::is_same<std::decay_t<U>, NullOpt>::value &&
                                     std::is_constructible<T, U&&>::value,
                                 int>;

 public:
  using value_type = T;

  // The small members are inlined: parse trees hold many optional parts,
  // tested, moved and dropped everywhere, and at -O0 each would be a call.
  BRELK_INLINE Opt() noexcept {}
  BRELK_INLINE Opt(NullOpt) noexcept {}  // NOLINT: implicit on purpose
  template <class U = T, Value<U> = 0>
  Opt(U&& value) noexcept(std::is_nothrow_constructible<T, U&&>::value) : some_(true) {  // NOLINT: implicit on purpose
    new (&value_) T(std::forward<U>(value));
  }
  Opt(const Opt& o) noexcept(std::is_nothrow_copy_constructible<T>::value) : some_(o.some_) {
    if (some_) new (&value_) T(o.value_);
  }
  BRELK_INLINE Opt(Opt&& o) noexcept : some_(o.some_) {
    if (some_) new (&value_) T(static_cast<T&&>(o.value_));
  }
  BRELK_INLINE ~Opt() {
    if (some_) value_.~T();
  }

  Opt& operator=(NullOpt) noexcept {
    reset();
    return *this;
  }
  Opt& operator=(const Opt& o) {
    if (this == &o) return *this;
    if (o.some_) {
      assign(o.value_);
    } else {
      reset();
    }
    return *this;
  }
  Opt& operator=(Opt&& o) noexcept {
    if (this == &o) return *this;
    if (o.some_) {
      assign(std::move(o.value_));
    } else {
      reset();
    }
    return *this;
  }
  template <class U = T, Value<U> = 0>
  Opt& operator=(U&& value) {
    assign(std::forward<U>(value));
    return *this;
  }

  BRELK_INLINE bool has_value() const noexcept { return some_; }
  BRELK_INLINE explicit operator bool() const noexcept { return some_; }

  BRELK_INLINE T& operator*() & { return value_; }
  BRELK_INLINE const T& operator*() const& { return value_; }
  BRELK_INLINE T&& operator*() && { return static_cast<T&&>(value_); }
  BRELK_INLINE T* operator->() { return &value_; }
  BRELK_INLINE const T* operator->() const { return &value_; }

  T& value() & {
    check();
    return value_;
  }
  const T& value() const& {
    check();
    return value_;
  }
  T&& value() && {
    check();
    return std::move(value_);
  }

  template <class U>
  T value_or(U&& fallback) const& {
    return some_ ? value_ : static_cast<T>(std::forward<U>(fallback));
  }
  template <class U>
  T value_or(U&& fallback) && {
    return some_ ? std::move(value_) : static_cast<T>(std::forward<U>(fallback));
  }

  template <class... Args>
  T& emplace(Args&&... args) {
    reset();
    new (&value_) T(std::forward<Args>(args)...);
    some_ = true;
    return value_;
  }

  BRELK_INLINE void reset() noexcept {
    if (some_) {
      value_.~T();
      some_ = false;
    }
  }

  friend bool operator==(const Opt& a, const Opt& b) {
    return a.some_ == b.some_ && (!a.some_ || a.value_ == b.value_);
  }
  friend bool operator!=(const Opt& a, const Opt& b) { return !(a == b); }
  friend bool operator==(const Opt& a, NullOpt) { return !a.some_; }
  friend bool operator!=(const Opt& a, NullOpt) { return a.some_; }
  friend bool operator==(NullOpt, const Opt& a) { return !a.some_; }
  friend bool operator!=(NullOpt, const Opt& a) { return a.some_; }

 private:
  template <class U>
  void assign(U&& value) {
    if (some_) {
      value_ = std::forward<U>(value);
    } else {
      new (&value_) T(std::forward<U>(value));
      some_ = true;
    }
  }

  void check() const {
    if (!some_) throw std::logic_error("Opt::value: no value");
  }

  union {
    T value_;
  };
  bool some_ = false;
};

// Comparison with a plain value, as std::optional allows.
template <class T, class U>
bool operator==(const Opt<T>& a, const U& b) {
  return a.has_value() && *a == b;
}
template <class T, class U>
bool operator==(const U& b, const Opt<T>& a) {
  return a.has_value() && *a == b;
}
template <class T, class U>
bool operator!=(const Opt<T>& a, const U& b) {
  return !(a == b);
}
template <class T, class U>
bool operator!=(const U& b, const Opt<T>& a) {
  return !(a == b);
}

}  // namespace brelk
