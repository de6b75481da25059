// An EventSink that keeps every event, for tests that check what a job told the page.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "core/events.h"

namespace qhv::test {

struct RecordedEvent {
  std::string name;
  nlohmann::ordered_json payload;
};

class RecordingSink final : public EventSink {
 public:
  void emit(std::string_view name, const nlohmann::ordered_json& payload) override {
    std::function<void(const RecordedEvent&)> watcher;
    {
      std::lock_guard lock(mutex_);
      events_.push_back({std::string(name), payload});
      watcher = watcher_;
    }
    if (watcher) watcher(RecordedEvent{std::string(name), payload});
  }
  // Called for every event after it is recorded, on the emitting thread.
  void watch(std::function<void(const RecordedEvent&)> watcher) {
    std::lock_guard lock(mutex_);
    watcher_ = std::move(watcher);
  }
  std::vector<RecordedEvent> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<RecordedEvent> events_;
  std::function<void(const RecordedEvent&)> watcher_;
};

}  // namespace qhv::test
