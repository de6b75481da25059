// Existing installs and install paths.
#include "commands/area_rows.h"
#include "detect/adopt.h"
#include "detect/install_path.h"
#include "jobs/folder_claims.h"
#include "platform/Files.h"
#include "state/app_state.h"

namespace qhv::commands {

namespace {

// Registry and disk reads run on the blocking pool, never on the run time's workers.
detect::DetectEnv detect_env(const CommandEnv& env) {
  const platform::Platform& p = env.app->platform;
  // The lambda below holds its own shared pointer, so the registry stays alive for as long as the
  // detection code keeps the callback, whatever happens to env.
  std::shared_ptr<JobRegistry> jobs = env.state->jobs;
  // A callback rather than a value: the answer is worked out when detection asks, so a job started
  // after this point still counts.
  auto jobs_running = [jobs] {
    // Either source is enough. A null registry skips only the first half: with no registry but a
    // folder claim held in this process, the answer is still true.
    return (jobs && jobs->size() > 0) || jobs::process_folder_claims()->any_held();
  };
  return detect::DetectEnv{{p.registry, p.known_folders}, env.app->blocking, std::move(jobs_running)};
}

// Takes env by value because an asio awaitable starts running only when it is awaited, by which
// time the caller's reference may be gone; the copy lives in the coroutine frame.
asio::awaitable<Result<std::vector<detect::ExistingInstall>>> detect_existing_qhv_cmd(CommandEnv env) {
  auto run = detect::detect_existing_qhv(env.state->settings, detect_env(env));
  co_return co_await std::move(run);
}

asio::awaitable<Result<detect::AdoptResult>> auto_adopt_cmd(CommandEnv env) {
  auto run = detect::auto_adopt_existing_install(env.state->settings, detect_env(env));
  co_return co_await std::move(run);
}

}  // namespace

void add_detect_rows(Rows& t) {
  t.push_back(task("detect_existing_qhv", args(),
                   [](const CommandEnv& env) { return detect_existing_qhv_cmd(env); }));
  t.push_back(task("auto_adopt_existing_install", args(),
                   [](const CommandEnv& env) { return auto_adopt_cmd(env); }));
  // Volumes and folders are read from disk: off the UI thread.
  t.push_back(blocking("suggest_install_path", args(),
                       [](const CommandEnv& env) -> Result<std::vector<detect::InstallPathSuggestion>> {
                         const auto& volumes = env.app->platform.volumes;
                         // Without a volume source the answer is an empty list and not an error.
                         if (!volumes) return std::vector<detect::InstallPathSuggestion>{};
                         return detect::suggest_install_path(*volumes);
                       }));
  t.push_back(blocking("validate_install_path", args(required("path", json::read_string)),
                       [](const CommandEnv&, std::string path) -> Result<detect::InstallPathCheck> {
                         return detect::validate_install_path(path, platform::canonical_path);
                       }));
}

}  // namespace qhv::commands
