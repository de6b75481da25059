// Events towards the page: a name ("install://progress") and a JSON payload, sent to every
// window. Subsystems receive an EventSink as a parameter and never learn what is behind it
// (the desktop shell, the headless host, or a recorder in a test).
#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

namespace qhv {

class EventSink {
 public:
  virtual ~EventSink() = default;
  // Broadcasts the event. Callable from any thread; never blocks on the page and never fails:
  // an event that cannot be delivered is dropped.
  virtual void emit(std::string_view name, const nlohmann::ordered_json& payload) = 0;
};

// Drops every event (start-up before the shell exists, tools that have no page).
class NullEventSink final : public EventSink {
 public:
  void emit(std::string_view, const nlohmann::ordered_json&) override {}
};

}  // namespace qhv
