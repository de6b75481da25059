// An AppExit for tests: records the requested statuses instead of ending the process.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "core/app_exit.h"

namespace qhv::test {

class RecordingAppExit final : public AppExit {
 public:
  void request_exit(int status) override {
    std::lock_guard lock(mutex_);
    statuses_.push_back(status);
    changed_.notify_all();
  }
  std::vector<int> statuses() const {
    std::lock_guard lock(mutex_);
    return statuses_;
  }
  // Answers true at once if a request was already recorded, since the condition is checked before
  // sleeping, and false when the limit passes without one. Statuses are never removed, so later
  // waits succeed at once too.
  bool wait_request(std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return !statuses_.empty(); });
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<int> statuses_;
};

}  // namespace qhv::test
