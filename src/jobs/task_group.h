// Child tasks of one phase whose results are taken in the order in which they finish.
//
// Every child reports back through the group; the owner awaits `next()` for each result or
// `drain()` to let the rest finish. A child that ends by an exception (which our code does
// not throw: errors are values) reports an abnormal end with the exception's text. The
// owner always drains its group before it returns, so no child outlives the phase that
// started it.
#pragma once

#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>

#include "core/error.h"
#include "async/runtime.h"
#include "async/wake_signal.h"

namespace qhv::jobs {

template <class T>
struct TaskOutcome {
  Result<T> result;
  bool abnormal = false;  // the child ended by an exception; result holds its description
};

template <class T>
class TaskGroup {
 public:
  // `on_finish` runs on the executor as each child finishes, before the owner sees the
  // result: it reacts at once (the first failed download cancels the others from here).
  explicit TaskGroup(asio::any_io_executor executor,
                     std::function<void(const TaskOutcome<T>&)> on_finish = {})
      : core_(std::make_shared<Core>()), executor_(std::move(executor)) {
    core_->on_finish = std::move(on_finish);
  }
  TaskGroup(const TaskGroup&) = delete;
  TaskGroup& operator=(const TaskGroup&) = delete;

  void spawn(asio::awaitable<Result<T>> task) {
    {
      std::lock_guard lock(core_->mutex);
      ++core_->running;
    }
    asio::co_spawn(executor_, std::move(task), [core = core_](std::exception_ptr error, Result<T> result) {
      TaskOutcome<T> outcome{std::move(result), false};
      if (error) {
        outcome.abnormal = true;
        outcome.result = std::unexpected(error_of(error, "task panicked"));
      }
      if (core->on_finish) core->on_finish(outcome);
      {
        std::lock_guard lock(core->mutex);
        --core->running;
        core->done.push_back(std::move(outcome));
      }
      core->signal.notify_waiters();
    });
    ++started_;
  }

  // The next result in order of completion; none once every started child has reported.
  asio::awaitable<std::optional<TaskOutcome<T>>> next() {
    for (;;) {
      auto ticket = core_->signal.register_waiter();
      {
        std::lock_guard lock(core_->mutex);
        if (!core_->done.empty()) {
          TaskOutcome<T> out = std::move(core_->done.front());
          core_->done.pop_front();
          co_return std::optional<TaskOutcome<T>>(std::move(out));
        }
        if (core_->running == 0) co_return std::nullopt;
      }
      co_await core_->signal.wait(ticket);
    }
  }

  // Waits until every child has finished, dropping their results.
  asio::awaitable<void> drain() {
    // Not `while (co_await ...)`: g++ 12 miscompiles a co_await in a loop condition.
    for (;;) {
      auto outcome = co_await next();
      if (!outcome) break;
    }
  }

  std::size_t started() const { return started_; }

 private:
  struct Core {
    std::mutex mutex;
    std::size_t running = 0;
    std::deque<TaskOutcome<T>> done;
    async::WakeAllSignal signal;
    std::function<void(const TaskOutcome<T>&)> on_finish;
  };

  std::shared_ptr<Core> core_;
  asio::any_io_executor executor_;
  std::size_t started_ = 0;
};

}  // namespace qhv::jobs
