/*
 * Fetches one patch package into its file and reports progress along the way.
 * download_patch_package sets the request and the hooks, while install::stream_to_file does the
 * transfer; the hooks turn its failures into launcher errors and its byte counts into throttled
 * progress events. The clock comes from the caller's struct, so event timing and speed follow the
 * same time source.
 */
#include "offline/patch_download.h"

#include <algorithm>
#include <optional>

#include <fmt/format.h>

#include "install/install.h"
#include "offline/patch_messages.h"
#include "offline/progress.h"

namespace qhv::offline {

namespace {

namespace imsg = install::msg;

}  // namespace

std::uint64_t bytes_per_second(std::uint64_t bytes, std::chrono::steady_clock::duration elapsed) {
  const double seconds = std::chrono::duration<double>(elapsed).count();
  // Keeps the division below away from zero and from a negative span.
  if (seconds <= 0) return 0;
  const double speed = static_cast<double>(bytes) / seconds;
  // 2^64 is exactly representable; anything at or above it saturates.
  if (speed >= 18446744073709551616.0) return UINT64_MAX;
  // The value is now below 2^64, where the conversion is defined; 5 bytes in 2 seconds give 2.
  return static_cast<std::uint64_t>(speed);
}

asio::awaitable<Status> download_patch_package(const PackageDownload& d) {
  if (d.token.is_cancelled()) co_return fail(LauncherError::cancelled());

  http::Request request;
  request.url = d.url;
  request.https_redirects_only = d.https_redirects_only;

  const auto start = d.clock->now();
  auto last_event = start;
  // The smaller bound wins: with a 32 GiB cap, a given size of 5 GiB limits the body to 5 GiB and
  // one of 40 GiB to 32 GiB. Size 0 leaves the cap alone.
  const std::uint64_t limit = d.size != 0 ? std::min(d.size, d.max_bytes) : d.max_bytes;
  // The hooks refer to d, start and last_event by reference; that holds because this coroutine
  // stays suspended in the await until the stream ends.
  install::StreamHooks hooks{
      .pool = d.blocking,
      .max_bytes = limit,
      .too_long = [&d](std::uint64_t bytes, std::string) {
        return LauncherError::verification(d.url, std::to_string(d.size), std::to_string(bytes));
      },
      .stall_limit = d.stall_limit,
      .head_timeout = d.head_timeout,
      .token = d.token,
      .send_failed = [&d](const http::Error& e) { return install::request_send_error(d.url, e); },
      .bad_status = [&d](std::uint16_t status) {
        return LauncherError::http(fmt::format(imsg::kBadStatus, d.url, status), status);
      },
      .body_failed = [](const http::Error& e) {
        return LauncherError::http(fmt::format(imsg::kReadBody, e.message), http::failure_of(e.kind));
      },
      .progress = [&](std::uint64_t, std::uint64_t done, std::optional<std::uint64_t> declared) {
        const auto now = d.clock->now();
        // With a 200 ms period, a call at 150 ms is silent, one at 210 ms sends, and the next
        // event waits until after 410 ms. A download that ends within the first period sends none.
        if (now - last_event <= d.tick_period) return;
        last_event = now;
        // The speed is the average since the start, not since the last event. An undeclared length
        // is sent as total 0, which also makes the remaining time 0.
        emit_install_progress(*d.events, d.job_id, done, declared.value_or(0), bytes_per_second(done, now - start),
                              std::string(msg::kDownloadingPatch));
      }};
  auto done = co_await install::stream_to_file(d.client, std::move(request), d.file, std::move(hooks));
  if (!done) co_return fail(std::move(done).error());
  co_return Status{};
}

}  // namespace qhv::offline
