/*
 * Copies single files by way of a side file and sends install progress events. copy_into_side_file
 * fills the side file and leaves the commit to its caller; copy_file_with_progress is the variant
 * that commits at once and syncs the folder. Both count bytes in an atomic supplied by the caller,
 * so several copies can share one total. The two emit_install_progress overloads end in the same
 * event.
 */
#include "offline/progress.h"

#include <array>
#include <cstddef>
#include <optional>
#include <system_error>

#include "platform/Files.h"

namespace qhv::offline {

namespace fs = std::filesystem;

namespace {

// Whether `target` exists and is the very file `source` names.
bool same_file(const fs::path& source, const fs::path& target) {
  std::error_code ec;
  // Most targets do not exist yet: one look-up settles those.
  if (!fs::exists(fs::status(target, ec))) return false;
  // Compares the files themselves, so two spellings of one path count as equal. When the
  // comparison fails, the files are treated as different and the copy goes ahead.
  const bool same = fs::equivalent(source, target, ec);
  return !ec && same;
}

}  // namespace

Result<std::optional<SideFileWrite>> copy_into_side_file(const fs::path& source, const fs::path& target,
                                                         std::atomic<std::uint64_t>& copied_bytes,
                                                         const ChunkHook& after_chunk) {
  // Opened before the side file, so an unreadable source fails without creating anything beside
  // the target.
  QHV_TRY_ASSIGN(platform::File in, platform::File::open(source, platform::FileMode::ReadRegular));
  // The package folder is the target folder: its file is already in place.
  if (same_file(source, target)) {
    // The whole size is counted as copied, so a total that includes this file can still be
    // reached. The empty optional means success with nothing to commit.
    QHV_TRY_ASSIGN(const std::uint64_t size, in.size());
    copied_bytes.fetch_add(size);
    return std::optional<SideFileWrite>();
  }
  QHV_TRY_ASSIGN(SideFileWrite out, SideFileWrite::open(target));
  std::array<std::byte, kCopyChunk> buffer;
  for (;;) {
    QHV_TRY_ASSIGN(const std::size_t got, platform::copy_chunk(in, out.file(), buffer));
    if (got == 0) break;
    // Added after the chunk has been copied, so the counter does not run ahead of the work.
    copied_bytes.fetch_add(got);
    if (after_chunk) after_chunk();
    // Saves one more read; a file whose size is an exact multiple of the buffer ends through the
    // zero-length chunk above.
    if (got < buffer.size()) break;  // a short chunk is the last one
  }
  return std::optional<SideFileWrite>(std::move(out));
}

Status copy_file_with_progress(const fs::path& source, const fs::path& target,
                               std::atomic<std::uint64_t>& copied_bytes) {
  QHV_TRY_ASSIGN(std::optional<SideFileWrite> copy, copy_into_side_file(source, target, copied_bytes));
  // Source and target are one file: there is nothing to commit or sync.
  if (!copy) return {};
  QHV_TRY(copy->commit());
  // Comes after the commit, so that the folder's changed entry is synced and not its earlier
  // state.
  return platform::sync_folder(target.parent_path());
}

void emit_install_progress(EventSink& events, const install::InstallProgress& progress) {
  events.emit(install::kProgressEvent, install::progress_to_json(progress));
}

void emit_install_progress(EventSink& events, std::string job_id, std::uint64_t bytes_done,
                           std::uint64_t bytes_total, std::uint64_t speed_bps, std::string status_text) {
  // Clamped because the values are unsigned: 500 bytes done with an unknown total of 0 would
  // otherwise wrap to a huge remainder.
  const std::uint64_t left = bytes_done > bytes_total ? 0 : bytes_total - bytes_done;
  install::InstallProgress progress;
  progress.job_id = std::move(job_id);
  progress.phase = install::JobPhase::of(install::PhaseKind::Downloading);
  progress.bytes_done = bytes_done;
  progress.bytes_total = bytes_total;
  progress.current_file = std::move(status_text);
  progress.speed_bps = speed_bps;
  // With 1000 bytes in total, 400 done and 200 per second, this gives 3 seconds. An unknown speed
  // gives 0 instead of a division by zero.
  progress.eta_seconds = speed_bps == 0 ? 0 : left / speed_bps;
  emit_install_progress(events, progress);
}

}  // namespace qhv::offline
