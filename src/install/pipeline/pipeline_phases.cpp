// The run's scan, download, verification and completion.
#include "install/server/dashboard.h"
#include "install/pipeline/digest.h"
#include "install/pipeline/download.h"
#include "install/pipeline/game_path.h"
#include "install/pipeline/pipeline_messages.h"
#include "install/pipeline/pipeline_run.h"
#include "install/pipeline/scan.h"
#include "install/pipeline/selection.h"
#include "install/server/server_text.h"
#include "install/pipeline/tickers.h"
#include "jobs/first_error.h"
#include "jobs/task_group.h"
#include "jobs/ticker.h"
#include "platform/side_file_sweep.h"

namespace qhv::install {

jobs::TickerEnv PipelineRun::ticker_env() const {
  return jobs::TickerEnv{job_.events, job_.clock, options_.tick_period, job_.control.cancel_token,
                         CancellationToken()};
}

asio::awaitable<Result<DownloadPlan>> PipelineRun::scan() {
  using Out = Result<DownloadPlan>;
  send_phase(PhaseKind::Scanning);
  log_text(LogLevel::Info, msg::kScanning);

  std::vector<ManifestEntry> selected =
      select_manifest_files(manifest_.files, settings_.hd_textures, settings_.languages);
  // The rest of the run works from the selection: the whole list goes, which with many
  // thousands of entries is memory the downloads can use.
  manifest_.files = {};
  const std::uint64_t total = selected.size();
  ScanCounters counters;

  jobs::PhaseTicker ticker(job_.runtime, ticker_env());
  ticker.start(scan_progress_ticker(ticker.env(), job_.id, counters.scanned, total));

  // As many scan tasks as the run's concurrency, each checking a run of files per call on
  // the blocking pool, all taking from one queue.
  auto queue = std::make_shared<ScanQueue>(game_dir_, std::move(selected));
  jobs::TaskGroup<void> checks(job_.runtime);
  // Files an earlier job left half-written beside their targets are no game files: removed
  // beside the checks, which never take such a name.
  auto sweep = [dir = game_dir_]() -> Status {
    platform::remove_leftover_side_files(dir);
    return {};
  };
  checks.spawn(async::run_blocking(job_.blocking, std::move(sweep)));
  std::optional<LauncherError> error;
  if (!co_await job_.checkpoint()) {
    error = LauncherError::cancelled();
  } else {
    const std::uint64_t tasks = std::min<std::uint64_t>(settings_.concurrency, total);
    for (std::uint64_t i = 0; i < tasks; ++i) {
      checks.spawn(scan_queued_files(queue, job_.control.cancel_token, job_.control.pause_gate, counters,
                                     job_.blocking));
    }
  }
  // Every task is awaited even after a failure: a cancelled one ends at its next check, and
  // the folder is not handed on while one of them still reads it.
  for (;;) {
    auto outcome = co_await checks.next();
    if (!outcome) break;
    if (!error && !outcome->result) error = std::move(outcome->result).error();
  }
  DownloadPlan plan = queue->take_plan();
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
  DashboardFetchOptions limits{.head_timeout = options_.head_timeout, .cancel = job_.control.cancel_token};
  auto dashboard = co_await fetch_dashboard_config(*client_, settings_.dashboard_url, std::move(limits));
  // A cancelled job stops at the download loop's first checkpoint.
  if (job_.is_cancelled()) co_return mirror_;
  if (!dashboard) {
    log(LogLevel::Warn, msg::kDashboardFailed, dashboard.error().display());
    co_return mirror_;
  }
  const std::string_view domain = trim_white_space(dashboard->download_domain);
  if (domain.empty()) {
    log_text(LogLevel::Warn, msg::kNoDownloadDomain);
    co_return mirror_;
  }
  ChannelEndpoint source = mirror_channel_base(domain, plan_.channel);
  log(LogLevel::Info, msg::kDownloadSource, shown_server_text(source.game_url));
  co_return source;
}

asio::awaitable<Status> PipelineRun::download(const DownloadPlan& plan, const ChannelEndpoint& source) {
  std::uint64_t bytes_total = 0;
  for (const ManifestEntry& e : plan) bytes_total += e.size;
  SharedTracker tracker = new_progress_tracker(job_.id, plan.size(), bytes_total);

  jobs::PhaseTicker ticker(job_.runtime, ticker_env());
  ticker.start(download_progress_ticker(ticker.env(), JobPhase::of(PhaseKind::Downloading), tracker));
  send_phase(PhaseKind::Downloading);
  log(LogLevel::Info, msg::kDownloadStart, plan.size(), bytes_total, settings_.concurrency);

  auto env = std::make_shared<DownloadEnv>(DownloadEnv{
      FetchEnv{*client_, source, tracker, job_.control.cancel_token, job_.control.pause_gate, job_.blocking,
               options_.head_timeout},
      game_dir_, whole_file_policy(options_.retry_delay), part_policy(options_.retry_delay), streamed_,
      async::AsyncSemaphore(settings_.concurrency)});

  // The first real failure stops the other downloads at once.
  jobs::FirstError first(job_.control.cancel_token);
  jobs::TaskGroup<void> downloads(job_.runtime, first.watcher<void>());

  // Files in hand: as many downloading as the concurrency allows (env->requests), and as many
  // again being written and renamed after their bodies are in, which bounds the memory held.
  async::AsyncSemaphore permits(2 * settings_.concurrency);
  for (const ManifestEntry& entry : plan) {
    if (!co_await job_.checkpoint()) break;
    auto permit = co_await permits.acquire();
    if (job_.is_cancelled()) break;
    downloads.spawn(download_file(env, entry, std::move(permit)));
  }
  co_await downloads.drain();
  co_await ticker.stop();

  if (std::optional<LauncherError> kept = first.error()) {
    log(LogLevel::Error, msg::kDownloadFailed, kept->display());
    co_return fail(std::move(*kept));
  }
  if (job_.is_cancelled()) co_return fail(LauncherError::cancelled());
  co_return Status{};
}

asio::awaitable<Status> PipelineRun::verify(const DownloadPlan& plan) {
  send_phase(PhaseKind::Verifying);
  log_text(LogLevel::Info, msg::kVerifying);
  for (const ManifestEntry& entry : plan) {
    if (!co_await job_.checkpoint()) co_return fail(LauncherError::cancelled());
    if (entry.checksum.empty()) continue;
    std::filesystem::path file = join_game_path(game_dir_, entry.path);
    // The digest taken while the file was written stands for its content as long as the
    // file still has the size that was written; otherwise the file is read again.
    std::optional<std::string> digest;
    if (auto streamed = streamed_->find(entry.path)) {
      std::error_code ec;
      if (!streamed->placed || (std::filesystem::file_size(file, ec) == streamed->size && !ec)) {
        digest = std::move(streamed->digest);
      }
    }
    if (!digest) {
      QHV_CO_TRY_ASSIGN(digest, co_await sha256_file(job_.blocking, std::move(file)));
    }
    if (!digest_matches(*digest, entry.checksum)) {
      LauncherError mismatch = LauncherError::verification(entry.path, entry.checksum, *digest);
      log(LogLevel::Error, msg::kVerifyFailed, mismatch.display());
      co_return fail(std::move(mismatch));
    }
  }
  co_return Status{};
}

}  // namespace qhv::install
