// Waiting in tests for something that another thread makes true.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace qhv::test {

// How long a test waits for something that must happen. Only a hang should reach it: on a
// machine shared with parallel builds a test thread may get a few percent of a core, and a
// step that takes milliseconds alone can take tens of seconds.
inline constexpr std::chrono::milliseconds kPatience{60'000};

// Polls `condition` until it holds or `limit` passes; true when it held.
inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds limit = kPatience) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

}  // namespace qhv::test
