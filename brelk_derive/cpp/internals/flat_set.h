// An ordered set kept as a sorted vector.
//
// The sets of the front end (aliases, borrowed lifetimes, type parameter
// names) hold a handful of elements, so a sorted vector is as fast as a tree
// and much cheaper to compile: it reuses the vector code every element type
// already has instead of instantiating a red-black tree per type.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <utility>

#include "syntax/vec.h"

namespace brelk::internals {

// Orders by `operator<`.
struct LessByOperator {
  template <typename T>
  bool operator()(const T& a, const T& b) const {
    return a < b;
  }
};

// Iterates in ascending order of `Less`; two elements are the same when
// neither is less than the other.
template <typename T, typename Less = LessByOperator>
class FlatSet {
 public:
  using value_type = T;
  using const_iterator = typename Vec<T>::const_iterator;
  using iterator = const_iterator;

  FlatSet() = default;
  FlatSet(std::initializer_list<T> init) {
    for (const T& value : init) insert(value);
  }

  // Adds `value` unless an equal element is present; true when added.
  bool insert(T value) {
    std::size_t pos = lower_bound(value);
    if (pos < items_.size() && !Less{}(value, items_[pos])) return false;
    // Grown first, so the element is moved in once (Vec's own growth path
    // moves it through a temporary).
    if (items_.size() == items_.capacity()) {
      items_.reserve(items_.empty() ? 4 : 2 * items_.size());
    }
    items_.push_back(std::move(value));
    for (std::size_t i = items_.size() - 1; i > pos; --i) std::swap(items_[i], items_[i - 1]);
    return true;
  }

  template <typename It>
  void insert(It first, It last) {
    for (; first != last; ++first) insert(*first);
  }

  std::size_t count(const T& value) const {
    std::size_t pos = lower_bound(value);
    return pos < items_.size() && !Less{}(value, items_[pos]) ? 1 : 0;
  }

  bool empty() const { return items_.empty(); }
  std::size_t size() const { return items_.size(); }
  const_iterator begin() const { return items_.begin(); }
  const_iterator end() const { return items_.end(); }

  bool operator==(const FlatSet& o) const { return items_ == o.items_; }
  bool operator!=(const FlatSet& o) const { return !(*this == o); }

 private:
  // The first position whose element is not less than `value`.
  std::size_t lower_bound(const T& value) const {
    std::size_t lo = 0;
    std::size_t hi = items_.size();
    while (lo < hi) {
      std::size_t mid = lo + (hi - lo) / 2;
      if (Less{}(items_[mid], value)) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    return lo;
  }

  Vec<T> items_;
};

}  // namespace brelk::internals
