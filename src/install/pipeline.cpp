// The run's frame, its preparation and the update decision.
#include "install/pipeline.h"

#include "core/paths.h"
#include "install/dashboard.h"
#include "install/pipeline_messages.h"
#include "install/pipeline_run.h"
#include "install/server_text.h"
#include "install/versions.h"
#include "settings/game_dir.h"

namespace qhv::install {

namespace {

LauncherError settings_error(std::string_view text) { return LauncherError::settings(std::string(text)); }
LauncherError require_game_version() { return LauncherError::manifest(std::string(msg::kEmptyCommunityVersion)); }

}  // namespace

// The claim is taken by reference because prepare() may replace it; the caller must keep it alive
// until the run ends and releases it afterwards.
asio::awaitable<Status> run_install_pipeline(InstallHost host, AppState state, std::string job_id,
                                             std::string channel, InstallMode mode, JobControl control,
                                             PipelineOptions options, FolderClaim& claim) {
  PipelineRun run(std::move(host), std::move(state), std::move(job_id), std::move(channel), mode,
                  std::move(control), std::move(options), claim);
  co_return co_await run.run();
}

PipelineRun::PipelineRun(InstallHost host, AppState state, std::string job_id, std::string channel,
                         InstallMode mode, JobControl control, PipelineOptions options, FolderClaim& claim)
    : host_(std::move(host)),
      state_(std::move(state)),
      job_id_(std::move(job_id)),
      channel_(std::move(channel)),
      mode_(mode),
      control_(std::move(control)),
      options_(std::move(options)),
      claim_(claim) {}

asio::awaitable<Status> PipelineRun::run() {
  Result<Ending> end = Ending::Complete;
  // Our code reports failures as values; should anything throw all the same, the run still
  // ends with its one final event.
  try {
    end = co_await body();
  } catch (const std::exception& e) {
    end = fail(LauncherError::other(e.what()));
  } catch (...) {
    end = fail(LauncherError::other("install task ended abnormally"));
  }
  finish(end);
  // The event has gone out by now; the error is returned as well for a caller that wants the
  // result.
  if (!end) co_return fail(end.error());
  co_return Status{};
}

// The one place where a run's final event is sent, so that there is exactly one.
void PipelineRun::finish(const Result<Ending>& end) {
  if (end) {
    // CompletedByPatch sends nothing here, because the patch step has already sent "complete"
    // itself.
    if (*end == Ending::Complete) send_phase(PhaseKind::Complete);
    return;
  }
  if (end.error().kind() == ErrorKind::Cancelled) {
    // quiet_cancel_ holds back only the log line; the Cancelled phase is sent either way.
    if (!quiet_cancel_) log_text(LogLevel::Warn, msg::kUserCancelled);
    send_phase(PhaseKind::Cancelled);
    return;
  }
  emit_job_progress(*host_.events, job_id_, JobPhase::failed(end.error().display()));
}

// Runs the stages in order; the first error leaves through the QHV_CO_TRY macros and reaches
// finish() as the run's end. Only an update can end early through decide_update(), and the other
// modes go straight to the scan.
asio::awaitable<Result<PipelineRun::Ending>> PipelineRun::body() {
  QHV_CO_TRY(co_await prepare());
  QHV_CO_TRY(co_await fetch_channel_manifest());
  if (mode_ == InstallMode::Update) {
    QHV_CO_TRY_ASSIGN(std::optional<Ending> decided, co_await decide_update());
    if (decided) co_return *decided;
  }

  QHV_CO_TRY_ASSIGN(DownloadPlan plan, co_await scan());
  // An empty plan skips the download and verify stages, but the channel is still recorded.
  if (plan.empty()) {
    log_text(LogLevel::Info, msg::kNothingToDownload);
    co_await record_channel(false);
    co_return Ending::Complete;
  }
  const ChannelEndpoint source = co_await choose_download_source();
  QHV_CO_TRY(co_await download(plan, source));
  QHV_CO_TRY(co_await verify(plan));
  co_await record_channel(true);
  log_text(LogLevel::Info, msg::kInstallComplete);
  co_return Ending::Complete;
}

// Answers false once the job is cancelled. The token is tested again after the pause, since a
// cancel may arrive while the job is waiting.
asio::awaitable<bool> PipelineRun::checkpoint() {
  if (control_.cancel_token.is_cancelled()) co_return false;
  co_await wait_while_paused(control_.pause_gate, control_.cancel_token);
  co_return !control_.cancel_token.is_cancelled();
}

void PipelineRun::send_phase(PhaseKind kind) { emit_job_progress(*host_.events, job_id_, JobPhase::of(kind)); }

asio::awaitable<Status> PipelineRun::prepare() {
  send_phase(PhaseKind::Preparing);
  log(LogLevel::Info, msg::kStart, channel_);

  // These values are copied once, so a settings change during the run does not alter the mirror,
  // concurrency or strategy it works with.
  const LauncherSettings snapshot = state_.settings->snapshot();
  settings_.mirror_domain = snapshot.mirror_domain;
  settings_.dashboard_url = snapshot.dashboard_api_url;
  settings_.library_root = snapshot.library_root;
  // A stored 0 becomes 1, so that downloading has at least one slot; 4 stays 4.
  settings_.concurrency = snapshot.concurrent_downloads == 0 ? 1 : snapshot.concurrent_downloads;
  settings_.patch_strategy = snapshot.update_strategy == UpdateStrategy::Patch;
  settings_.hd_textures = snapshot.download_hd_textures;

  // start_install_job made the same checks, but the settings may have changed before this task
  // took its snapshot.
  if (settings_.mirror_domain.empty()) co_return fail(settings_error(msg::kNoMirrorDomain));
  if (settings_.library_root.empty()) co_return fail(settings_error(msg::kNoLibraryRoot));

  mirror_ = mirror_channel_base(settings_.mirror_domain, channel_);
  log(LogLevel::Info, msg::kEndpoint, channel_, mirror_.game_url);
  client_ = co_await current_http_client(state_);

  // Only an update with the patch strategy asks the dashboard for a version. The other runs leave
  // dashboard_version_ alone, and a dashboard failure cannot stop them.
  patch_mode_ = mode_ == InstallMode::Update && settings_.patch_strategy;
  if (patch_mode_) {
    QHV_CO_TRY_ASSIGN(DashboardConfig dashboard, co_await fetch_dashboard_config(*client_, settings_.dashboard_url));
    // A version of nothing but white space counts as missing. The trimming serves this test alone;
    // the text is stored as received.
    if (trim_white_space(dashboard.game_version).empty()) {
      co_return fail(require_game_version());
    }
    dashboard_version_ = std::move(dashboard.game_version);
  }

  // The folder test touches the disk, so it runs on a copy rather than under the lock.
  QHV_CO_TRY_ASSIGN(std::optional<std::filesystem::path> folder, channel_game_dir(state_.settings->snapshot(), channel_));
  // start_install_job starts a job without a claim when the channel names no folder, and this is
  // where that job fails.
  if (!folder) co_return fail(settings_error(msg::kNoLibraryRoot));
  game_dir_ = std::move(*folder);

  // The job claimed its folder when it started; the settings may have moved it since.
  if (!claim_.holds() || claim_.key() != FolderClaims::folder_key(game_dir_)) {
    // If the job claimed /games/a and the settings now say /games/b, the keys differ and /games/b
    // is claimed; a refusal ends the run before anything is created there. Assigning through
    // claim_ updates the caller's object, so the caller later releases the right folder.
    QHV_CO_TRY_ASSIGN(FolderClaim moved, options_.folder_claims->claim(game_dir_));
    claim_ = std::move(moved);
  }

  Status created = Status{};
  // The error_code overload reports disk errors as a value, and a folder that already exists is no
  // error. The catch covers what the pool call itself may throw.
  try {
    auto create = [dir = game_dir_]() -> Status {
      std::error_code ec;
      std::filesystem::create_directories(dir, ec);
      if (ec) return fail(LauncherError::io(ec));
      return {};
    };
    created = co_await async::run_blocking(host_.blocking, std::move(create));
  } catch (...) {
    created = fail(LauncherError::io_message(std::string(msg::kBackgroundTaskFailed)));
  }
  QHV_CO_TRY(created);
  log(LogLevel::Info, msg::kInstallDir, path_to_slash_string(game_dir_));
  co_return Status{};
}

asio::awaitable<Status> PipelineRun::fetch_channel_manifest() {
  send_phase(PhaseKind::FetchingManifest);
  log_text(LogLevel::Info, msg::kFetchingManifest);

  const CancellationToken& token = control_.cancel_token;
  // Stops before a request is made when the job is already cancelled.
  if (token.is_cancelled()) co_return fail(LauncherError::cancelled());
  ManifestFetchOptions fetch_options;
  fetch_options.cancel = token;
  auto manifest = co_await fetch_manifest(*client_, mirror_, dashboard_version_, fetch_options);
  // A cancel wins over an answer that arrived at the same time.
  if (token.is_cancelled()) co_return fail(LauncherError::cancelled());
  if (!manifest) co_return fail(std::move(manifest).error());
  manifest_ = std::move(*manifest);

  // A manifest without a version leaves remote_version_ unset, which makes decide_update() choose
  // the full check.
  if (!manifest_.game_version.empty()) remote_version_ = manifest_.game_version;
  if (patch_mode_ && remote_version_) {
    // Without a value from community_version the manifest is compared with itself and passes. If
    // it gives "1.2.0" while the manifest says "1.1.0", the run fails here, before any patch is
    // tried.
    std::string expected = community_version(*dashboard_version_, manifest_.game_version)
                               .value_or(manifest_.game_version);
    if (expected != manifest_.game_version) {
      co_return fail(LauncherError::manifest(fmt::format(msg::kVersionMismatch, expected, manifest_.game_version)));
    }
  }
  log(LogLevel::Info, msg::kManifestSummary, manifest_.files.size(),
      remote_version_ ? std::string_view(*remote_version_) : msg::kUnknownVersion);
  co_return Status{};
}

// Has three kinds of answer: an Ending finishes the run, an empty optional sends it on to the full
// check, and an error ends it as failed or cancelled.
asio::awaitable<Result<std::optional<PipelineRun::Ending>>> PipelineRun::decide_update() {
  using Out = Result<std::optional<Ending>>;
  // The version is copied out inside the read; a channel that was never recorded gives an empty
  // string.
  std::string local = state_.settings->read([&](const LauncherSettings& s) {
    auto it = s.channels.find(channel_);
    return it == s.channels.end() ? std::string() : it->second.version;
  });
  if (remote_version_) {
    // build.txt in the folder, when usable, names the installed version.
    std::filesystem::path dir = game_dir_;
    std::string reference = *remote_version_;
    if (auto from_build = co_await read_local_version(host_.blocking, std::move(dir), std::move(reference))) {
      local = std::move(*from_build);
    }
  }
  // With either version unknown there is nothing to compare, so the files themselves decide.
  if (!remote_version_ || local.empty()) co_return Out(std::nullopt);
  // The comparison is exact text: "1.2.0" equals "1.2.0" and ends the run without a scan, while
  // "1.2" would count as another version.
  if (local == *remote_version_) {
    log_text(LogLevel::Info, msg::kUpToDate);
    co_return Out(Ending::Complete);
  }
  if (!patch_mode_) co_return Out(std::nullopt);

  log(LogLevel::Info, msg::kTryPatch, local, *remote_version_);
  // The values are matched to the members of PatchRequest by position, so both must keep the same
  // order; swapping the two versions would still compile.
  PatchRequest request{host_.events, state_,   job_id_, channel_, local, *remote_version_,
                       manifest_,    control_.cancel_token};
  Result<PatchOutcome> outcome = co_await options_.apply_patch(std::move(request));
  if (outcome && *outcome == PatchOutcome::Applied) {
    log_text(LogLevel::Info, msg::kPatchApplied);
    co_return Out(Ending::CompletedByPatch);
  }
  if (outcome) {
    log_text(LogLevel::Warn, msg::kNoPatchPath);
    co_return Out(std::nullopt);
  }
  // A cancel is the only patch error that ends the run. The flag is set before returning so that
  // finish() leaves out its own log line.
  if (outcome.error().kind() == ErrorKind::Cancelled) {
    quiet_cancel_ = true;
    co_return Out(std::unexpected(outcome.error()));
  }
  // Any other patch failure is logged as a warning and the update falls back to the full check.
  log(LogLevel::Warn, msg::kPatchFailed, outcome.error().display());
  co_return Out(std::nullopt);
}

}  // namespace qhv::install
