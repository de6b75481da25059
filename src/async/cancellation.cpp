/*
 * Keeps a one-way flag, a queue of parked tasks and a map of callbacks in one shared core.
 * Cancelling sets the flag, empties the map and wakes the tasks under one lock, then runs the
 * callbacks after releasing it. Registrations remove their entry by id.
 */
#include "async/cancellation.h"

#include <atomic>
#include <map>
#include <vector>

#include <asio/use_awaitable.hpp>

#include "async/wait_queue.h"

namespace qhv::async {

struct CancellationToken::Core : detail::WaitCore {
  std::atomic<bool> cancelled{false};
  std::map<std::uint64_t, std::function<void()>> callbacks;  // under `mutex`
  std::uint64_t next_id = 1;
};

CancellationToken::CancellationToken() : core_(std::make_shared<Core>()) {}

void CancellationToken::cancel() const {
  std::map<std::uint64_t, std::function<void()>> callbacks;
  {
    std::lock_guard lock(core_->mutex);
    if (core_->cancelled.load(std::memory_order_relaxed)) return;
    core_->cancelled.store(true, std::memory_order_release);
    // Emptying the map here means each callback is run by this call or not at all.
    callbacks.swap(core_->callbacks);
    core_->wake_all();
  }
  // Outside the lock: a callback may well touch the token again.
  for (auto& [id, callback] : callbacks) callback();
}

bool CancellationToken::is_cancelled() const noexcept {
  return core_->cancelled.load(std::memory_order_acquire);
}

asio::awaitable<void> CancellationToken::cancelled() const {
  if (is_cancelled()) co_return;
  auto core = core_;
  co_await detail::async_park(core, 0, [c = core.get()] { return c->cancelled.load(std::memory_order_relaxed); },
                              asio::use_awaitable);
}

CancellationToken::Registration CancellationToken::on_cancel(std::function<void()> callback) const {
  {
    // Test and insertion share one lock, so a concurrent cancel() either finds the callback in the
    // map or has set the flag already, and then it runs below.
    std::lock_guard lock(core_->mutex);
    if (!core_->cancelled.load(std::memory_order_relaxed)) {
      auto id = core_->next_id++;
      core_->callbacks.emplace(id, std::move(callback));
      return Registration(core_, id);
    }
  }
  callback();
  return {};
}

CancellationToken::Registration& CancellationToken::Registration::operator=(Registration&& other) noexcept {
  if (this != &other) {
    reset();
    core_ = std::move(other.core_);
    id_ = other.id_;
  }
  return *this;
}

void CancellationToken::Registration::reset() {
  if (!core_) return;
  {
    std::lock_guard lock(core_->mutex);
    // Once cancel() has taken the map, the id is absent and this erases nothing.
    core_->callbacks.erase(id_);
  }
  core_.reset();
}

}  // namespace qhv::async
