/*
 * Keeps a count of free units and a queue of parked coroutines under one mutex. acquire first
 * tries without waiting and parks only when that fails; a permit's release serves the queue before
 * it raises the count. Each permit shares ownership of the core, so a unit can be given back after
 * the semaphore object is gone.
 */
#include "async/semaphore.h"

#include <asio/use_awaitable.hpp>

#include "async/wait_queue.h"

namespace qhv::async {

// A released unit goes straight to the first waiter, so `available` counts only units
// that nobody waits for.
struct AsyncSemaphore::Core : detail::WaitCore {
  std::size_t available = 0;  // under `mutex`

  void release_locked() {
    if (!wake_front()) ++available;
  }
};

AsyncSemaphore::AsyncSemaphore(std::size_t permits) : core_(std::make_shared<Core>()) {
  core_->available = permits;
}

asio::awaitable<SemaphorePermit> AsyncSemaphore::acquire() const {
  if (auto permit = try_acquire()) co_return std::move(*permit);
  auto core = core_;
  co_await detail::async_park(
      core, 0,
      [c = core.get()] {
        // Asked again under the mutex, since a unit may have come back after try_acquire failed.
        // The queue check keeps a newcomer from overtaking parked waiters.
        if (c->available == 0 || !c->waiters.empty()) return false;
        --c->available;
        return true;
      },
      asio::use_awaitable);
  // The unit is already paid for: the closure lowered the count, or a release woke this waiter
  // without raising it.
  co_return SemaphorePermit(core);
}

std::optional<SemaphorePermit> AsyncSemaphore::try_acquire() const {
  std::lock_guard lock(core_->mutex);
  if (core_->available == 0 || !core_->waiters.empty()) return std::nullopt;
  --core_->available;
  return SemaphorePermit(core_);
}

std::size_t AsyncSemaphore::available() const {
  std::lock_guard lock(core_->mutex);
  return core_->available;
}

std::size_t AsyncSemaphore::waiting() const {
  std::lock_guard lock(core_->mutex);
  return core_->waiters.size();
}

SemaphorePermit& SemaphorePermit::operator=(SemaphorePermit&& other) noexcept {
  if (this != &other) {
    // Without this, the unit held so far would never return.
    release();
    core_ = std::move(other.core_);
  }
  return *this;
}

void SemaphorePermit::release() {
  if (!core_) return;
  {
    std::lock_guard lock(core_->mutex);
    core_->release_locked();
  }
  core_.reset();
}

}  // namespace qhv::async
