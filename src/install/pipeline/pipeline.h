// One install, update or repair run: from the channel's manifest to a verified, recorded
// installation, reported through progress events and job log lines. It is the body of an
// install job on the job runner, which sends the job's one final event.
//
// Phases in order: preparing, fetching_manifest, then (unless an update finds the installed
// version current or a patch applies) scanning, downloading, verifying and complete.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

#include <asio/awaitable.hpp>

#include "core/error.h"
#include "install/pipeline/patch_seam.h"
#include "jobs/job_context.h"
#include "settings/settings.h"
#include "state/app_state.h"

namespace qhv::install {

enum class InstallMode : std::uint8_t { OnlineInstall = 0, Update = 1, Repair = 2 };

// Everything a run works with, fixed when its job starts: the run reads no settings.
struct InstallPlan {
  std::string channel;  // exactly as the command received it
  InstallMode mode = InstallMode::OnlineInstall;
  LauncherSettings settings;               // the snapshot taken at the start
  Result<std::filesystem::path> game_dir;  // the folder the job claimed, or why there is none
};

// The plan of a job from a settings snapshot, or the refusal of the start: kind settings
// "尚未配置安装根目录" / "尚未配置镜像源域名", kind invalid_path "安装根目录不能包含中文或非
// ASCII 字符". A channel that names no folder is no refusal; the run reports it.
Result<InstallPlan> make_install_plan(LauncherSettings settings, std::string channel, InstallMode mode);

// The waits and the patch step of a run; the defaults are the product's, tests shorten them.
struct PipelineOptions {
  std::chrono::milliseconds retry_delay{3000};
  std::chrono::milliseconds head_timeout{15000};
  std::chrono::milliseconds tick_period{200};
  PatchStep apply_patch = install::apply_patch;
};

// The run. `state` gives the shared HTTP client and takes the channel record; its settings
// are not read. Ends with nothing, kind cancelled, or the failure.
asio::awaitable<Status> run_install_pipeline(jobs::JobContext job, InstallPlan plan, AppState state,
                                             PipelineOptions options);

}  // namespace qhv::install
