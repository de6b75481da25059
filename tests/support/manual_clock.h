// A clock that moves only when the test says so. Sleepers wake when advance() passes
// their deadline; sleepers() tells a test when its coroutine has gone to sleep, and
// advance() answers how many it woke, so "nothing was due yet" is a count, not a wait.
#pragma once

#include <atomic>

#include <asio/use_awaitable.hpp>

#include "async/clock.h"
#include "async/wait_queue.h"

namespace qhv::test {

class ManualClock final : public async::AsyncClock {
 public:
  ManualClock() : core_(std::make_shared<Core>()) {}

  time_point now() const override {
    std::lock_guard lock(core_->mutex);
    return core_->now;
  }

  asio::awaitable<void> sleep_until(time_point deadline) const override {
    auto core = core_;
    auto tag = static_cast<std::uint64_t>(deadline.time_since_epoch().count());
    co_await async::detail::async_park(
        core, tag, [c = core.get(), deadline] { return c->now >= deadline; }, asio::use_awaitable);
  }

  // Moves time forward and wakes every sleeper whose deadline is reached; answers how many.
  std::size_t advance(duration d) const {
    std::lock_guard lock(core_->mutex);
    core_->now += d;
    auto ticks = static_cast<std::uint64_t>(core_->now.time_since_epoch().count());
    std::size_t woken = 0;
    for (auto it = core_->waiters.begin(); it != core_->waiters.end();) {
      auto node = *it++;
      if (node->tag <= ticks) {
        core_->unlink(*node)->complete({});
        ++woken;
      }
    }
    return woken;
  }

  std::size_t sleepers() const {
    std::lock_guard lock(core_->mutex);
    return core_->waiters.size();
  }

 private:
  struct Core : async::detail::WaitCore {
    time_point now{std::chrono::hours(1000)};
  };
  std::shared_ptr<Core> core_;
};

// A clock that moves `step` at every look, so that every look finds an interval passed;
// sleepers wake at once.
class SteppingClock final : public async::AsyncClock {
 public:
  explicit SteppingClock(duration step) : step_(step) {}
  time_point now() const override { return time_point{} + step_ * ++looks_; }
  asio::awaitable<void> sleep_until(time_point) const override { co_return; }

 private:
  duration step_;
  mutable std::atomic<int> looks_{0};
};

}  // namespace qhv::test
