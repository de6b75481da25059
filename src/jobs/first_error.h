// First-error cancellation for a group of tasks: the first real failure is kept and cancels
// the job's token the moment it happens, so that the other tasks stop at once; later
// failures and the cancellations it causes are dropped.
#pragma once

#include <memory>
#include <optional>

#include "core/error.h"
#include "async/guarded.h"
#include "jobs/task_group.h"
#include "async/cancellation.h"

namespace qhv::jobs {

class FirstError {
 public:
  explicit FirstError(async::CancellationToken token) : state_(std::make_shared<State>(std::move(token))) {}

  // The group's `on_finish`: watches every child as it ends.
  template <class T>
  std::function<void(const TaskOutcome<T>&)> watcher() const {
    return [state = state_](const TaskOutcome<T>& o) {
      if (o.result || (!o.abnormal && o.result.error().kind() == ErrorKind::Cancelled)) return;
      const bool first = state->error.write([&](std::optional<LauncherError>& error) {
        if (error) return false;
        error = o.result.error();
        return true;
      });
      if (first) state->token.cancel();
    };
  }

  std::optional<LauncherError> error() const {
    return state_->error.copy();
  }

 private:
  struct State {
    explicit State(async::CancellationToken t) : token(std::move(t)) {}
    Guarded<std::optional<LauncherError>> error;
    async::CancellationToken token;
  };
  std::shared_ptr<State> state_;
};

}  // namespace qhv::jobs
