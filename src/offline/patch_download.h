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
#include "async/runtime.h"

namespace qhv::offline {

struct PackageDownload {
  std::shared_ptr<EventSink> events;
  std::string job_id;
  http::HttpClient client;
  std::string url;
  std::filesystem::path file;
  // The size the dashboard gives; 0: none. A body that grows past it is stopped at once.
  std::uint64_t size = 0;
  // Nothing checks the bytes afterwards: redirects from https lead to https only.
  bool https_redirects_only = false;
  async::CancellationToken token;
  async::BlockingExecutor blocking;  // where the final sync runs
  std::chrono::milliseconds head_timeout{15000};
  std::chrono::milliseconds tick_period{200};  // status events at most this often
};

// The speed of the step's progress: bytes over the seconds since the start, truncated,
// saturating; 0 when no time has passed.
std::uint64_t bytes_per_second(std::uint64_t bytes, std::chrono::steady_clock::duration elapsed);

// Errors: kind http ("GET {}: 服务器无响应 (15s)", "GET {}: {}", "{} HTTP {}", "read body: {}"),
// verification for a body longer than the given size (path the url), io, or cancelled. A
// cancel before the request creates nothing; a cancel during the body deletes the file.
// The body has no overall limit; the client's stall limit ends a silent one.
asio::awaitable<Status> download_patch_package(const PackageDownload& download);

}  // namespace qhv::offline
