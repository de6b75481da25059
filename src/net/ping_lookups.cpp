#include "net/ping_lookups.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace qhv::net {

struct LookupPool::State {
  std::size_t max_threads;
  std::chrono::milliseconds idle_limit;
  mutable std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::function<void()>> queue;  // all under mutex
  std::size_t threads = 0;
  std::size_t idle = 0;
  bool stopping = false;
};

namespace {

void serve(const std::shared_ptr<LookupPool::State>& state) {
  std::unique_lock lock(state->mutex);
  for (;;) {
    ++state->idle;
    state->wake.wait_for(lock, state->idle_limit, [&] { return !state->queue.empty() || state->stopping; });
    --state->idle;
    if (state->queue.empty() || state->stopping) break;
    auto work = std::move(state->queue.front());
    state->queue.pop_front();
    lock.unlock();
    work();
    work = nullptr;  // whatever the work holds goes before the next wait
    lock.lock();
  }
  --state->threads;
}

}  // namespace

LookupPool::LookupPool(std::size_t max_threads, std::chrono::milliseconds idle_limit)
    : state_(std::make_shared<State>()) {
  state_->max_threads = max_threads == 0 ? 1 : max_threads;
  state_->idle_limit = idle_limit;
}

LookupPool::~LookupPool() {
  std::lock_guard lock(state_->mutex);
  state_->stopping = true;
  state_->queue.clear();
  state_->wake.notify_all();
}

void LookupPool::post(std::function<void()> work) {
  std::lock_guard lock(state_->mutex);
  state_->queue.push_back(std::move(work));
  // Idle threads that were woken but have not taken their work yet still count as idle.
  if (state_->idle >= state_->queue.size()) {
    state_->wake.notify_one();
    return;
  }
  if (state_->threads >= state_->max_threads) return;  // the next free thread takes it
  try {
    std::thread([state = state_] { serve(state); }).detach();
    ++state_->threads;
  } catch (const std::system_error&) {
    // No thread now: the work waits for a running one; its ping ends at its own deadline.
  }
}

std::size_t LookupPool::threads() const {
  std::lock_guard lock(state_->mutex);
  return state_->threads;
}

}  // namespace qhv::net
