/*
 * Runs queued items through a single drain task on the pool, posted when an item arrives at an
 * idle lane and ended once the queue is empty or the lane closed. The `running` flag ties post,
 * drain and close_until together.
 */
#include "async/serial_lane.h"

#include <asio/post.hpp>

namespace qhv::async {

void SerialLane::post(BlockingExecutor pool, std::function<void()> work) {
  {
    std::lock_guard lock(state_->mutex);
    if (state_->closed) return;
    state_->queued.push_back(std::move(work));
    // The active drain will find this item, because it clears `running` under the same mutex only
    // after seeing the queue empty.
    if (state_->running) return;
    state_->running = true;
  }
  asio::post(pool, [state = state_] { drain(state); });
}

void SerialLane::drain(const std::shared_ptr<State>& state) {
  for (;;) {
    std::function<void()> work;
    {
      std::lock_guard lock(state->mutex);
      if (state->closed || state->queued.empty()) {
        state->running = false;
        state->idle.notify_all();
        return;
      }
      work = std::move(state->queued.front());
      state->queued.pop_front();
    }
    // Runs unlocked, so an item may itself post to the lane.
    work();
  }
}

bool SerialLane::close_until(std::chrono::steady_clock::time_point deadline) {
  // Declared before the lock, so the dropped items are destroyed after the mutex is released.
  std::deque<std::function<void()>> dropped;
  std::unique_lock lock(state_->mutex);
  state_->closed = true;
  dropped.swap(state_->queued);
  return state_->idle.wait_until(lock, deadline, [this] { return !state_->running; });
}

bool SerialLane::closed() const {
  std::lock_guard lock(state_->mutex);
  return state_->closed;
}

}  // namespace qhv::async
