// A process list that changes on a ManualClock's schedule: each entry holds from its time on,
// until the next entry's time.
#pragma once

#include <chrono>
#include <memory>
#include <utility>
#include <vector>

#include "platform/Processes.h"
#include "support/manual_clock.h"

namespace qhv::test {

class ScheduledProcesses final : public platform::Processes {
 public:
  // Times count from the clock's reading when the schedule is made; before the first entry
  // nothing runs.
  explicit ScheduledProcesses(std::shared_ptr<const ManualClock> clock)
      : clock_(std::move(clock)), start_(clock_->now()) {}

  void at(std::chrono::milliseconds offset, std::vector<platform::ProcessInfo> running) {
    entries_.emplace_back(start_ + offset, std::move(running));
  }

  Result<std::vector<platform::ProcessInfo>> list() const override {
    const auto now = clock_->now();
    const std::vector<platform::ProcessInfo>* current = nullptr;
    for (const auto& [when, running] : entries_) {
      if (when <= now) current = &running;
    }
    if (current == nullptr) return std::vector<platform::ProcessInfo>{};
    return *current;
  }

  bool is_running(std::uint32_t pid) const override {
    auto running = list();
    for (const auto& p : *running) {
      if (p.pid == pid) return true;
    }
    return false;
  }

 private:
  std::shared_ptr<const ManualClock> clock_;
  ManualClock::time_point start_;
  // In the order given, which must be the order of time.
  std::vector<std::pair<ManualClock::time_point, std::vector<platform::ProcessInfo>>> entries_;
};

}  // namespace qhv::test
