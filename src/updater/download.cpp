#include "updater/download.h"

#include "core/paths.h"

#include <fmt/format.h>

#include <charconv>

#include "core/log.h"
#include "core/sha256.h"
#include "core/unicode.h"
#include "platform/Files.h"
#include "updater/messages.h"

namespace qhv::updater {

namespace {

namespace fs = std::filesystem;

LauncherError transfer_error(std::string_view text, const http::Error& e) {
  if (e.kind == http::ErrorKind::Cancelled) return LauncherError::cancelled();
  return LauncherError::http(fmt::format(fmt::runtime(text), e.message));
}

// The exact length of the body as it will be read: the Content-Length of a body sent
// without a content encoding.
std::optional<std::uint64_t> declared_length(const http::Response& response) {
  if (auto encoding = response.header("Content-Encoding");
      encoding && !ascii_iequals(trim_white_space(*encoding), "identity")) {
    return std::nullopt;
  }
  auto text = response.header("Content-Length");
  if (!text) return std::nullopt;
  const std::string_view digits = trim_white_space(*text);
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || end != digits.data() + digits.size() || digits.empty()) return std::nullopt;
  return value;
}

void send_progress(EventSink& events, const UpdateProgress& progress) {
  events.emit(msg::kProgressEvent, update_progress_json(progress));
}

// Streams the body into `path`; the caller removes the file when this fails.
asio::awaitable<Result<std::uint64_t>> write_body(DownloadRequest& request, http::Response& response,
                                                  const fs::path& path,
                                                  std::optional<std::uint64_t> bytes_total) {
  QHV_CO_TRY_ASSIGN(platform::File file, platform::File::open(path, platform::FileMode::WriteTruncate));
  Sha256 digest;
  std::uint64_t bytes_done = 0;
  auto timer = request.clock->now();
  std::string piece;
  while (true) {
    auto more = co_await response.read_chunk(piece);
    if (!more) co_return fail(transfer_error(msg::kBodyFailed, more.error()));
    if (!*more) break;
    QHV_CO_TRY(file.write_all(piece));
    if (request.sha256) digest.update(piece);
    bytes_done += piece.size();
    if (request.clock->now() - timer >= request.progress_interval) {
      send_progress(*request.events, {bytes_done, bytes_total, {UpdatePhase::Downloading{}}});
      timer = request.clock->now();
    }
  }
  QHV_CO_TRY(file.sync());
  QHV_CO_TRY(file.close());
  if (bytes_total && bytes_done != *bytes_total) {
    co_return fail(LauncherError::verification(std::string(msg::kSizeMismatch), std::to_string(*bytes_total),
                                               std::to_string(bytes_done)));
  }
  if (request.sha256) {
    std::string actual = digest.finish_hex();
    if (actual != *request.sha256) {
      co_return fail(LauncherError::verification(std::string(msg::kDigestMismatch), *request.sha256,
                                                 std::move(actual)));
    }
  }
  co_return bytes_done;
}

}  // namespace

nlohmann::ordered_json update_progress_json(const UpdateProgress& progress) {
  nlohmann::ordered_json out;
  out["bytes_done"] = progress.bytes_done;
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
  log::info(msg::kLogTarget, fmt::runtime(msg::kLogDownloading), request.url);
  http::Request get{.url = request.url,
                    .headers = {{"Accept-Encoding", "identity"}},
                    .stall_timeout = request.stall_timeout,
                    .https_redirects_only = true,
                    .cancel = request.cancel};
  auto sent = co_await request.client.send(std::move(get));
  if (!sent) co_return fail(transfer_error(msg::kRequestFailed, sent.error()));
  http::Response response = std::move(*sent);
  if (!response.is_success()) {
    co_return fail(LauncherError::http(fmt::format(fmt::runtime(msg::kHttpStatus), response.status()),
                                       response.status()));
  }
  const std::optional<std::uint64_t> bytes_total = declared_length(response);

  QHV_CO_TRY(request.files->create_folders(request.folder));
  const fs::path path = request.folder / path_from_utf8(request.file_name);
  auto written = co_await write_body(request, response, path, bytes_total);
  if (!written) {
    // No partial or unverified installer stays where the next start could run it.
    (void)request.files->remove(path);
    co_return fail(std::move(written).error());
  }
  send_progress(*request.events, {*written, bytes_total, {UpdatePhase::Installing{}}});
  log::info(msg::kLogTarget, fmt::runtime(msg::kLogDownloaded), *written, sanitize_utf8(path_to_utf8(path)));
  co_return path;
}

}  // namespace qhv::updater
