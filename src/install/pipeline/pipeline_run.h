// The state of one pipeline run and its phases, one method each. Internal to the pipeline.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "http/http_client.h"
#include "install/pipeline/download.h"
#include "install/pipeline/job_log.h"
#include "install/pipeline/pipeline.h"
#include "install/server/channel_endpoint.h"
#include "install/server/manifest.h"
#include "jobs/ticker.h"

namespace qhv::install {

// The selected entries that must be downloaded, in the order in which their checks ended.
using DownloadPlan = std::vector<ManifestEntry>;

// The values of the settings snapshot that a run works with.
struct RunSettings {
  std::string mirror_domain;
  std::string dashboard_url;
  std::string library_root;
  std::vector<std::string> languages{"schinese"};
  std::uint32_t concurrency = 1;
  bool patch_strategy = false;
  bool hd_textures = false;
};

RunSettings run_settings(const LauncherSettings& snapshot);

class PipelineRun {
 public:
  PipelineRun(jobs::JobContext job, InstallPlan plan, AppState state, PipelineOptions options);

  asio::awaitable<Status> run();

 private:
  asio::awaitable<Status> body();

  // Preparation and update decision.
  asio::awaitable<Status> prepare();
  asio::awaitable<Status> fetch_channel_manifest();
  // True: the run is over (the installed version is current, or a patch brought it there);
  // false: go on with the full check.
  asio::awaitable<Result<bool>> decide_update();

  // Scan, download, verification and completion.
  asio::awaitable<Result<DownloadPlan>> scan();
  asio::awaitable<ChannelEndpoint> choose_download_source();
  asio::awaitable<Status> download(const DownloadPlan& plan, const ChannelEndpoint& source);
  asio::awaitable<Status> verify(const DownloadPlan& plan);
  asio::awaitable<void> record(std::optional<std::string> version, bool full_install);

  jobs::TickerEnv ticker_env() const;
  void send_phase(PhaseKind kind);
  template <class... Args>
  void log(LogLevel level, fmt::format_string<Args...> f, Args&&... args) {
    log_job_line(*job_.events, job_.id, level, fmt::format(f, std::forward<Args>(args)...));
  }
  void log_text(LogLevel level, std::string_view text) { log_job_text(*job_.events, job_.id, level, text); }

  const jobs::JobContext job_;
  const InstallPlan plan_;
  const RunSettings settings_;
  AppState state_;
  const PipelineOptions options_;

  std::optional<http::HttpClient> client_;
  ChannelEndpoint mirror_;
  std::filesystem::path game_dir_;
  bool patch_mode_ = false;
  std::optional<std::string> dashboard_version_;
  GameManifest manifest_;
  std::optional<std::string> remote_version_;
  bool quiet_cancel_ = false;  // the patch step's cancel ends the run without the cancel line
  std::shared_ptr<StreamedDigests> streamed_ = std::make_shared<StreamedDigests>();
};

}  // namespace qhv::install
