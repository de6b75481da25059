// The installer download: one GET streamed into the download folder, with progress events,
// the size and digest checks, and no partial or unverified file left behind.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "core/error.h"
#include "core/events.h"
#include "http/http_client.h"
#include "platform/FileSystem.h"
#include "async/cancellation.h"
#include "async/clock.h"
#include "async/runtime.h"

namespace qhv::updater {

struct UpdatePhase {
  struct Downloading {};
  struct Installing {};
  struct Failed {
    std::string reason;
  };
  std::variant<Downloading, Installing, Failed> value;
};

// The payload of "update://progress".
struct UpdateProgress {
  std::uint64_t bytes_done = 0;
  std::optional<std::uint64_t> bytes_total{};  // the declared Content-Length of an unencoded body
  UpdatePhase phase{};
};

// {"bytes_done":…,"bytes_total":…|null,"phase":"downloading"|"installing"|{"failed":{"reason":…}}}
nlohmann::ordered_json update_progress_json(const UpdateProgress& progress);

// The bound of an installer's body: no launcher installer comes near it.
inline constexpr std::uint64_t kInstallerCap = 512ull << 20;

struct DownloadRequest {
  std::shared_ptr<EventSink> events{};
  http::HttpClient client;
  std::string url{};  // sent as it is
  // The download folder (temp folder + "qhv-cn-launcher-update"), made only after a 2xx head,
  // and the file's name in it.
  std::filesystem::path folder{};
  std::string file_name{};
  // Lower-case hex; when given, the file must have this SHA-256.
  std::optional<std::string> sha256{};
  std::shared_ptr<const platform::FileSystem> files{};
  std::shared_ptr<const async::AsyncClock> clock = async::steady_async_clock();
  std::chrono::milliseconds progress_interval{200};
  // No byte from the server for this long, head or body, fails the download.
  std::chrono::milliseconds stall_timeout{60'000};
  async::CancellationToken cancel{};
  // Where the writes, the digest and the sync run.
  async::BlockingExecutor blocking;
  // Decoded bytes allowed when the answer declares no length of its own (or declares one
  // under a content coding, which counts the bytes on the wire).
  std::uint64_t max_bytes = kInstallerCap;
};

// The written, synced and checked file's path. The body is written into a side file in the
// folder and renamed to its name once whole and checked; after a failure neither it nor an
// installer of that name left by an earlier download stays.
asio::awaitable<Result<std::filesystem::path>> download_installer(DownloadRequest request);

}  // namespace qhv::updater
