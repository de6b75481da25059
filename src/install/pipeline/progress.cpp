/*
 * Turns phases, progress counters and log lines into ordered JSON through field tables, and works
 * out the speed and remaining time of a download phase. Tasks report bytes to add_bytes_at, which
 * raises an atomic total and adds a sample to a short time window; snapshot_at joins both with the
 * current file name into one InstallProgress. The window and the name have separate mutexes.
 * snapshot_at holds both at once, window first, so code that needs both must keep that order.
 */
#include "install/pipeline/progress.h"

#include <cmath>
#include <limits>

#include "core/json_record.h"

namespace qhv::install {

std::string_view phase_name(PhaseKind kind) {
  switch (kind) {
    case PhaseKind::Preparing: return "preparing";
    case PhaseKind::FetchingManifest: return "fetching_manifest";
    case PhaseKind::Scanning: return "scanning";
    case PhaseKind::Downloading: return "downloading";
    case PhaseKind::MergingParts: return "merging_parts";
    case PhaseKind::Verifying: return "verifying";
    case PhaseKind::Complete: return "complete";
    case PhaseKind::Failed: return "failed";
    case PhaseKind::Cancelled: return "cancelled";
  }
  // Reached only by a value outside the enumerators. Without a default label, a compiler can warn
  // when a new kind has no case.
  return "failed";
}

std::string_view log_level_name(LogLevel level) {
  switch (level) {
    case LogLevel::Info: return "info";
    case LogLevel::Warn: return "warn";
    case LogLevel::Error: return "error";
  }
  return "info";
}

namespace {

using json::Field;
using json::written;

std::string phase_text(PhaseKind kind) { return std::string(phase_name(kind)); }
std::string level_text(LogLevel level) { return std::string(log_level_name(level)); }

const Field<JobPhase> kPhaseFields[] = {
    written("phase", &JobPhase::kind, phase_text),
    json::written_when(written("reason", &JobPhase::reason),
                       [](const JobPhase& p) { return p.kind == PhaseKind::Failed; }),
};

// The phase is written by its own converter and so nests: a downloading job gives "phase":
// {"phase": "downloading"}.
const Field<InstallProgress> kProgressFields[] = {
    written("job_id", &InstallProgress::job_id),
    written("phase", &InstallProgress::phase, phase_to_json),
    written("file_index", &InstallProgress::file_index),
    written("file_count", &InstallProgress::file_count),
    written("bytes_done", &InstallProgress::bytes_done),
    written("bytes_total", &InstallProgress::bytes_total),
    written("current_file", &InstallProgress::current_file),
    written("speed_bps", &InstallProgress::speed_bps),
    written("eta_seconds", &InstallProgress::eta_seconds),
};

const Field<InstallLogLine> kLogLineFields[] = {
    written("job_id", &InstallLogLine::job_id),
    written("ts_ms", &InstallLogLine::ts_ms),
    written("level", &InstallLogLine::level, level_text),
    written("message", &InstallLogLine::message),
};

}  // namespace

nlohmann::ordered_json phase_to_json(const JobPhase& phase) {
  return json::write_struct<JobPhase>(phase, kPhaseFields);
}

nlohmann::ordered_json progress_to_json(const InstallProgress& progress) {
  return json::write_struct<InstallProgress>(progress, kProgressFields);
}

nlohmann::ordered_json log_line_to_json(const InstallLogLine& line) {
  return json::write_struct<InstallLogLine>(line, kLogLineFields);
}

std::uint64_t unix_millis(std::chrono::system_clock::time_point when) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch());
  // A negative count cast to unsigned would wrap to a huge time, hence the test first.
  return ms.count() < 0 ? 0 : static_cast<std::uint64_t>(ms.count());
}

void ProgressTracker::add_bytes_at(std::uint64_t n, Clock::time_point now) {
  // The total rises before the window lock is taken, so a snapshot in between can count bytes
  // whose sample is not in the window yet.
  bytes_done_.fetch_add(n, std::memory_order_relaxed);
  std::lock_guard lock(window_mutex_);
  speed_window_.push_back(ProgressSample{now, n});
  // A sample exactly as old as the window stays; one from "the future" counts as fresh.
  while (!speed_window_.empty()) {
    const ProgressSample& oldest = speed_window_.front();
    // With samples at 0 and 200 ms and now at 600 ms, the first is dropped and the second stays.
    // The sample just added has age 0, so the window is not left empty.
    if (oldest.at < now && now - oldest.at > kSpeedWindow) {
      speed_window_.pop_front();
    } else {
      break;
    }
  }
}

void ProgressTracker::set_current_file(std::string name) {
  std::lock_guard lock(current_mutex_);
  current_file_ = std::move(name);
}

void ProgressTracker::file_done(std::string name) {
  // The count goes up before the name changes; a snapshot between the two shows the new count with
  // the old name.
  files_done_.fetch_add(1, std::memory_order_relaxed);
  std::lock_guard lock(current_mutex_);
  current_file_ = std::move(name);
}

std::string ProgressTracker::current_file() const {
  std::lock_guard lock(current_mutex_);
  return current_file_;
}

std::size_t ProgressTracker::window_size() const {
  std::lock_guard lock(window_mutex_);
  return speed_window_.size();
}

namespace {

// Truncation toward zero that saturates instead of overflowing.
std::uint64_t saturating_u64(double value) {
  if (!(value > 0)) return 0;  // negative or NaN
  // The bound is 2^64, which a double holds exactly; converting a value that large to the integer
  // type would be undefined.
  if (value >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(value);
}

}  // namespace

InstallProgress ProgressTracker::snapshot_at(JobPhase phase, Clock::time_point now) const {
  // Read once, so that bytes_done and the remaining time in one snapshot rest on the same total.
  const std::uint64_t done = bytes_done_.load(std::memory_order_relaxed);
  const std::uint64_t files = files_done_.load(std::memory_order_relaxed);

  InstallProgress p;
  {
    std::lock_guard window_lock(window_mutex_);
    std::uint64_t sum = 0;
    double elapsed = 0.001;
    if (!speed_window_.empty()) {
      for (const ProgressSample& s : speed_window_) sum += s.bytes;
      const auto age = now - speed_window_.front().at;
      // Old samples are not dropped here, so the speed sinks while no bytes arrive: 2,000,000
      // bytes whose oldest sample is 0.5 s old give 4,000,000 per second, and 1,000,000 once it is
      // 2 s old. An age of zero gives speed 0 instead of a division by zero.
      elapsed = age.count() <= 0
                    ? 0.0
                    : std::chrono::duration_cast<std::chrono::duration<double>>(age).count();
    }
    p.speed_bps = elapsed > 0 ? saturating_u64(static_cast<double>(sum) / elapsed) : 0;
    // More bytes than planned may be counted; the unsigned difference would then wrap.
    const std::uint64_t left = done >= bytes_total_ ? 0 : bytes_total_ - done;
    // Whole seconds, rounded down: 10,000,000 bytes left at 4,000,000 per second give 2. A speed
    // of 0 also gives 0.
    p.eta_seconds = p.speed_bps > 0 ? left / p.speed_bps : 0;
    std::lock_guard current_lock(current_mutex_);
    p.current_file = current_file_;
  }
  p.job_id = job_id_;
  p.phase = std::move(phase);
  p.file_index = files;
  p.file_count = file_count_;
  p.bytes_done = done;
  p.bytes_total = bytes_total_;
  return p;
}

}  // namespace qhv::install
