// One attempt to download one address into one file.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <asio/awaitable.hpp>

#include "core/error.h"
#include "http/http_client.h"
#include "install/server/channel_endpoint.h"
#include "install/server/stream_to_file.h"
#include "install/pipeline/digest.h"
#include "install/pipeline/progress.h"
#include "state/job_control.h"
#include "async/runtime.h"

namespace qhv::install {

inline constexpr std::chrono::milliseconds kHeadTimeout{15000};

// The bound of a body whose record lists no size: a body is never taken without limit.
inline constexpr std::uint64_t kUnlistedSizeCap = 32ull << 30;

// A body that grows past `max_bytes` (after decoding, whatever the content coding) ends its
// attempt as a failed check of `path` against `checksum`, and nothing of it stays: a hostile
// or broken server cannot fill the disk.
struct ByteLimit {
  std::uint64_t max_bytes = 0;
  std::string path;
  std::string checksum;
};

// The bound of a record's body: twice its listed size plus 16 MiB, so that a stale size with a
// right digest still installs; kUnlistedSizeCap for a record that lists no size.
ByteLimit byte_limit_for(const std::string& path, const std::string& checksum, std::uint64_t size);

// The error of a GET whose head did not arrive: cancelled, the 15 s head text (named even when
// a test shortens the limit), or the client's failure, each kind http with its failure typed.
LauncherError request_send_error(const std::string& address, const http::Error& e);

struct FetchTarget {
  std::string address;
  std::filesystem::path file;
  // For bytes that no digest checks afterwards: redirects from https lead to https only.
  bool https_redirects_only = false;
  std::optional<ByteLimit> limit{};  // none: kUnlistedSizeCap
  // When given, the target replaces its final path only if the body's digest is this one
  // (ignoring ASCII case); otherwise the attempt fails its check.
  std::string checksum{};
};

struct FetchEnv {
  http::HttpClient client;
  ChannelEndpoint endpoint;
  SharedTracker tracker;
  CancellationToken token;  // tested, never cancelled here; also aborts the transfer itself
  std::shared_ptr<PauseGate> gate;
  async::BlockingExecutor pool;  // where the final sync to disk runs
  std::chrono::milliseconds head_timeout = kHeadTimeout;
  std::chrono::milliseconds stall_limit = kStallLimit;
};

// GETs the address and streams the body into the file through stream_to_file: written into
// a side file (created only once a 2xx head has arrived) and renamed over the target once whole,
// so the target keeps its old content, or stays absent, until then. Every written batch is
// counted in the tracker. Waits at the pause gate before the request and whenever the gate is
// closed between pieces. When `streamed` is given it receives the byte count and the digest of
// the written bytes. Errors: kind http (no head in time, the client's failure, a status outside
// 2xx with the status typed, a broken body with its failure typed), io, verification (past the
// target's byte limit, or a digest other than the target's checksum), or cancelled.
// `received`, when given, runs once the whole body is in hand, before the file is finished.
asio::awaitable<Status> fetch_to_file(const FetchEnv& env, const FetchTarget& target,
                                      StreamedFile* streamed = nullptr, std::function<void()> received = {});

}  // namespace qhv::install
