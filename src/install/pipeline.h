// One install, update or repair run: from the channel's manifest to a verified, recorded
// installation, reported through progress events and job log lines.
//
// Phases in order: preparing, fetching_manifest, then (unless an update finds the installed
// version current or a patch applies) scanning, downloading, verifying and complete. Every
// run ends with exactly one final event: complete, failed (the error's display text as
// reason) or cancelled.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include "core/error.h"
#include "core/events.h"
#include "install/folder_claims.h"
#include "install/patch_seam.h"
#include "state/app_state.h"
#include "state/clock.h"
#include "state/job_control.h"
#include "state/runtime.h"

namespace qhv::install {

enum class InstallMode : std::uint8_t { OnlineInstall = 0, Update = 1, Repair = 2 };

// What a job reaches of the application besides its state.
struct InstallHost {
  std::shared_ptr<EventSink> events;
  asio::any_io_executor runtime;     // where the job and its tasks run
  async::BlockingExecutor blocking;  // where files are hashed, joined and synced
};

// The waits and the patch step of a run; the defaults are the product's, tests shorten them.
struct PipelineOptions {
  std::chrono::milliseconds retry_delay{3000};
  std::chrono::milliseconds head_timeout{15000};
  std::chrono::milliseconds tick_period{200};
  std::shared_ptr<const async::AsyncClock> clock = async::steady_async_clock();
  PatchStep apply_patch = install::apply_patch;
  std::shared_ptr<FolderClaims> folder_claims = process_folder_claims();
};

// The run. `claim` is the job's hold on its game folder (taken when the job started); when
// the folder the run computes differs from it (the settings changed in between), the run
// claims that folder instead or ends with the folder-busy error.
asio::awaitable<Status> run_install_pipeline(InstallHost host, AppState state, std::string job_id,
                                             std::string channel, InstallMode mode, JobControl control,
                                             PipelineOptions options, FolderClaim& claim);

}  // namespace qhv::install
