// The one path by which a body becomes a file: game files and their parts, patch packages and
// the launcher's installer all go through stream_to_file.
//
// The body is written into a side file beside the final path (platform/side_file.h) and
// renamed over it only once it is whole, synced and accepted by the caller's check, so the
// final path holds its old content (or nothing) until then, whatever happens meanwhile. The
// decoded bytes are counted against a limit whatever the content coding; writes, digests and
// syncs run on the blocking pool in batches, so the run time's worker only moves pieces.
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
#include "platform/FileSystem.h"
#include "async/cancellation.h"
#include "state/job_control.h"
#include "async/runtime.h"

namespace qhv::install {

// No byte from the server for this long, head or body, ends a download.
inline constexpr std::chrono::milliseconds kStallLimit{60'000};

// The exact length of the body as it will be read (decoded): the Content-Length, its value
// trimmed, of a body sent without a content coding (none, or "identity", in any case). Under
// any other coding the Content-Length counts the bytes on the wire and says nothing about the
// decoded body, so none is answered; none as well for a missing or unreadable length.
std::optional<std::uint64_t> declared_body_length(const http::Response& response);

// What was streamed: the bytes written, the body's declared length, and the SHA-256 of the
// bytes (lower-case hex) when the hooks asked for it.
struct StreamedFile {
  std::uint64_t bytes = 0;
  std::optional<std::uint64_t> declared{};
  std::optional<std::string> digest{};
};

struct StreamHooks {
  async::BlockingExecutor pool;  // where writes, digests, the sync and the rename run
  // Decoded bytes allowed; a declared length lowers it. Past it the download ends with
  // too_long(bytes seen, digest of the bytes written so far or empty).
  std::uint64_t max_bytes = 0;
  std::function<LauncherError(std::uint64_t bytes, std::string digest)> too_long;
  std::chrono::milliseconds stall_limit = kStallLimit;
  std::optional<std::chrono::milliseconds> head_timeout{};
  async::CancellationToken token{};
  std::shared_ptr<PauseGate> gate{};  // none: never paused
  bool digest = false;
  // The errors of a send that got no head, of a status outside 2xx, of a broken body.
  std::function<LauncherError(const http::Error&)> send_failed;
  std::function<LauncherError(std::uint16_t status)> bad_status;
  std::function<LauncherError(const http::Error&)> body_failed;
  // After a 2xx head, before anything is created: makes the file's folder (default: every
  // missing folder above the file, made on the pool).
  std::function<Status()> prepare{};
  // Where the default folders are made and a side file given up is removed.
  std::shared_ptr<const platform::FileSystem> files = platform::make_system_file_system();
  // On the worker for each piece as it is taken in (its write may follow with its batch): the
  // piece's size, the bytes taken so far and the declared length.
  std::function<void(std::uint64_t added, std::uint64_t done, std::optional<std::uint64_t> declared)> progress{};
  // On the worker once the whole body has arrived (some of it may still wait to be read or
  // written), before its last write, sync and rename: the transfer is over and its connection
  // free for another request. Not called for a body that breaks off.
  std::function<void()> received{};
  // The whole body, before the rename; an error leaves the final path as it was. Runs on the
  // pool, in the call that syncs and renames the file, while the stream waits for it.
  std::function<Status(const StreamedFile&)> check{};
};

// Sends the request (its stall limit, head limit and token taken from the hooks) and streams
// a 2xx body into `file` as described above. A cancel before the head creates nothing; a
// cancel, a broken body, a body past its limit or a failed check removes the side file and
// leaves the final path untouched. Pause: a closed gate is waited at between pieces, after
// the bytes in hand have been written.
asio::awaitable<Result<StreamedFile>> stream_to_file(http::HttpClient client, http::Request request,
                                                     std::filesystem::path file, StreamHooks hooks);

}  // namespace qhv::install
