#include "install/install_jobs.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include "core/unicode.h"
#include "install/job_id.h"
#include "install/pipeline_messages.h"
#include "settings/game_dir.h"

namespace qhv::install {

namespace {

// Leaves the registry however the task ends.
class RegistryEntry {
 public:
  RegistryEntry(std::shared_ptr<JobRegistry> jobs, std::string id) : jobs_(std::move(jobs)), id_(std::move(id)) {}
  ~RegistryEntry() { unregister_job(*jobs_, id_); }
  RegistryEntry(const RegistryEntry&) = delete;
  RegistryEntry& operator=(const RegistryEntry&) = delete;

 private:
  std::shared_ptr<JobRegistry> jobs_;
  std::string id_;
};

}  // namespace

Result<std::string> start_install_job(const InstallHost& host, const AppState& state, std::string channel,
                                      InstallMode mode, PipelineOptions options) {
  using Folder = Result<std::optional<std::filesystem::path>>;
  const LauncherSettings s = state.settings->snapshot();
  if (s.library_root.empty()) return fail(LauncherError::settings(std::string(msg::kNoLibraryRoot)));
  if (!is_ascii(s.library_root)) return fail(LauncherError::invalid_path(std::string(msg::kLibraryRootNotAscii)));
  if (s.mirror_domain.empty()) return fail(LauncherError::settings(std::string(msg::kNoMirrorDomain)));
  const Folder folder = channel_game_dir(s, channel);

  // A channel that names no folder is left to the run, which reports it as its failure.
  FolderClaim claim;
  if (folder && *folder) {
    QHV_TRY_ASSIGN(claim, options.folder_claims->claim(**folder));
  }

  std::string job_id = new_job_id();
  JobControl control{CancellationToken(), std::make_shared<PauseGate>()};
  register_job(*state.jobs, job_id, control.cancel_token, control.pause_gate);
  asio::co_spawn(host.runtime,
                 run_install_job(host, state, job_id, std::move(channel), mode, control, std::move(options),
                                 std::move(claim)),
                 asio::detached);
  return job_id;
}

asio::awaitable<void> run_install_job(InstallHost host, AppState state, std::string job_id, std::string channel,
                                      InstallMode mode, JobControl control, PipelineOptions options,
                                      FolderClaim claim) {
  RegistryEntry entry(state.jobs, job_id);
  // The run reports its own end (exactly one final event); its result goes no further.
  (void)co_await run_install_pipeline(std::move(host), std::move(state), job_id, std::move(channel), mode,
                                      std::move(control), std::move(options), claim);
  // The folder is free before the entry leaves the registry.
  claim.release();
}

}  // namespace qhv::install
