/*
 * Streams the installer to disk by handing install::stream_to_file a set of hooks that supply the
 * limits, the error texts, the throttled progress events and the final checks. The hooks borrow
 * the request and the timer from the coroutine's frame, which stays alive until the stream has
 * ended. A failure removes whatever bears the installer's name; a success announces the installing
 * phase and returns the path.
 */
#include "updater/download.h"

#include "core/paths.h"

#include <fmt/format.h>


#include "core/log.h"
#include "install/install.h"
#include "core/unicode.h"
#include "updater/messages.h"

namespace qhv::updater {

namespace {

namespace fs = std::filesystem;

// `text` must be a format string that takes one string_view, here the client's own message. A
// cancel is not a transfer failure, so it drops that text and keeps its own kind.
LauncherError transfer_error(fmt::format_string<std::string_view> text, const http::Error& e) {
  if (e.kind == http::ErrorKind::Cancelled) return LauncherError::cancelled();
  return LauncherError::http(fmt::format(text, std::string_view{e.message}));
}

void send_progress(EventSink& events, const UpdateProgress& progress) {
  events.emit(msg::kProgressEvent, update_progress_json(progress));
}

}  // namespace

nlohmann::ordered_json update_progress_json(const UpdateProgress& progress) {
  nlohmann::ordered_json out;
  out["bytes_done"] = progress.bytes_done;
  // An undeclared length is sent as null, so the key is present either way.
  out["bytes_total"] = progress.bytes_total ? nlohmann::ordered_json(*progress.bytes_total) : nullptr;
  struct Phase {
    nlohmann::ordered_json operator()(const UpdatePhase::Downloading&) const { return "downloading"; }
    nlohmann::ordered_json operator()(const UpdatePhase::Installing&) const { return "installing"; }
    nlohmann::ordered_json operator()(const UpdatePhase::Failed& f) const {
      return {{"failed", {{"reason", f.reason}}}};
    }
  };
  out["phase"] = std::visit(Phase{}, progress.phase.value);
  return out;
}

asio::awaitable<Result<fs::path>> download_installer(DownloadRequest request) {
  log::info(msg::kLogTarget, msg::kLogDownloading, request.url);
  // Asking for no content coding lets the declared length and the bytes written count the same
  // thing.
  http::Request get{.url = request.url, .headers = {{"Accept-Encoding", "identity"}}, .https_redirects_only = true};
  const fs::path path = request.folder / path_from_utf8(request.file_name);

  // Starts now, so the first event waits a full interval. At 200 ms, chunks at 50, 210, 300 and
  // 420 ms send events at 210 and 420.
  auto timer = request.clock->now();
  install::StreamHooks hooks{
      .pool = request.blocking,
      .max_bytes = request.max_bytes,
      .too_long = [&request](std::uint64_t bytes, std::string) {
        return LauncherError::verification(std::string(msg::kTooLong), std::to_string(request.max_bytes),
                                           std::to_string(bytes));
      },
      .stall_limit = request.stall_timeout,
      .token = request.cancel,
      .digest = request.sha256.has_value(),
      .send_failed = [](const http::Error& e) { return transfer_error(msg::kRequestFailed, e); },
      .bad_status = [](std::uint16_t status) {
        return LauncherError::http(fmt::format(msg::kHttpStatus, status), status);
      },
      .body_failed = [](const http::Error& e) { return transfer_error(msg::kBodyFailed, e); },
      .prepare = [&request] { return request.files->create_folders(request.folder); },
      .progress = [&](std::uint64_t, std::uint64_t done, std::optional<std::uint64_t> declared) {
        if (request.clock->now() - timer < request.progress_interval) return;
        send_progress(*request.events, {done, declared, {UpdatePhase::Downloading{}}});
        timer = request.clock->now();
      },
      .check = [&request](const install::StreamedFile& file) -> Status {
        // Tested before the digest, so a body cut short is reported as a wrong size. Without a
        // declared length this test is skipped.
        if (file.declared && file.bytes != *file.declared) {
          return fail(LauncherError::verification(std::string(msg::kSizeMismatch), std::to_string(*file.declared),
                                                  std::to_string(file.bytes)));
        }
        // A plain text comparison, so the expected digest must already be in lower case.
        // `file.digest` is read only when a digest was asked for through the `digest` hook above.
        if (request.sha256 && *file.digest != *request.sha256) {
          return fail(LauncherError::verification(std::string(msg::kDigestMismatch), *request.sha256, *file.digest));
        }
        return {};
      }};
  // Nothing but a whole, checked installer ever has the installer's name.
  auto written = co_await install::stream_to_file(request.client, std::move(get), path, std::move(hooks));
  if (!written) {
    // An installer an earlier attempt left under that name is not one this download vouches for.
    (void)request.files->remove(path);
    co_return fail(std::move(written).error());
  }
  // Bypasses the interval, so the change of phase is reported even right after a download event.
  send_progress(*request.events, {written->bytes, written->declared, {UpdatePhase::Installing{}}});
  log::info(msg::kLogTarget, msg::kLogDownloaded, written->bytes,
            sanitize_utf8(path_to_utf8(path)));
  co_return path;
}

}  // namespace qhv::updater
