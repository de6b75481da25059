// What the two imports take besides their job: the event period, the folder walker and a
// hook inside each file's writing, replaceable in tests.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>

#include "jobs/ticker.h"
#include "offline/side_write.h"
#include "platform/DirectoryWalk.h"

namespace qhv::offline {

using WalkFactory = std::function<std::unique_ptr<platform::DirectoryWalk>(const std::filesystem::path&)>;

struct ImportOptions {
  // Ticks of the copy phase, and the least gap between walk events and zip progress events.
  std::chrono::milliseconds period = jobs::kTickPeriod;
  WalkFactory walk = platform::walk_directory;
  ChunkHook after_chunk;  // tests only
};

// bytes per second as a whole number: the fraction dropped, negative as 0, too large as the
// largest value.
std::uint64_t average_speed(std::uint64_t bytes, double elapsed_seconds);

// Seconds left at `speed`: 0 when the speed is 0 or nothing is left.
std::uint64_t eta_seconds(std::uint64_t done, std::uint64_t total, std::uint64_t speed);

// Whether more than `period` has passed, counted in whole milliseconds.
bool period_passed(std::chrono::steady_clock::duration since_last, std::chrono::milliseconds period);

}  // namespace qhv::offline
