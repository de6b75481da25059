/*
 * Makes the first caller the runner of the work and lets later callers wait on that run's signal,
 * then read the outcome it stored.
 */
#include "async/shared_run.h"

#include <optional>

#include "async/wake_signal.h"

namespace qhv::async {

struct SharedRun::Run {
  WakeAllSignal done;
  std::optional<Status> outcome;  // under SharedRun::mutex_
};

asio::awaitable<Status> SharedRun::run_or_join(std::function<asio::awaitable<Status>()> work) {
  std::shared_ptr<Run> run;
  bool mine = false;
  {
    std::lock_guard lock(mutex_);
    if (!current_) {
      current_ = std::make_shared<Run>();
      mine = true;
    }
    run = current_;
  }
  if (!mine) {
    // Taken before the outcome is checked: if the run ends between check and wait, the ticket is
    // already outdated and the wait finishes at once.
    auto ticket = run->done.register_waiter();
    {
      std::lock_guard lock(mutex_);
      if (run->outcome) co_return *run->outcome;
    }
    co_await run->done.wait(ticket);
    std::lock_guard lock(mutex_);
    co_return *run->outcome;
  }
  Status outcome = co_await work();
  {
    std::lock_guard lock(mutex_);
    run->outcome = outcome;
    // Cleared in the same locked step that stores the outcome, so the next caller starts a fresh
    // run, while joiners keep this one through their own pointer.
    current_.reset();
  }
  run->done.notify_waiters();
  co_return outcome;
}

std::size_t SharedRun::joined() const {
  std::shared_ptr<Run> run;
  {
    std::lock_guard lock(mutex_);
    run = current_;
  }
  return run ? run->done.waiting() : 0;
}

}  // namespace qhv::async
