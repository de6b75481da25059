/*
 * Makes one download attempt: it waits at the pause gate, builds a GET with the channel's headers
 * and hands the transfer to stream_to_file. The hooks passed along set the byte limit, turn
 * transport failures into launcher errors, count progress and compare the digest. Repeating a
 * failed attempt is left to the callers, which wrap it in retry_with_policy.
 */
#include "install/pipeline/fetch.h"

#include <limits>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "install/pipeline/pipeline_messages.h"

namespace qhv::install {

LauncherError request_send_error(const std::string& address, const http::Error& e) {
  switch (e.kind) {
    case http::ErrorKind::Cancelled: return LauncherError::cancelled();
    case http::ErrorKind::HeadTimeout:
      // The text names the production limit; tests shorten the limit, not the message.
      return LauncherError::http(fmt::format(msg::kNoHead, address), http::failure_of(e.kind));
    default:
      return LauncherError::http(fmt::format(msg::kSendFailed, address, e.message), http::failure_of(e.kind));
  }
}

ByteLimit byte_limit_for(const std::string& path, const std::string& checksum, std::uint64_t size) {
  if (size == 0) return ByteLimit{kUnlistedSizeCap, path, checksum};
  constexpr std::uint64_t kSlack = 16u << 20;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  // The test comes before the arithmetic so that doubling cannot wrap round to a tiny bound. A
  // listed size of 1,000,000 gives 2 * 1,000,000 + 16,777,216 = 18,777,216 bytes.
  const std::uint64_t bound = size > (kMax - kSlack) / 2 ? kMax : 2 * size + kSlack;
  return ByteLimit{bound, path, checksum};
}

asio::awaitable<Status> fetch_to_file(const FetchEnv& env, const FetchTarget& target, StreamedFile* streamed,
                                      std::function<void()> received) {
  if (env.token.is_cancelled()) co_return fail(LauncherError::cancelled());
  co_await wait_while_paused(env.gate, env.token);
  // The job may have been cancelled while it waited at the gate.
  if (env.token.is_cancelled()) co_return fail(LauncherError::cancelled());

  http::Request request;
  request.url = target.address;
  for (auto& [name, value] : channel_key_headers(env.endpoint)) request.headers.push_back({name, value});
  request.https_redirects_only = target.https_redirects_only;

  // Without a limit the address stands in for the path in errors, and size 0 selects the cap. The
  // hooks refer to `limit` and `target`, so both must live until the transfer ends: this frame
  // holds the first, the caller the second.
  const ByteLimit limit = target.limit ? *target.limit : byte_limit_for(target.address, target.checksum, 0);
  StreamHooks hooks{.pool = env.pool,
                    .max_bytes = limit.max_bytes,
                    .too_long = [&limit](std::uint64_t, std::string digest) {
                      return LauncherError::verification(limit.path, limit.checksum, std::move(digest));
                    },
                    .stall_limit = env.stall_limit,
                    .head_timeout = env.head_timeout,
                    .token = env.token,
                    .gate = env.gate,
                    .digest = streamed != nullptr || !target.checksum.empty(),
                    .send_failed = [&target](const http::Error& e) { return request_send_error(target.address, e); },
                    .bad_status = [&target](std::uint16_t status) {
                      return LauncherError::http(fmt::format(msg::kBadStatus, target.address, status), status);
                    },
                    .body_failed = [](const http::Error& e) {
                      return LauncherError::http(fmt::format(msg::kReadBody, e.message), http::failure_of(e.kind));
                    },
                    .progress = [tracker = env.tracker](std::uint64_t added, std::uint64_t,
                                                        std::optional<std::uint64_t>) {
                      progress_add_bytes(*tracker, added);
                    },
                    .received = std::move(received),
                    .check = [&target, &limit, streamed](const StreamedFile& file) -> Status {
                      // Copied before the comparison, so the digest survives a failed check;
                      // download_whole needs it to record a rejected body.
                      if (streamed != nullptr) *streamed = file;
                      // With a checksum given, `.digest` above was requested, so dereferencing it
                      // here is valid.
                      if (target.checksum.empty() || digest_matches(*file.digest, target.checksum)) return {};
                      return fail(LauncherError::verification(limit.path, target.checksum, *file.digest));
                    }};
  auto done = co_await stream_to_file(env.client, std::move(request), target.file, std::move(hooks));
  if (!done) co_return fail(std::move(done).error());
  co_return Status{};
}

}  // namespace qhv::install
