// The download of one patch package: one GET, no retry, the body streamed to its file.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include <asio/awaitable.hpp>

#include "core/error.h"
#include "core/events.h"
#include "http/http_client.h"
#include "async/cancellation.h"
#include "async/clock.h"
#include "async/runtime.h"
#include "install/install.h"

namespace qhv::offline {

// The bound of a package whose size the dashboard does not give.
inline constexpr std::uint64_t kUnsizedPackageCap = 32ull << 30;

struct PackageDownload {
  std::shared_ptr<EventSink> events;
  std::string job_id;
  http::HttpClient client;
  std::string url;
  std::filesystem::path file;
  // The size the dashboard gives; 0: none. A body that grows past it, or past max_bytes, is
  // stopped at once, counted after decoding.
  std::uint64_t size = 0;
  std::uint64_t max_bytes = kUnsizedPackageCap;
  // Nothing checks the bytes afterwards: redirects from https lead to https only.
  bool https_redirects_only = false;
  async::CancellationToken token;
  async::BlockingExecutor blocking;  // where the final sync runs
  std::chrono::milliseconds head_timeout{15000};
  std::chrono::milliseconds tick_period{200};  // status events at most this often
  std::shared_ptr<const async::AsyncClock> clock = async::steady_async_clock();
  std::chrono::milliseconds stall_limit = install::kStallLimit;
};

// The speed of the step's progress: bytes over the seconds since the start, truncated,
// saturating; 0 when no time has passed.
std::uint64_t bytes_per_second(std::uint64_t bytes, std::chrono::steady_clock::duration elapsed);

// Errors: kind http ("GET {}: 服务器无响应 (15s)", "GET {}: {}", "{} HTTP {}", "read body: {}",
// each with the client's failure typed), verification for a body longer than the given size or
// the cap (path the url), io, or cancelled. The package is streamed through stream_to_file: its
// file holds what it held before until the whole body is there. The body has no overall limit;
// the stall limit ends a silent one.
asio::awaitable<Status> download_patch_package(const PackageDownload& download);

}  // namespace qhv::offline
