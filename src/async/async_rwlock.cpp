/*
 * Counts readers and a writer flag under the core's mutex to hand out shared or exclusive access.
 * A call that finds room takes its side at once; otherwise the task parks, and whoever makes room
 * records it as holder before waking it. A resumed task therefore only wraps what it already owns
 * in a Guard.
 */
#include "async/async_rwlock.h"

#include <cstddef>

#include <asio/use_awaitable.hpp>

#include "async/wait_queue.h"

namespace qhv::async {

namespace {
constexpr std::uint64_t kReader = 0;
constexpr std::uint64_t kWriter = 1;
}  // namespace

struct AsyncRwLock::Core : detail::WaitCore {
  std::size_t readers = 0;  // under `mutex`
  bool writer = false;

  // The queue must be empty too, or a new reader would pass a waiting writer.
  bool can_read() const { return !writer && waiters.empty(); }
  bool can_write() const { return !writer && readers == 0 && waiters.empty(); }

  // Hands the lock to the waiters at the front, in order, as far as they fit together.
  void grant_locked() {
    while (!waiters.empty()) {
      auto& front = *waiters.front();
      if (front.tag == kWriter) {
        // With reader, reader, writer, reader queued on a free lock, both first readers are
        // counted and woken; the writer then ends the loop at readers 2, and the last reader stays
        // behind it.
        if (writer || readers != 0) return;
        writer = true;
        wake_front();
        return;
      }
      if (writer) return;
      ++readers;
      wake_front();
    }
  }

  void after_cancel_locked() override { grant_locked(); }
};

AsyncRwLock::AsyncRwLock() : core_(std::make_shared<Core>()) {}

asio::awaitable<AsyncRwLock::Guard> AsyncRwLock::lock_shared() const {
  auto core = core_;
  {
    std::lock_guard lock(core->mutex);
    if (core->can_read()) {
      ++core->readers;
      co_return Guard(core, false);
    }
  }
  co_await detail::async_park(
      core, kReader,
      [c = core.get()] {
        // The mutex was released after the first test, so the lock may have become free since.
        if (!c->can_read()) return false;
        ++c->readers;
        return true;
      },
      asio::use_awaitable);
  co_return Guard(core, false);
}

asio::awaitable<AsyncRwLock::Guard> AsyncRwLock::lock() const {
  auto core = core_;
  {
    std::lock_guard lock(core->mutex);
    if (core->can_write()) {
      core->writer = true;
      co_return Guard(core, true);
    }
  }
  co_await detail::async_park(
      core, kWriter,
      [c = core.get()] {
        if (!c->can_write()) return false;
        c->writer = true;
        return true;
      },
      asio::use_awaitable);
  co_return Guard(core, true);
}

std::size_t AsyncRwLock::waiting() const {
  std::lock_guard lock(core_->mutex);
  return core_->waiters.size();
}

AsyncRwLock::Guard& AsyncRwLock::Guard::operator=(Guard&& other) noexcept {
  if (this != &other) {
    unlock();
    core_ = std::move(other.core_);
    writer_ = other.writer_;
  }
  return *this;
}

void AsyncRwLock::Guard::unlock() {
  // A moved-from or already unlocked guard has no core and gives nothing back twice.
  if (!core_) return;
  {
    std::lock_guard lock(core_->mutex);
    if (writer_) {
      core_->writer = false;
    } else {
      --core_->readers;
    }
    core_->grant_locked();
  }
  core_.reset();
}

}  // namespace qhv::async
