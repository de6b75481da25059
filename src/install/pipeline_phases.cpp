// The run's scan, download, verification and completion.
#include <mutex>

#include "install/dashboard.h"
#include "install/digest.h"
#include "install/download.h"
#include "install/game_path.h"
#include "install/pipeline_messages.h"
#include "install/pipeline_run.h"
#include "install/scan.h"
#include "install/selection.h"
#include "install/server_text.h"
#include "install/task_group.h"
#include "install/tickers.h"

namespace qhv::install {

namespace {

// A ticker task of one phase, stopped and awaited when the phase is over, so that no tick
// of a phase follows the event that ends it.
class PhaseTicker {
 public:
  PhaseTicker(asio::any_io_executor ex, TickerEnv env) : group_(std::move(ex)), env_(std::move(env)) {}
  TickerEnv env() const { return env_; }
  void start(asio::awaitable<Status> ticker) { group_.spawn(std::move(ticker)); }
  asio::awaitable<void> stop() {
    env_.stop.cancel();
    co_await group_.drain();
  }

 private:
  TaskGroup<void> group_;
  TickerEnv env_;
};

}  // namespace

asio::awaitable<Result<DownloadPlan>> PipelineRun::scan() {
  using Out = Result<DownloadPlan>;
  send_phase(PhaseKind::Scanning);
  log_text(LogLevel::Info, msg::kScanning);

  const std::vector<ManifestEntry> selected =
      select_manifest_files(manifest_.files, settings_.hd_textures, settings_.languages);
  const std::uint64_t total = selected.size();
  ScanCounters counters;

  PhaseTicker ticker(host_.runtime, TickerEnv{host_.events, options_.clock, options_.tick_period,
                                              control_.cancel_token, CancellationToken()});
  ticker.start(scan_progress_ticker(ticker.env(), job_id_, counters.scanned, total));

  async::AsyncSemaphore permits(settings_.concurrency);
  TaskGroup<std::optional<ManifestEntry>> checks(host_.runtime);
  bool cancelled = false;
  for (const ManifestEntry& entry : selected) {
    if (!co_await checkpoint()) {
      cancelled = true;
      break;
    }
    auto permit = co_await permits.acquire();
    checks.spawn(verify_local_file(game_dir_, entry, std::move(permit), control_.cancel_token,
                                   control_.pause_gate, counters, host_.blocking));
  }

  DownloadPlan plan;
  std::optional<LauncherError> error;
  if (cancelled) error = LauncherError::cancelled();
  // Every check is awaited even after a failure: a cancelled check ends at once, and the
  // folder is not handed on while one of them still reads it.
  for (;;) {
    auto outcome = co_await checks.next();
    if (!outcome) break;
    if (error) continue;
    if (!outcome->result) {
      error = std::move(outcome->result).error();
    } else if (*outcome->result) {
      plan.push_back(std::move(**outcome->result));
    }
  }
  co_await ticker.stop();
  if (error) co_return Out(std::unexpected(std::move(*error)));

  log(LogLevel::Info, msg::kScanSummary, counters.skipped->load(), plan.size(), total);
  co_return Out(std::move(plan));
}

asio::awaitable<ChannelEndpoint> PipelineRun::choose_download_source() {
  if (settings_.dashboard_url.empty()) {
    log_text(LogLevel::Warn, msg::kNoDashboard);
    co_return mirror_;
  }
  auto dashboard = co_await fetch_dashboard_config(*client_, settings_.dashboard_url);
  if (!dashboard) {
    log(LogLevel::Warn, msg::kDashboardFailed, dashboard.error().display());
    co_return mirror_;
  }
  const std::string_view domain = trim_white_space(dashboard->download_domain);
  if (domain.empty()) {
    log_text(LogLevel::Warn, msg::kNoDownloadDomain);
    co_return mirror_;
  }
  ChannelEndpoint source = mirror_channel_base(domain, channel_);
  log(LogLevel::Info, msg::kDownloadSource, source.game_url);
  co_return source;
}

asio::awaitable<Status> PipelineRun::download(const DownloadPlan& plan, const ChannelEndpoint& source) {
  std::uint64_t bytes_total = 0;
  for (const ManifestEntry& e : plan) bytes_total += e.size;
  SharedTracker tracker = new_progress_tracker(job_id_, plan.size(), bytes_total);

  PhaseTicker ticker(host_.runtime, TickerEnv{host_.events, options_.clock, options_.tick_period,
                                              control_.cancel_token, CancellationToken()});
  ticker.start(download_progress_ticker(ticker.env(), JobPhase::of(PhaseKind::Downloading), tracker));
  send_phase(PhaseKind::Downloading);
  log(LogLevel::Info, msg::kDownloadStart, plan.size(), bytes_total, settings_.concurrency);

  auto env = std::make_shared<DownloadEnv>(DownloadEnv{
      FetchEnv{*client_, source, tracker, control_.cancel_token, control_.pause_gate, host_.blocking,
               options_.head_timeout},
      game_dir_, whole_file_policy(options_.retry_delay), part_policy(options_.retry_delay), streamed_});

  // The first real failure is kept and cancels the job's token the moment it happens, so
  // that the other downloads stop at once; later failures and the cancellations it causes
  // are dropped.
  struct FirstError {
    std::mutex mutex;
    std::optional<LauncherError> error;
  };
  auto first = std::make_shared<FirstError>();
  TaskGroup<void> downloads(host_.runtime, [first, token = control_.cancel_token](const TaskOutcome<void>& o) {
    if (o.result || (!o.abnormal && o.result.error().kind() == ErrorKind::Cancelled)) return;
    {
      std::lock_guard lock(first->mutex);
      if (first->error) return;
      first->error = o.result.error();
    }
    token.cancel();
  });

  async::AsyncSemaphore permits(settings_.concurrency);
  for (const ManifestEntry& entry : plan) {
    if (!co_await checkpoint()) break;
    auto permit = co_await permits.acquire();
    if (control_.cancel_token.is_cancelled()) break;
    downloads.spawn(download_file(env, entry, std::move(permit)));
  }
  co_await downloads.drain();
  co_await ticker.stop();

  std::optional<LauncherError> kept;
  {
    std::lock_guard lock(first->mutex);
    kept = first->error;
  }
  if (kept) {
    log(LogLevel::Error, msg::kDownloadFailed, kept->display());
    co_return fail(std::move(*kept));
  }
  if (control_.cancel_token.is_cancelled()) co_return fail(LauncherError::cancelled());
  co_return Status{};
}

asio::awaitable<Status> PipelineRun::verify(const DownloadPlan& plan) {
  send_phase(PhaseKind::Verifying);
  log_text(LogLevel::Info, msg::kVerifying);
  for (const ManifestEntry& entry : plan) {
    if (!co_await checkpoint()) co_return fail(LauncherError::cancelled());
    if (entry.checksum.empty()) continue;
    std::filesystem::path file = join_game_path(game_dir_, entry.path);
    // The digest taken while the file was written stands for its content as long as the
    // file still has the size that was written; otherwise the file is read again.
    std::optional<std::string> digest;
    if (auto streamed = streamed_->find(entry.path)) {
      std::error_code ec;
      if (std::filesystem::file_size(file, ec) == streamed->size && !ec) digest = std::move(streamed->digest);
    }
    if (!digest) {
      QHV_CO_TRY_ASSIGN(digest, co_await sha256_file(host_.blocking, std::move(file)));
    }
    if (!digest_matches(*digest, entry.checksum)) {
      LauncherError mismatch = LauncherError::verification(entry.path, entry.checksum, *digest);
      log(LogLevel::Error, msg::kVerifyFailed, mismatch.display());
      co_return fail(std::move(mismatch));
    }
  }
  co_return Status{};
}

asio::awaitable<void> PipelineRun::record_channel(bool full_install) {
  // With nothing downloaded and no version to record, the settings stay as they are (but
  // are written all the same).
  if (full_install || remote_version_) {
    state_.settings->update([&](LauncherSettings& s) {
      PerChannelState& entry = s.channels[channel_];
      if (remote_version_) entry.version = *remote_version_;
      entry.installed = true;
      if (full_install && s.selected_channel.empty()) s.selected_channel = channel_;
    });
  }
  // A failed write is not reported: the settings in memory hold the change and the next
  // successful write saves it.
  try {
    auto settings = state_.settings;
    (void)co_await settings->persist(host_.blocking);
  } catch (...) {
  }
}

}  // namespace qhv::install
