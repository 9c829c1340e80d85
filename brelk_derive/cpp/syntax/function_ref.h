// A non-owning reference to a callable, for callback parameters.
//
// The callbacks of the attribute readers and bound builders are only called
// while the function that received them runs, so they need no ownership.
// Unlike std::function this stores two pointers, never allocates, and costs
// the compiler one small thunk per callable instead of a manager and an
// invoker with their exception paths; it also spares every includer the
// <functional> header.
//
// A FunctionRef must not outlive the callable it was made from: bind it to a
// parameter, never to a local initialised from a temporary lambda.
#pragma once

#include <type_traits>
#include <utility>

namespace brelk::syntax {

template <class Sig>
class FunctionRef;

template <class R, class... Args>
class FunctionRef<R(Args...)> {
 public:
  // Accepts a lambda or function object (referenced, not copied) or a
  // function (by its address).
  template <class F, class = std::enable_if_t<!std::is_same_v<std::decay_t<F>, FunctionRef> &&
                                              std::is_invocable_r_v<R, F&, Args...>>>
  FunctionRef(F&& f) noexcept {  // NOLINT(google-explicit-constructor): stands in for a callable
    using T = std::remove_reference_t<F>;
    if constexpr (std::is_function_v<T>) {
      fn_ = reinterpret_cast<void (*)()>(&f);
      call_ = &call_function<T>;
    } else {
      obj_ = const_cast<void*>(static_cast<const void*>(&f));
      call_ = &call_object<T>;
    }
  }

  R operator()(Args... args) const { return call_(*this, std::forward<Args>(args)...); }

 private:
  template <class T>
  static R call_object(const FunctionRef& self, Args... args) {
    if constexpr (std::is_void_v<R>)
      (*static_cast<T*>(self.obj_))(std::forward<Args>(args)...);
    else
      return (*static_cast<T*>(self.obj_))(std::forward<Args>(args)...);
  }
  template <class T>
  static R call_function(const FunctionRef& self, Args... args) {
    if constexpr (std::is_void_v<R>)
      reinterpret_cast<T*>(self.fn_)(std::forward<Args>(args)...);
    else
      return reinterpret_cast<T*>(self.fn_)(std::forward<Args>(args)...);
  }

  union {
    void* obj_;
    void (*fn_)();
  };
  R (*call_)(const FunctionRef&, Args...);
};

}  // namespace brelk::syntax
