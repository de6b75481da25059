// The run's frame, its preparation and the update decision.
#include "install/pipeline/pipeline.h"

#include "core/paths.h"
#include "core/unicode.h"
#include "install/pipeline/channel_record.h"
#include "install/pipeline/pipeline_messages.h"
#include "install/pipeline/pipeline_run.h"
#include "install/server/dashboard.h"
#include "install/server/server_text.h"
#include "install/server/versions.h"
#include "settings/game_dir.h"

namespace qhv::install {

namespace {

LauncherError settings_error(std::string_view text) { return LauncherError::settings(std::string(text)); }
LauncherError require_game_version() { return LauncherError::manifest(std::string(msg::kEmptyCommunityVersion)); }

// The folder step's error when its blocking task itself did not complete.
LauncherError folder_task_failed(std::string_view) {
  // The task's own text is dropped, so the job shows just the fixed message.
  return LauncherError::io_message(std::string(msg::kBackgroundTaskFailed));
}

}  // namespace

Result<InstallPlan> make_install_plan(LauncherSettings settings, std::string channel, InstallMode mode) {
  // The first failing check decides the message: with both root and mirror empty, the page hears
  // about the root.
  if (settings.library_root.empty()) return fail(settings_error(msg::kNoLibraryRoot));
  if (!is_ascii(settings.library_root)) {
    return fail(LauncherError::invalid_path(std::string(msg::kLibraryRootNotAscii)));
  }
  if (settings.mirror_domain.empty()) return fail(settings_error(msg::kNoMirrorDomain));

  // This starting error stands when channel_game_dir succeeds but yields no folder. Its own error
  // or the folder replaces it below.
  Result<std::filesystem::path> game_dir = fail(settings_error(msg::kNoLibraryRoot));
  auto folder = channel_game_dir(settings, channel);
  if (!folder) {
    game_dir = fail(std::move(folder).error());
  } else if (*folder) {
    game_dir = std::move(**folder);
  }
  // The channel and settings are moved here at the earliest, because channel_game_dir above still
  // reads both.
  return InstallPlan{std::move(channel), mode, std::move(settings), std::move(game_dir)};
}

// languages is not filled from the snapshot and keeps the RunSettings default.
RunSettings run_settings(const LauncherSettings& snapshot) {
  RunSettings s;
  s.mirror_domain = snapshot.mirror_domain;
  s.dashboard_url = snapshot.dashboard_api_url;
  s.library_root = snapshot.library_root;
  // A stored 0 becomes 1: scan starts min(concurrency, files) tasks, so 0 would check nothing. A
  // stored 4 stays 4 and lets download keep 2 * 4 = 8 files in hand.
  s.concurrency = snapshot.concurrent_downloads == 0 ? 1 : snapshot.concurrent_downloads;
  s.patch_strategy = snapshot.update_strategy == UpdateStrategy::Patch;
  s.hd_textures = snapshot.download_hd_textures;
  return s;
}

asio::awaitable<Status> run_install_pipeline(jobs::JobContext job, InstallPlan plan, AppState state,
                                             PipelineOptions options) {
  // The run lives in this coroutine's frame, so its phases can refer to its members until run()
  // has ended.
  PipelineRun run(std::move(job), std::move(plan), std::move(state), std::move(options));
  co_return co_await run.run();
}

// settings_ is built from plan_, not from the moved-from parameter, which relies on plan_ being
// declared before settings_ in the class.
PipelineRun::PipelineRun(jobs::JobContext job, InstallPlan plan, AppState state, PipelineOptions options)
    : job_(std::move(job)),
      plan_(std::move(plan)),
      settings_(run_settings(plan_.settings)),
      state_(std::move(state)),
      options_(std::move(options)) {}

asio::awaitable<Status> PipelineRun::run() {
  Status end = co_await body();
  // Read after body() has ended, because decide_update may set quiet_cancel_ on the way out.
  if (!end && end.error().kind() == ErrorKind::Cancelled && !quiet_cancel_) {
    log_text(LogLevel::Warn, msg::kUserCancelled);
  }
  co_return end;
}

asio::awaitable<Status> PipelineRun::body() {
  // Each step needs what the earlier ones stored: prepare sets client_, mirror_ and game_dir_, the
  // manifest fetch sets manifest_ and remote_version_, and the update decision and scan read them.
  // The first failure ends the run with that error.
  QHV_CO_TRY(co_await prepare());
  QHV_CO_TRY(co_await fetch_channel_manifest());
  if (plan_.mode == InstallMode::Update) {
    QHV_CO_TRY_ASSIGN(const bool over, co_await decide_update());
    if (over) co_return Status{};
  }

  QHV_CO_TRY_ASSIGN(DownloadPlan plan, co_await scan());
  // The scan left nothing to fetch, so the version is recorded without download or verify.
  // full_install is true just on the path that downloaded files.
  if (plan.empty()) {
    log_text(LogLevel::Info, msg::kNothingToDownload);
    co_await record(remote_version_, false);
    co_return Status{};
  }
  const ChannelEndpoint source = co_await choose_download_source();
  QHV_CO_TRY(co_await download(plan, source));
  QHV_CO_TRY(co_await verify(plan));
  // Comes after verify, so a run that fails or is cancelled earlier leaves the channel record
  // untouched.
  co_await record(remote_version_, true);
  log_text(LogLevel::Info, msg::kInstallComplete);
  co_return Status{};
}

void PipelineRun::send_phase(PhaseKind kind) { emit_job_progress(*job_.events, job_.id, JobPhase::of(kind)); }

asio::awaitable<void> PipelineRun::record(std::optional<std::string> version, bool full_install) {
  ChannelRecord entry{plan_.channel, std::move(version), full_install};
  co_await record_channel(state_, job_.blocking, std::move(entry));
}

asio::awaitable<Status> PipelineRun::prepare() {
  send_phase(PhaseKind::Preparing);
  log(LogLevel::Info, msg::kStart, plan_.channel);

  // Repeats two checks of make_install_plan, since an InstallPlan can also be built directly.
  if (settings_.mirror_domain.empty()) co_return fail(settings_error(msg::kNoMirrorDomain));
  if (settings_.library_root.empty()) co_return fail(settings_error(msg::kNoLibraryRoot));

  mirror_ = mirror_channel_base(settings_.mirror_domain, plan_.channel);
  log(LogLevel::Info, msg::kEndpoint, plan_.channel, mirror_.game_url);
  client_ = co_await current_http_client(state_);

  // Needs both the update mode and the patch strategy. An install or repair ignores the strategy
  // and skips the dashboard request here.
  patch_mode_ = plan_.mode == InstallMode::Update && settings_.patch_strategy;
  if (patch_mode_) {
    DashboardFetchOptions limits{.head_timeout = options_.head_timeout, .cancel = job_.control.cancel_token};
    // A dashboard failure ends the run here, unlike in choose_download_source, which falls back to
    // the mirror.
    QHV_CO_TRY_ASSIGN(DashboardConfig dashboard,
                      co_await fetch_dashboard_config(*client_, settings_.dashboard_url, std::move(limits)));
    // The trimming serves this test alone: a version of blanks is refused, while one with blanks
    // around it is stored as received.
    if (trim_white_space(dashboard.game_version).empty()) {
      co_return fail(require_game_version());
    }
    dashboard_version_ = std::move(dashboard.game_version);
  }

  // A folder error held in the plan surfaces here, inside the job, so it reaches the page as the
  // job's failure.
  if (!plan_.game_dir) co_return fail(plan_.game_dir.error());
  game_dir_ = *plan_.game_dir;

  // The task owns a copy of the path. An existing folder is no error, because create_directories
  // then leaves ec clear.
  auto create = [dir = game_dir_]() -> Status {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) return fail(LauncherError::io(ec));
    return {};
  };
  QHV_CO_TRY(co_await async::run_blocking(job_.blocking, std::move(create), folder_task_failed));
  log(LogLevel::Info, msg::kInstallDir, path_to_slash_string(game_dir_));
  co_return Status{};
}

asio::awaitable<Status> PipelineRun::fetch_channel_manifest() {
  send_phase(PhaseKind::FetchingManifest);
  log_text(LogLevel::Info, msg::kFetchingManifest);

  const CancellationToken& token = job_.control.cancel_token;
  if (token.is_cancelled()) co_return fail(LauncherError::cancelled());
  ManifestFetchOptions fetch_options;
  fetch_options.cancel = token;
  fetch_options.blocking = job_.blocking;
  auto manifest = co_await fetch_manifest(*client_, mirror_, dashboard_version_, fetch_options);
  // A cancel wins over an answer that arrived at the same time.
  if (token.is_cancelled()) co_return fail(LauncherError::cancelled());
  if (!manifest) co_return fail(std::move(manifest).error());
  manifest_ = std::move(*manifest);

  // An empty manifest version leaves remote_version_ unset. decide_update then skips both the
  // version comparison and the patch, and the summary shows kUnknownVersion.
  if (!manifest_.game_version.empty()) remote_version_ = manifest_.game_version;
  if (patch_mode_ && remote_version_) {
    // prepare has set dashboard_version_ whenever patch_mode_ is true. If community_version gives
    // no value, expected falls back to the manifest's version and the check passes.
    std::string expected = community_version(*dashboard_version_, manifest_.game_version)
                               .value_or(manifest_.game_version);
    if (expected != manifest_.game_version) {
      co_return fail(LauncherError::manifest(fmt::format(msg::kVersionMismatch, shown_server_text(expected), shown_server_text(manifest_.game_version))));
    }
  }
  log(LogLevel::Info, msg::kManifestSummary, manifest_.files.size(),
      remote_version_ ? shown_server_text(*remote_version_) : std::string(msg::kUnknownVersion));
  co_return Status{};
}

asio::awaitable<Result<bool>> PipelineRun::decide_update() {
  // Starts from the recorded version, which build.txt may replace below. It stays empty for a
  // channel without a record.
  std::string local;
  if (auto it = plan_.settings.channels.find(plan_.channel); it != plan_.settings.channels.end()) {
    local = it->second.version;
  }
  if (remote_version_) {
    // build.txt in the folder, when usable, names the installed version.
    std::filesystem::path dir = game_dir_;
    std::string reference = *remote_version_;
    if (auto from_build = co_await read_local_version(job_.blocking, std::move(dir), std::move(reference))) {
      local = std::move(*from_build);
    }
  }
  if (!remote_version_ || local.empty()) co_return false;
  // Exact text comparison: "1.0" and "1.0.0" count as different. A match ends the run without
  // checking files or writing the record.
  if (local == *remote_version_) {
    log_text(LogLevel::Info, msg::kUpToDate);
    co_return true;
  }
  if (!patch_mode_) co_return false;

  log(LogLevel::Info, msg::kTryPatch, shown_server_text(local), shown_server_text(*remote_version_));
  // The values fill PatchRequest by position, so their order must follow its members. manifest_ is
  // copied rather than moved because the scan needs it if the patch does not apply.
  PatchRequest request{job_.events,    job_.id,   plan_.channel, local,         *remote_version_,
                       manifest_,      job_.control.cancel_token, plan_.settings, game_dir_,
                       *client_,       job_.blocking, options_.head_timeout, options_.tick_period,
                       job_.clock};
  Result<PatchOutcome> outcome = co_await options_.apply_patch(std::move(request));
  if (outcome && outcome->kind == PatchOutcome::Kind::Applied) {
    // Named first: g++ 12 destroys class-type argument temporaries of a co_await operand twice.
    std::optional<std::string> applied = outcome->version;
    co_await record(std::move(applied), false);
    log_text(LogLevel::Info, msg::kPatchApplied);
    co_return true;
  }
  if (outcome) {
    log_text(LogLevel::Warn, msg::kNoPatchPath);
    co_return false;
  }
  if (outcome.error().kind() == ErrorKind::Cancelled) {
    // Keeps run() from adding its own cancel line.
    quiet_cancel_ = true;
    co_return fail(outcome.error());
  }
  // Any other patch failure is just a warning: false sends the run on to scan, which checks the
  // files themselves.
  log(LogLevel::Warn, msg::kPatchFailed, outcome.error().display());
  co_return false;
}

}  // namespace qhv::install
