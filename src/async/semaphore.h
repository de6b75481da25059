// An asynchronous counting semaphore. Waiters are served in arrival order; a permit is a
// move-only value that gives its unit back when it is destroyed.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>

#include <asio/awaitable.hpp>

namespace qhv::async {

class SemaphorePermit;

class AsyncSemaphore {
 public:
  explicit AsyncSemaphore(std::size_t permits);

  asio::awaitable<SemaphorePermit> acquire() const;
  std::optional<SemaphorePermit> try_acquire() const;
  std::size_t available() const;
  // Tasks waiting for a unit right now (for tests and diagnostics).
  std::size_t waiting() const;

  struct Core;

 private:
  std::shared_ptr<Core> core_;
};

class SemaphorePermit {
 public:
  SemaphorePermit(SemaphorePermit&& other) noexcept = default;
  SemaphorePermit& operator=(SemaphorePermit&& other) noexcept;
  SemaphorePermit(const SemaphorePermit&) = delete;
  SemaphorePermit& operator=(const SemaphorePermit&) = delete;
  ~SemaphorePermit() { release(); }

  // Gives the unit back now; later calls and the destructor do nothing.
  void release();

 private:
  friend class AsyncSemaphore;
  explicit SemaphorePermit(std::shared_ptr<AsyncSemaphore::Core> core) : core_(std::move(core)) {}

  std::shared_ptr<AsyncSemaphore::Core> core_;
};

}  // namespace qhv::async
