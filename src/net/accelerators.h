// Network accelerators recognised by the names of their running processes: the built-in
// table, one scan of a process list, and the watcher that reports changes to the page.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "core/error.h"
#include "core/events.h"
#include "platform/Processes.h"
#include "async/clock.h"

namespace qhv::net {

struct AcceleratorSignature {
  std::string_view name;                      // the product's display name
  std::span<const std::string_view> fragments;  // lower-case ASCII, tested in order
};

// The rows in the order they are tested: earlier rows win, the last one catches the rest.
extern const std::array<AcceleratorSignature, 13> ACCELERATOR_SIGNATURES;

struct AcceleratorEntry {
  std::string name;          // display name of the matching row
  std::string process_name;  // the image name, ASCII letters lowered, invalid UTF-8 as U+FFFD
  std::uint32_t pid = 0;

  bool operator==(const AcceleratorEntry&) const = default;
};

// {"name","process_name","pid"}, in this order.
void to_json(nlohmann::ordered_json& out, const AcceleratorEntry& entry);

// The accelerators among `processes`, walked in their order: at most one entry per row (the
// first process met gives it) and at most one per process.
std::vector<AcceleratorEntry> match_accelerators(std::span<const platform::ProcessInfo> processes);

// One scan of a fresh snapshot; fails only when the system's list cannot be read.
Result<std::vector<AcceleratorEntry>> detect_accelerators(const platform::Processes& processes);

// The display names as the change log line writes them: ["UU加速器", "未知加速器"], [].
std::string quoted_name_list(std::span<const AcceleratorEntry> entries);

struct AcceleratorWatch {
  std::shared_ptr<EventSink> events;
  std::shared_ptr<const platform::Processes> processes;
  std::shared_ptr<const async::AsyncClock> clock = async::steady_async_clock();
  async::AsyncClock::duration period = std::chrono::seconds(15);
};

// Scans at once and then every period (missed ticks caught up), and sends
// "accelerator://changed" with the scan's entries whenever the set of names differs from
// the last one sent. A scan whose list could not be read is skipped. Never ends.
asio::awaitable<void> watch_accelerators(AcceleratorWatch watch);

}  // namespace qhv::net
