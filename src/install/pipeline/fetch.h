// One attempt to download one address into one file.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <asio/awaitable.hpp>

#include "core/error.h"
#include "http/http_client.h"
#include "install/server/channel_endpoint.h"
#include "install/pipeline/digest.h"
#include "install/pipeline/progress.h"
#include "state/job_control.h"
#include "async/runtime.h"

namespace qhv::install {

inline constexpr std::chrono::milliseconds kHeadTimeout{15000};

// A body that grows past `max_bytes` (after decoding) ends its attempt as a failed check of
// `path` against `checksum`, and its file is removed: a hostile or broken server cannot fill
// the disk.
struct ByteLimit {
  std::uint64_t max_bytes = 0;
  std::string path;
  std::string checksum;
};

// The bound of a body whose record gives a checksum and a size above 0: twice the size plus
// 16 MiB, so a stale size with a right digest still installs. None otherwise.
std::optional<ByteLimit> byte_limit_for(const std::string& path, const std::string& checksum, std::uint64_t size);

// The error of a GET whose head did not arrive: cancelled, the 15 s head text (named even when
// a test shortens the limit), or the client's failure, each kind http with its failure typed.
LauncherError request_send_error(const std::string& address, const http::Error& e);

struct FetchTarget {
  std::string address;
  std::filesystem::path file;
  // For bytes that no digest checks afterwards: redirects from https lead to https only.
  bool https_redirects_only = false;
  std::optional<ByteLimit> limit{};
};

struct FetchEnv {
  http::HttpClient client;
  ChannelEndpoint endpoint;
  SharedTracker tracker;
  CancellationToken token;  // tested, never cancelled here; also aborts the transfer itself
  std::shared_ptr<PauseGate> gate;
  async::BlockingExecutor pool;  // where the final sync to disk runs
  std::chrono::milliseconds head_timeout = kHeadTimeout;
};

// GETs the address and streams the body into the file (created or truncated only once a
// 2xx head has arrived), counting every piece in the tracker. Waits at the pause gate before
// the request and whenever the gate is closed between pieces. A cancel before the request
// leaves the target untouched; a cancel during the body deletes it. When `digest` is given,
// every written piece is fed to it as well. Errors: kind http (no head in time, the client's
// failure, a status outside 2xx with the status typed, a broken body), io, verification
// (past the target's byte limit), or cancelled.
asio::awaitable<Status> fetch_to_file(const FetchEnv& env, const FetchTarget& target, Sha256* digest = nullptr);

}  // namespace qhv::install
