#include "offline/patch_download.h"

#include <charconv>
#include <optional>

#include <fmt/format.h>

#include "install/pipeline/fetch.h"
#include "install/pipeline/pipeline_messages.h"
#include "offline/patch_messages.h"
#include "offline/progress.h"
#include "platform/Files.h"

namespace qhv::offline {

namespace {

namespace imsg = install::msg;

std::uint64_t content_length(const http::Response& response) {
  auto text = response.header("Content-Length");
  if (!text) return 0;
  std::uint64_t n = 0;
  auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), n);
  if (ec != std::errc{} || end != text->data() + text->size()) return 0;
  return n;
}

}  // namespace

std::uint64_t bytes_per_second(std::uint64_t bytes, std::chrono::steady_clock::duration elapsed) {
  const double seconds = std::chrono::duration<double>(elapsed).count();
  if (seconds <= 0) return 0;
  const double speed = static_cast<double>(bytes) / seconds;
  // 2^64 is exactly representable; anything at or above it saturates.
  if (speed >= 18446744073709551616.0) return UINT64_MAX;
  return static_cast<std::uint64_t>(speed);
}

asio::awaitable<Status> download_patch_package(const PackageDownload& d) {
  if (d.token.is_cancelled()) co_return fail(LauncherError::cancelled());

  http::Request request;
  request.url = d.url;
  request.head_timeout = d.head_timeout;
  request.https_redirects_only = d.https_redirects_only;
  request.cancel = d.token;
  auto response = co_await d.client.send(std::move(request));
  if (!response) co_return fail(install::request_send_error(d.url, response.error()));
  if (!response->is_success()) {
    co_return fail(LauncherError::http(fmt::format(imsg::kBadStatus, d.url, response->status()), response->status()));
  }
  const std::uint64_t bytes_total = content_length(*response);

  std::error_code ec;
  std::filesystem::create_directories(d.file.parent_path(), ec);
  if (ec) co_return fail(LauncherError::io(ec));
  QHV_CO_TRY_ASSIGN(platform::File out, platform::File::open(d.file, platform::FileMode::WriteTruncate));

  auto drop_file = [&](LauncherError why) -> Status {
    (void)out.close();
    std::error_code ignored;
    std::filesystem::remove(d.file, ignored);
    return fail(std::move(why));
  };

  const auto start = std::chrono::steady_clock::now();
  auto last_event = start;
  std::uint64_t bytes_done = 0;
  std::string piece;
  for (;;) {
    auto more = co_await response->read_chunk(piece);
    // A cancel aborts the transfer, so it can also show up as a broken body.
    if (d.token.is_cancelled()) co_return drop_file(LauncherError::cancelled());
    if (!more) co_return fail(LauncherError::http(fmt::format(imsg::kReadBody, more.error().message)));
    if (!*more) break;
    QHV_CO_TRY(out.write_all(piece));
    bytes_done += piece.size();
    if (d.size != 0 && bytes_done > d.size) {
      co_return fail(LauncherError::verification(d.url, std::to_string(d.size), std::to_string(bytes_done)));
    }
    const auto now = std::chrono::steady_clock::now();
    if (now - last_event > d.tick_period) {
      last_event = now;
      emit_install_progress(*d.events, d.job_id, bytes_done, bytes_total, bytes_per_second(bytes_done, now - start),
                            std::string(msg::kDownloadingPatch));
    }
  }

  auto sync = [&out] { return out.sync(); };
  QHV_CO_TRY(co_await async::run_blocking(d.blocking, std::move(sync)));
  co_return out.close();
}

}  // namespace qhv::offline
