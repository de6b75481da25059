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
  const bool same = fs::equivalent(source, target, ec);
  return !ec && same;
}

}  // namespace

Status copy_file_with_progress(const fs::path& source, const fs::path& target,
                               std::atomic<std::uint64_t>& copied_bytes) {
  QHV_TRY_ASSIGN(platform::File in, platform::File::open(source, platform::FileMode::ReadRegular));
  // A target made just now cannot be the source; only one already there needs the check.
  QHV_TRY_ASSIGN(std::optional<platform::File> made, platform::File::create_new(target));
  if (!made) {
    if (same_file(source, target)) {
      QHV_TRY_ASSIGN(const std::uint64_t size, in.size());
      copied_bytes.fetch_add(size);
      return {};
    }
    QHV_TRY_ASSIGN(made, platform::File::open(target, platform::FileMode::WriteTruncate));
  }
  platform::File& out = *made;
  std::array<std::byte, kCopyChunk> buffer;
  for (;;) {
    QHV_TRY_ASSIGN(const std::size_t got, platform::copy_chunk(in, out, buffer));
    if (got == 0) break;
    copied_bytes.fetch_add(got);
  }
  QHV_TRY(out.sync());
  return out.close();
}

void emit_install_progress(EventSink& events, const install::InstallProgress& progress) {
  events.emit(install::kProgressEvent, install::progress_to_json(progress));
}

void emit_install_progress(EventSink& events, std::string job_id, std::uint64_t bytes_done,
                           std::uint64_t bytes_total, std::uint64_t speed_bps, std::string status_text) {
  const std::uint64_t left = bytes_done > bytes_total ? 0 : bytes_total - bytes_done;
  install::InstallProgress progress;
  progress.job_id = std::move(job_id);
  progress.phase = install::JobPhase::of(install::PhaseKind::Downloading);
  progress.bytes_done = bytes_done;
  progress.bytes_total = bytes_total;
  progress.current_file = std::move(status_text);
  progress.speed_bps = speed_bps;
  progress.eta_seconds = speed_bps == 0 ? 0 : left / speed_bps;
  emit_install_progress(events, progress);
}

}  // namespace qhv::offline
