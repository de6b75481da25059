#include "offline/zip_import.h"

#include <algorithm>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/log.h"
#include "core/paths.h"
#include "core/unicode.h"
#include "offline/classify.h"
#include "offline/library_entry.h"
#include "offline/messages.h"
#include "offline/progress.h"
#include "platform/Files.h"
#include "platform/side_file_sweep.h"
#include "async/runtime.h"
#include "zip/zip.h"

namespace qhv::offline {

namespace fs = std::filesystem;
using install::InstallProgress;
using install::JobPhase;
using install::PhaseKind;

namespace {

constexpr std::size_t kArchiveBuffer = 1024 * 1024;

LauncherError extraction_aborted(std::string_view description) {
  return LauncherError::other(fmt::format(msg::kExtractionAborted, description));
}

// The part of a resolved library path below "QHV Library/<channel>/": where the game keeps
// the player's own files. Empty for the launcher folder.
std::string below_channel(const fs::path& resolved) {
  std::vector<fs::path> parts(resolved.begin(), resolved.end());
  if (parts.size() < 3 || !ascii_iequals(path_to_utf8(parts[0]), msg::kLibraryFolder)) return {};
  fs::path rest;
  for (std::size_t i = 2; i < parts.size(); ++i) rest /= parts[i];
  return path_to_utf8(rest);
}

bool exists_no_follow(const fs::path& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() != fs::file_type::not_found && !ec;
}

// Whether writing `target` would write over the archive being read: the same file under
// its own path, through a link or by a second name.
bool is_the_archive(const fs::path& target, const fs::path& archive) {
  std::error_code ec;
  return fs::equivalent(target, archive, ec) && !ec;
}

class Extraction {
 public:
  Extraction(const ZipImportRun& run, std::uint64_t archive_size)
      : run_(run),
        size_(archive_size),
        start_(run.clock->now()),
        last_(start_),
        buffer_(kCopyChunk),
        commits_(run.pool) {}

  void send(std::uint64_t bytes_done, std::string current_file, std::uint64_t speed, std::uint64_t eta) {
    InstallProgress p;
    p.job_id = run_.job_id;
    p.phase = JobPhase::of(PhaseKind::Downloading);
    p.file_index = files_written_;
    p.bytes_done = bytes_done;
    p.bytes_total = size_;
    p.current_file = std::move(current_file);
    p.speed_bps = speed;
    p.eta_seconds = eta;
    emit_install_progress(*run_.events, p);
  }

  void maybe_progress(const zip::ZipStreamReader& reader, const fs::path& relative) {
    const auto now = run_.clock->now();
    if (!period_passed(now - last_, run_.period)) return;
    last_ = now;
    const std::uint64_t done = std::min(reader.position(), size_);
    const double elapsed = std::max(std::chrono::duration<double>(now - start_).count(), 0.001);
    const std::uint64_t speed = average_speed(done, elapsed);
    send(done, path_to_slash_string(relative), speed, eta_seconds(done, size_, speed));
  }

  // Writes the current entry's data into a side file of `target`; once the reader has
  // checked the entry's CRC-32 at its end, the side file goes to be flushed and renamed over
  // the target.
  Status write_entry(zip::ZipStreamReader& reader, const fs::path& target, const fs::path& relative) {
    QHV_TRY_ASSIGN(SideFileWrite out, SideFileWrite::open(target));
    for (;;) {
      if (run_.cancel.is_cancelled()) return fail(LauncherError::cancelled());
      auto got = reader.read(buffer_);
      if (!got) return fail(got.error().to_io_error());
      if (*got == 0) break;
      QHV_TRY(out.file().write_all(std::string_view(reinterpret_cast<const char*>(buffer_.data()), *got)));
      if (run_.after_chunk) run_.after_chunk();
      maybe_progress(reader, relative);
    }
    QHV_TRY(commits_.add(std::move(out)));
    ++files_written_;
    return {};
  }

  // Every written file in place and on the device.
  Status finish() { return commits_.finish(); }

  void count_kept_file() { ++files_written_; }
  std::uint64_t files_written() const { return files_written_; }

 private:
  const ZipImportRun& run_;
  const std::uint64_t size_;
  const std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point last_;
  std::uint64_t files_written_ = 0;
  std::vector<std::uint8_t> buffer_;  // the one copy buffer of the whole archive
  FileCommits commits_;
};

}  // namespace

Result<std::string> import_zip_stream(const ZipImportRun& run) {
  std::error_code ec;
  fs::create_directories(run.install_root, ec);
  if (ec) return fail(LauncherError::io(ec));
  // Files an earlier job left half-written in the two folders an archive writes into.
  platform::remove_leftover_side_files(run.install_root / msg::kLibraryFolder);
  platform::remove_leftover_side_files(run.install_root / msg::kLauncherFolder);
  auto source = zip::FileSource::open(run.zip_path);
  if (!source) return fail(source.error().to_io_error());
  const std::uint64_t archive_size = (*source)->size();
  zip::ZipStreamReader reader(std::move(*source), zip::StreamOptions{kArchiveBuffer});

  Extraction extraction(run, archive_size);
  extraction.send(0, {}, 0, 0);
  std::optional<std::string> channel;
  fs::path::string_type parent_made;
  bool cut_off = false;
  for (;;) {
    if (run.cancel.is_cancelled()) return fail(LauncherError::cancelled());
    auto next = reader.next_entry();
    if (!next) {
      if (next.error().kind() != zip::ZipErrorKind::Truncated)
        return fail(
            LauncherError::other(fmt::format(msg::kStreamReadFailed, next.error().message())));
      cut_off = true;
      break;
    }
    if (!*next) {
      cut_off = reader.end_reason() == zip::StreamEnd::EndOfData;
      break;
    }
    const zip::ZipEntry& entry = **next;
    if (entry.is_dir() || !is_library_entry(entry.name)) continue;
    // Judged on the resolved path, so a ".." cannot carry an entry out of the two folders.
    const std::optional<fs::path> relative = resolve_library_entry(entry.name);
    if (!relative) continue;
    const fs::path target = run.install_root / *relative;
    if (is_user_data_path(below_channel(*relative)) && exists_no_follow(target)) {
      extraction.count_kept_file();
      continue;
    }
    if (is_the_archive(target, run.zip_path)) {
      log::warn("offline", "跳过会覆盖压缩包自身的条目: {}", path_to_slash_string(*relative));
      continue;
    }
    // Archives keep a folder's entries together: its folder is made or found once.
    const fs::path parent = target.parent_path();
    if (parent.native() != parent_made) {
      fs::create_directories(parent, ec);
      if (ec) return fail(LauncherError::io(ec));
      parent_made = parent.native();
    }
    QHV_TRY(extraction.write_entry(reader, target, *relative));
    if (!channel) channel = executable_entry_channel(*relative);
  }
  QHV_TRY(extraction.finish());
  if (cut_off) {
    log::warn("offline", "zip 压缩包未见中央目录即已结束（可能被截断）: {}，已写入 {} 个文件",
              path_to_slash_string(run.zip_path), extraction.files_written());
  }
  if (!channel) return fail(LauncherError::invalid_path(std::string(msg::kNoExecutableInStream)));
  return *channel;
}

Result<std::string> run_zip_import_blocking(const ZipImportRun& run) { return import_zip_stream(run); }

asio::awaitable<Result<std::string>> import_zip_archive(const jobs::JobContext& job, fs::path zip_path,
                                                        fs::path install_root, ImportOptions options) {
  ZipImportRun run{std::move(zip_path), std::move(install_root), job.id, job.control.cancel_token, job.events,
                   job.clock, options.period, job.blocking, options.after_chunk};
  auto classified = co_await async::run_blocking(job.blocking, [&] { return classify_offline_archive(run.zip_path); });
  if (!classified) co_return fail(std::move(classified).error());
  auto extracted = co_await async::run_blocking(job.blocking, [&] { return run_zip_import_blocking(run); },
                                                extraction_aborted);
  co_return extracted;
}

}  // namespace qhv::offline
