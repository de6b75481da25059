// An asynchronous reader-writer lock, and AsyncGuarded<T>: a value reachable only through it.
//
// Waiters are served in arrival order, so a waiting writer holds back readers that come
// after it and cannot be starved. This is the one lock of the application that may be
// held across an await (a proxy change holds the writer side while the HTTP client is
// rebuilt); readers hold it only to copy what they need.
#pragma once

#include <cstddef>
#include <memory>
#include <utility>

#include <asio/awaitable.hpp>

namespace qhv::async {

class AsyncRwLock {
 public:
  struct Core;

  // Releases its side of the lock when destroyed.
  class Guard {
   public:
    Guard(Guard&&) noexcept = default;
    Guard& operator=(Guard&& other) noexcept;
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    ~Guard() { unlock(); }

    void unlock();

   private:
    friend class AsyncRwLock;
    Guard(std::shared_ptr<Core> core, bool writer) : core_(std::move(core)), writer_(writer) {}

    std::shared_ptr<Core> core_;
    bool writer_ = false;
  };

  AsyncRwLock();

  asio::awaitable<Guard> lock_shared() const;
  asio::awaitable<Guard> lock() const;

  // Tasks waiting for either side right now (for tests and diagnostics).
  std::size_t waiting() const;

 private:
  std::shared_ptr<Core> core_;
};

template <class T>
class AsyncGuarded {
 public:
  class ReadView {
   public:
    const T& operator*() const { return *value_; }
    const T* operator->() const { return value_; }

   private:
    friend class AsyncGuarded;
    ReadView(AsyncRwLock::Guard guard, const T* value) : guard_(std::move(guard)), value_(value) {}
    AsyncRwLock::Guard guard_;
    const T* value_;
  };

  class WriteView {
   public:
    T& operator*() const { return *value_; }
    T* operator->() const { return value_; }

   private:
    friend class AsyncGuarded;
    WriteView(AsyncRwLock::Guard guard, T* value) : guard_(std::move(guard)), value_(value) {}
    AsyncRwLock::Guard guard_;
    T* value_;
  };

  explicit AsyncGuarded(T value) : value_(std::move(value)) {}

  asio::awaitable<ReadView> read() const { co_return ReadView(co_await lock_.lock_shared(), &value_); }
  asio::awaitable<WriteView> write() { co_return WriteView(co_await lock_.lock(), &value_); }

 private:
  AsyncRwLock lock_;
  T value_;
};

}  // namespace qhv::async
