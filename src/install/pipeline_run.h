// The state of one pipeline run and its phases, one method each. Internal to the pipeline.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "http/http_client.h"
#include "install/channel_endpoint.h"
#include "install/download.h"
#include "install/job_log.h"
#include "install/manifest.h"
#include "install/pipeline.h"

namespace qhv::install {

// The selected entries that must be downloaded, in the order in which their checks ended.
using DownloadPlan = std::vector<ManifestEntry>;

// The settings a run works with, copied once at its start.
struct RunSettings {
  std::string mirror_domain;
  std::string dashboard_url;
  std::string library_root;
  std::vector<std::string> languages{"schinese"};
  std::uint32_t concurrency = 1;
  bool patch_strategy = false;
  bool hd_textures = false;
};

class PipelineRun {
 public:
  PipelineRun(InstallHost host, AppState state, std::string job_id, std::string channel, InstallMode mode,
              JobControl control, PipelineOptions options, FolderClaim& claim);

  asio::awaitable<Status> run();

 private:
  // How a successful run ended: the patch step sends its own "complete".
  enum class Ending { Complete, CompletedByPatch };

  asio::awaitable<Result<Ending>> body();
  void finish(const Result<Ending>& end);

  // Preparation and update decision.
  asio::awaitable<Status> prepare();
  asio::awaitable<Status> fetch_channel_manifest();
  // None: go on with the full check.
  asio::awaitable<Result<std::optional<Ending>>> decide_update();

  // Scan, download, verification and completion.
  asio::awaitable<Result<DownloadPlan>> scan();
  asio::awaitable<ChannelEndpoint> choose_download_source();
  asio::awaitable<Status> download(const DownloadPlan& plan, const ChannelEndpoint& source);
  asio::awaitable<Status> verify(const DownloadPlan& plan);
  asio::awaitable<void> record_channel(bool full_install);

  // The one checkpoint between units of work: false once the job is cancelled, after
  // waiting while it is paused.
  asio::awaitable<bool> checkpoint();
  void send_phase(PhaseKind kind);
  template <class... Args>
  void log(LogLevel level, fmt::format_string<Args...> f, Args&&... args) {
    log_job_line(*host_.events, job_id_, level, fmt::format(f, std::forward<Args>(args)...));
  }
  void log_text(LogLevel level, std::string_view text) { log_job_text(*host_.events, job_id_, level, text); }

  InstallHost host_;
  AppState state_;
  std::string job_id_;
  std::string channel_;
  InstallMode mode_;
  JobControl control_;
  PipelineOptions options_;
  FolderClaim& claim_;

  RunSettings settings_;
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
