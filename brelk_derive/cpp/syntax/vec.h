// A growable array with the part of std::vector's interface the core uses.
//
// It exists for build speed: the core is compiled from scratch on every cold
// build of the derive crate, at -O0, where each std::vector<T> brings some
// thirty small functions per element type (allocator traits, iterator
// wrappers, relocation helpers) that the compiler has to instantiate and emit.
// This one has raw-pointer iterators and a handful of members per type.
//
// Semantics follow std::vector where the names match. Differences: growth
// moves elements with their move constructor whether or not it is noexcept
// (every element type here moves without throwing), `at` out of range
// throws std::out_of_range like the original, and running out of memory
// aborts (syntax/alloc.h): growth is noexcept when making and moving the
// elements is. Trivially copyable elements
// (tokens above all) are copied with memcpy and grown with realloc, which
// moves a large buffer by remapping its pages rather than copying them, so
// that growing the output of a long enum never holds two copies of it.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "syntax/alloc.h"
#include "syntax/inline.h"

namespace brelk {

template <class T>
class Vec;

// Types whose objects can move to other storage as plain bytes: nothing
// points into them (a Vec, a token stream, pairs of such; not std::string,
// whose short form points into itself). A Vec of them grows with realloc
// instead of moving and destroying each element.
template <class T>
struct Relocatable : std::is_trivially_copyable<T> {};
template <class U>
struct Relocatable<Vec<U>> : std::true_type {};
template <class A, class B>
struct Relocatable<std::pair<A, B>>
    : std::integral_constant<bool, Relocatable<A>::value && Relocatable<B>::value> {};

// Element types whose copies can only fail by running out of memory (which
// aborts): a Vec of them copies without throwing. Said per type rather than
// asked of the type's copy constructor, whose `noexcept` may depend on
// this Vec's own (a syntax node holding a Vec of its own kind).
template <class T>
struct NothrowCopy : std::is_trivially_copyable<T> {};
template <class U>
struct NothrowCopy<Vec<U>> : NothrowCopy<U> {};

// Element types whose small buffers come from a per-thread cache instead of
// malloc and go back to it instead of free (specialised for tokens in
// syntax/token.h, whose streams are made and dropped by the hundred per
// derive): `cached(cap)` says which capacities it keeps, `take` gives such
// a buffer or null, `give` keeps one or says no (the caller frees it). The
// buffers are malloc's, so realloc and free stay valid on them.
template <class T>
struct BufferCache {
  static constexpr bool kEnabled = false;
  static constexpr bool cached(std::size_t) { return false; }
  static void* take(std::size_t) { return nullptr; }
  static bool give(void*, std::size_t) { return false; }
};

template <class T>
class Vec {
 public:
  using value_type = T;
  using size_type = std::size_t;
  using difference_type = std::ptrdiff_t;
  using reference = T&;
  using const_reference = const T&;
  using pointer = T*;
  using const_pointer = const T*;
  using iterator = T*;
  using const_iterator = const T*;

  BRELK_INLINE constexpr Vec() noexcept {}
  Vec(std::initializer_list<T> items) { append(items.begin(), items.end()); }
  explicit Vec(size_type n) { resize(n); }
  Vec(size_type n, const T& value) {
    reserve(n);
    while (n_ < n) emplace_back(value);
  }
  template <class It, std::enable_if_t<!std::is_integral<It>::value, int> = 0>
  Vec(It first, It last) {
    append(first, last);
  }
  Vec(const Vec& o) noexcept(kNothrowCopy) { append(o.begin(), o.end()); }
  static constexpr bool kTrivial = std::is_trivially_copyable<T>::value;
  static constexpr bool kRealloc = kTrivial || Relocatable<T>::value;
  // Growth moves no element (realloc) or moves them without throwing.
  static constexpr bool kNothrowGrow = kRealloc || std::is_nothrow_move_constructible<T>::value;
  static constexpr bool kNothrowCopy = NothrowCopy<T>::value && kNothrowGrow;
  // Room for one element first when elements are large (syntax and ast
  // nodes): most such vectors hold one, and a long enum has one per variant.
  static constexpr size_type kFirstCapacity = sizeof(T) > 128 ? 1 : 4;
  // Moves and destruction are inlined: the core moves and drops millions of
  // (mostly empty) vectors, and at -O0 each would otherwise be a call or two.
  BRELK_INLINE Vec(Vec&& o) noexcept : p_(o.p_), n_(o.n_), cap_(o.cap_) {
    o.p_ = nullptr;
    o.n_ = o.cap_ = 0;
  }
  BRELK_INLINE ~Vec() {
    if (p_ != nullptr) release();
  }

  Vec& operator=(const Vec& o) noexcept(kNothrowCopy) {
    if (this != &o) {
      clear();
      append(o.begin(), o.end());
    }
    return *this;
  }
  BRELK_INLINE Vec& operator=(Vec&& o) noexcept {
    if (this != &o) {
      if (p_ != nullptr) release();
      p_ = o.p_;
      n_ = o.n_;
      cap_ = o.cap_;
      o.p_ = nullptr;
      o.n_ = o.cap_ = 0;
    }
    return *this;
  }
  Vec& operator=(std::initializer_list<T> items) {
    clear();
    append(items.begin(), items.end());
    return *this;
  }

  BRELK_INLINE size_type size() const noexcept { return n_; }
  BRELK_INLINE size_type capacity() const noexcept { return cap_; }
  BRELK_INLINE bool empty() const noexcept { return n_ == 0; }

  BRELK_INLINE T* data() noexcept { return p_; }
  BRELK_INLINE const T* data() const noexcept { return p_; }
  BRELK_INLINE iterator begin() noexcept { return p_; }
  BRELK_INLINE iterator end() noexcept { return p_ + n_; }
  BRELK_INLINE const_iterator begin() const noexcept { return p_; }
  BRELK_INLINE const_iterator end() const noexcept { return p_ + n_; }
  const_iterator cbegin() const noexcept { return p_; }
  const_iterator cend() const noexcept { return p_ + n_; }

  BRELK_INLINE T& operator[](size_type i) { return p_[i]; }
  BRELK_INLINE const T& operator[](size_type i) const { return p_[i]; }
  T& at(size_type i) {
    if (i >= n_) throw std::out_of_range("Vec::at: index out of range");
    return p_[i];
  }
  const T& at(size_type i) const {
    if (i >= n_) throw std::out_of_range("Vec::at: index out of range");
    return p_[i];
  }
  BRELK_INLINE T& front() { return p_[0]; }
  BRELK_INLINE const T& front() const { return p_[0]; }
  BRELK_INLINE T& back() { return p_[n_ - 1]; }
  BRELK_INLINE const T& back() const { return p_[n_ - 1]; }

  // Grows at least geometrically, so that a caller reserving a little more
  // before every append (as `TokenStream::append` does) stays linear.
  void reserve(size_type n) noexcept(kNothrowGrow) {
    if (n > cap_) reallocate(n < 2 * cap_ ? 2 * cap_ : n);
  }

  // Appending plain data with room to spare is inlined (tokens above all);
  // the rest, growth included, goes through emplace_back.
  BRELK_INLINE void push_back(const T& value) noexcept(kNothrowEmplace<const T&>) {
    if constexpr (kTrivial) {
      if (n_ < cap_) {
        ::new (static_cast<void*>(p_ + n_)) T(value);
        ++n_;
        return;
      }
    }
    emplace_back(value);
  }
  BRELK_INLINE void push_back(T&& value) noexcept(kNothrowEmplace<T&&>) {
    if constexpr (kTrivial) {
      if (n_ < cap_) {
        ::new (static_cast<void*>(p_ + n_)) T(value);
        ++n_;
        return;
      }
    }
    emplace_back(static_cast<T&&>(value));
  }

  // Casts rather than std::forward, which is a call at -O0. (Inlining this
  // too costs more C++ compile time than it saves at run time.)
  template <class... Args>
  T& emplace_back(Args&&... args) noexcept(kNothrowEmplace<Args...>) {
    if (n_ < cap_) {
      ::new (static_cast<void*>(p_ + n_)) T(static_cast<Args&&>(args)...);
      return p_[n_++];
    }
    return emplace_back_growing(static_cast<Args&&>(args)...);
  }

  void pop_back() { p_[--n_].~T(); }

  void clear() noexcept {
    if constexpr (kTrivial) {
      n_ = 0;
    } else {
      while (n_ > 0) p_[--n_].~T();
    }
  }

  void resize(size_type n) {
    if (n < n_) {
      while (n_ > n) pop_back();
      return;
    }
    reserve(n);
    while (n_ < n) {
      new (p_ + n_) T();
      ++n_;
    }
  }

  template <class It>
  void assign(It first, It last) {
    clear();
    append(first, last);
  }

  // Inserts before `pos`; returns an iterator to the (first) inserted one.
  iterator insert(const_iterator pos, const T& value) { return insert_one(pos - p_, T(value)); }
  iterator insert(const_iterator pos, T&& value) { return insert_one(pos - p_, std::move(value)); }
  template <class It, std::enable_if_t<!std::is_integral<It>::value, int> = 0>
  iterator insert(const_iterator pos, It first, It last) {
    size_type at = static_cast<size_type>(pos - p_), old = n_;
    if constexpr (kTrivial && (std::is_same<It, T*>::value || std::is_same<It, const T*>::value)) {
      const bool own = p_ != nullptr && first >= p_ && first < p_ + n_;
      if (!own) {
        const size_type n = static_cast<size_type>(last - first);
        if (n_ + n > cap_) reserve(n_ + n);
        if (n == 0) return p_ + at;
        if (n_ > at) std::memmove(static_cast<void*>(p_ + at + n), p_ + at, (n_ - at) * sizeof(T));
        std::memcpy(static_cast<void*>(p_ + at), first, n * sizeof(T));
        n_ += n;
        return p_ + at;
      }
    }
    append(first, last);
    rotate(at, old);
    return p_ + at;
  }
  iterator insert(const_iterator pos, std::initializer_list<T> items) {
    return insert(pos, items.begin(), items.end());
  }

  iterator erase(const_iterator pos) { return erase(pos, pos + 1); }
  iterator erase(const_iterator first, const_iterator last) {
    size_type at = static_cast<size_type>(first - p_);
    size_type gone = static_cast<size_type>(last - first);
    for (size_type i = at; i + gone < n_; ++i) p_[i] = std::move(p_[i + gone]);
    for (size_type i = 0; i < gone; ++i) pop_back();
    return p_ + at;
  }

  void swap(Vec& o) noexcept {
    std::swap(p_, o.p_);
    std::swap(n_, o.n_);
    std::swap(cap_, o.cap_);
  }

  friend bool operator==(const Vec& a, const Vec& b) {
    if (a.n_ != b.n_) return false;
    for (size_type i = 0; i < a.n_; ++i) {
      if (!(a.p_[i] == b.p_[i])) return false;
    }
    return true;
  }
  friend bool operator!=(const Vec& a, const Vec& b) { return !(a == b); }

  // Appends n trivially copyable elements that do not lie in this vector's
  // own storage: inlined, for the quote expander's block copies (one call
  // to memcpy, and one to grow when there is no room).
  BRELK_INLINE void append_outside(const T* first, size_type n) noexcept {
    static_assert(kTrivial, "append_outside copies bytes");
    if (n == 0) return;
    if (n_ + n > cap_) reserve(n_ + n);
    std::memcpy(static_cast<void*>(p_ + n_), first, n * sizeof(T));
    n_ += n;
  }

  // Appends [first, last), which may lie in this vector's own storage.
  template <class It>
  void append(It first, It last) noexcept(kNothrowEmplace<decltype(*first)>) {
    if constexpr (kTrivial && (std::is_same<It, T*>::value || std::is_same<It, const T*>::value)) {
      const size_type n = static_cast<size_type>(last - first);
      if (n == 0) return;
      if (n_ + n > cap_) {
        // The range may lie in this vector's own storage.
        const bool own = p_ != nullptr && first >= p_ && first < p_ + n_;
        const std::ptrdiff_t at = own ? first - p_ : 0;
        reserve(n_ + n);
        if (own) first = p_ + at;
      }
      std::memmove(static_cast<void*>(p_ + n_), first, n * sizeof(T));
      n_ += n;
    } else {
      for (; first != last; ++first) emplace_back(*first);
    }
  }

 private:
  // Whether making an element from `Args` and growing cannot throw.
  template <class... Args>
  static constexpr bool kNothrowEmplace =
      std::is_nothrow_constructible<T, Args&&...>::value && kNothrowGrow;

  template <class... Args>
  T& emplace_back_growing(Args&&... args) noexcept(kNothrowEmplace<Args...>) {
    // The arguments may refer to an element of this vector: build the new
    // element before the storage moves.
    T value(static_cast<Args&&>(args)...);
    reallocate(cap_ == 0 ? kFirstCapacity : cap_ * 2);
    ::new (static_cast<void*>(p_ + n_)) T(static_cast<T&&>(value));
    return p_[n_++];
  }

  iterator insert_one(difference_type at, T&& value) {
    if constexpr (kTrivial) {
      if (n_ == cap_) reserve(n_ + 1);
      if (n_ > static_cast<size_type>(at)) {
        std::memmove(static_cast<void*>(p_ + at + 1), p_ + at,
                     (n_ - static_cast<size_type>(at)) * sizeof(T));
      }
      new (p_ + at) T(value);
      ++n_;
      return p_ + at;
    }
    size_type old = n_;
    emplace_back(std::move(value));
    rotate(static_cast<size_type>(at), old);
    return p_ + at;
  }

  // Moves [mid, n_) in front of [at, mid), keeping both runs' order.
  void rotate(size_type at, size_type mid) {
    if (at == mid || mid == n_) return;  // inserted at the end, or nothing
    reverse(at, mid);
    reverse(mid, n_);
    reverse(at, n_);
  }
  void reverse(size_type lo, size_type hi) {
    while (lo + 1 < hi) {
      --hi;
      T t(std::move(p_[lo]));
      p_[lo] = std::move(p_[hi]);
      p_[hi] = std::move(t);
      ++lo;
    }
  }

  void reallocate(size_type cap) noexcept(kNothrowGrow) {
    if constexpr (BufferCache<T>::kEnabled) {
      // A small request is rounded up to a capacity the cache keeps.
      if (cap < BufferCache<T>::kSmallest) cap = BufferCache<T>::kSmallest;
      if (cap <= BufferCache<T>::kLargest) {
        size_type c = BufferCache<T>::kSmallest;
        while (c < cap) c *= 2;
        cap = c;
      }
      if (BufferCache<T>::cached(cap)) {
        void* q = BufferCache<T>::take(cap);
        if (q == nullptr) q = checked_malloc(cap * sizeof(T));
        if (n_ > 0) std::memcpy(q, static_cast<const void*>(p_), n_ * sizeof(T));
        if (p_ != nullptr && !BufferCache<T>::give(p_, cap_)) std::free(static_cast<void*>(p_));
        p_ = static_cast<T*>(q);
        cap_ = cap;
        return;
      }
    }
    if constexpr (kRealloc) {
      p_ = static_cast<T*>(checked_realloc(static_cast<void*>(p_), cap * sizeof(T)));
    } else {
      T* q = static_cast<T*>(checked_malloc(cap * sizeof(T)));
      for (size_type i = 0; i < n_; ++i) {
        new (q + i) T(std::move(p_[i]));
        p_[i].~T();
      }
      std::free(static_cast<void*>(p_));
      p_ = q;
    }
    cap_ = cap;
  }

  void release() noexcept {
    if constexpr (kTrivial) {
      n_ = 0;
      if constexpr (BufferCache<T>::kEnabled) {
        if (BufferCache<T>::give(p_, cap_)) {
          p_ = nullptr;
          cap_ = 0;
          return;
        }
      }
      std::free(static_cast<void*>(p_));
    } else if constexpr (kRealloc) {
      while (n_ > 0) p_[--n_].~T();
      std::free(static_cast<void*>(p_));
    } else {
      while (n_ > 0) p_[--n_].~T();
      std::free(static_cast<void*>(p_));
    }
    p_ = nullptr;
    cap_ = 0;
  }

  T* p_ = nullptr;
  size_type n_ = 0;
  size_type cap_ = 0;
};

}  // namespace brelk
