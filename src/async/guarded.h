// A value reachable only through its blocking reader-writer lock. The accessors take a
// function so that the lock's extent is visible at the call site: copy or replace, never
// wait, request or touch files inside.
#pragma once

#include <mutex>
#include <shared_mutex>
#include <type_traits>
#include <utility>

namespace qhv {

template <class T>
class Guarded {
 public:
  Guarded() = default;
  explicit Guarded(T value) : value_(std::move(value)) {}

  T copy() const {
    std::shared_lock lock(mutex_);
    return value_;
  }

  void replace(T value) {
    std::unique_lock lock(mutex_);
    value_ = std::move(value);
  }

  // f(const T&) under the reader lock.
  template <class F>
  std::invoke_result_t<F, const T&> read(F&& f) const {
    std::shared_lock lock(mutex_);
    return std::forward<F>(f)(std::as_const(value_));
  }

  // f(T&) under the writer lock.
  template <class F>
  std::invoke_result_t<F, T&> write(F&& f) {
    std::unique_lock lock(mutex_);
    return std::forward<F>(f)(value_);
  }

 private:
  mutable std::shared_mutex mutex_;
  T value_{};
};

}  // namespace qhv
