// What a running install job tells the page: its phase with counters ("install://progress")
// and its log lines ("install://log"), and the shared progress state of a download phase.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace qhv::install {

inline constexpr std::string_view kProgressEvent = "install://progress";
inline constexpr std::string_view kLogEvent = "install://log";

enum class PhaseKind : std::uint8_t {
  Preparing,
  FetchingManifest,
  Scanning,
  Downloading,
  MergingParts,  // part of the page's vocabulary; our jobs never send it
  Verifying,
  Complete,
  Failed,
  Cancelled,
};

// A job's phase; a failed phase carries the error's display text as its reason.
struct JobPhase {
  PhaseKind kind = PhaseKind::Preparing;
  std::string reason;  // only for Failed

  static JobPhase of(PhaseKind kind) { return JobPhase{kind, {}}; }
  static JobPhase failed(std::string reason) { return JobPhase{PhaseKind::Failed, std::move(reason)}; }
  bool is_final() const {
    return kind == PhaseKind::Complete || kind == PhaseKind::Failed || kind == PhaseKind::Cancelled;
  }
  bool operator==(const JobPhase&) const = default;
};

std::string_view phase_name(PhaseKind kind);
// {"phase": name}, and "reason" after it for a failed phase.
nlohmann::ordered_json phase_to_json(const JobPhase& phase);

struct InstallProgress {
  std::string job_id;
  JobPhase phase;
  std::uint64_t file_index = 0;
  std::uint64_t file_count = 0;
  std::uint64_t bytes_done = 0;
  std::uint64_t bytes_total = 0;
  std::string current_file;
  std::uint64_t speed_bps = 0;
  std::uint64_t eta_seconds = 0;

  bool operator==(const InstallProgress&) const = default;
};

nlohmann::ordered_json progress_to_json(const InstallProgress& progress);

enum class LogLevel : std::uint8_t { Info, Warn, Error };
std::string_view log_level_name(LogLevel level);

struct InstallLogLine {
  std::string job_id;
  std::uint64_t ts_ms = 0;
  LogLevel level = LogLevel::Info;
  std::string message;
};

nlohmann::ordered_json log_line_to_json(const InstallLogLine& line);

// Milliseconds since 1970-01-01T00:00:00Z, truncated; 0 for a clock set before that.
std::uint64_t unix_millis(std::chrono::system_clock::time_point when);

// The progress of one download phase, shared by the pipeline, every download task and the
// ticker. The byte and file counters are atomics so the per-piece path takes no lock for
// them; the speed comes from the bytes received in the last half second.
class ProgressTracker {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kSpeedWindow{500};

  ProgressTracker(std::string job_id, std::uint64_t file_count, std::uint64_t bytes_total)
      : job_id_(std::move(job_id)), file_count_(file_count), bytes_total_(bytes_total) {}

  void add_bytes(std::uint64_t n) { add_bytes_at(n, Clock::now()); }
  void add_bytes_at(std::uint64_t n, Clock::time_point now);
  void set_current_file(std::string name);
  // Counts one more finished file, then shows its name.
  void file_done(std::string name);

  InstallProgress snapshot(JobPhase phase) const { return snapshot_at(std::move(phase), Clock::now()); }
  InstallProgress snapshot_at(JobPhase phase, Clock::time_point now) const;

  std::uint64_t bytes_done() const { return bytes_done_.load(std::memory_order_relaxed); }
  std::uint64_t files_done() const { return files_done_.load(std::memory_order_relaxed); }
  std::uint64_t bytes_total() const { return bytes_total_; }
  std::uint64_t file_count() const { return file_count_; }
  std::string current_file() const;
  std::size_t window_size() const;

 private:
  struct ProgressSample {
    Clock::time_point at;
    std::uint64_t bytes;
  };

  const std::string job_id_;
  const std::uint64_t file_count_;
  const std::uint64_t bytes_total_;
  std::atomic<std::uint64_t> bytes_done_{0};
  std::atomic<std::uint64_t> files_done_{0};
  mutable std::mutex current_mutex_;
  std::string current_file_;
  mutable std::mutex window_mutex_;  // guards speed_window_
  std::deque<ProgressSample> speed_window_;
};

using SharedTracker = std::shared_ptr<ProgressTracker>;

inline SharedTracker new_progress_tracker(std::string job_id, std::uint64_t file_count,
                                          std::uint64_t bytes_total) {
  return std::make_shared<ProgressTracker>(std::move(job_id), file_count, bytes_total);
}

// The operations the downloads and the ticker use.
inline void progress_add_bytes(ProgressTracker& tracker, std::uint64_t n) { tracker.add_bytes(n); }
inline void progress_set_current_file(ProgressTracker& tracker, std::string name) {
  tracker.set_current_file(std::move(name));
}
inline void progress_file_done(ProgressTracker& tracker, std::string name) { tracker.file_done(std::move(name)); }
inline InstallProgress progress_snapshot(const ProgressTracker& tracker, JobPhase phase) {
  return tracker.snapshot(std::move(phase));
}

}  // namespace qhv::install
