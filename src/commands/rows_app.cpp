// Application core: settings, job control, folders, links, version and the AppKey store.
#include <nlohmann/json.hpp>

#include "commands/app_commands.h"
#include "commands/area_rows.h"
#include "commands/secret_commands.h"
#include "commands/settings_commands.h"
#include "state/app_state.h"

namespace qhv::commands {

namespace {

// Runs `body` with the AppKey store on the blocking pool: the system's secret service and
// the file behind it may be slow, and the run time's worker must not wait for them.
template <class Body>
asio::awaitable<Result<nlohmann::json>> with_secret_store(CommandEnv env, Body body) {
  std::shared_ptr<platform::SecretStore> store = env.app->secrets;
  if (!store) co_return fail(LauncherError::other("密钥存储不可用"));
  auto run = [store, body = std::move(body)] { return body(*store); };
  // Named first: g++ 12 destroys class-type arguments inside a co_await expression twice.
  auto blocking = async::run_blocking(env.app->blocking, std::move(run));
  co_return co_await std::move(blocking);
}

// save_settings writes settings.json on the blocking pool.
asio::awaitable<Status> save_settings_cmd(CommandEnv env, LauncherSettings settings) {
  auto save = save_settings(*env.state, env.app->blocking, std::move(settings));
  co_return co_await std::move(save);
}

}  // namespace

void add_app_rows(Rows& t) {
  t.push_back(
      sync("load_settings", args(), [](const CommandEnv& env) -> Result<nlohmann::ordered_json> {
        return launcher_settings_to_json(load_settings(*env.state->settings));
      }));
  t.push_back(task("save_settings", args(required("settings", read_launcher_settings)),
                   [](const CommandEnv& env, LauncherSettings settings) {
                     return save_settings_cmd(env, std::move(settings));
                   }));
  t.push_back(sync("pause_install",
                   args(required("jobId", json::read_string), required("paused", json::read_bool)),
                   [](const CommandEnv& env, std::string job_id, bool paused) -> Result<bool> {
                     return set_job_paused(*env.state->jobs, job_id, paused);
                   }));
  t.push_back(sync("cancel_install", args(required("jobId", json::read_string)),
                   [](const CommandEnv& env, std::string job_id) -> Result<bool> {
                     return cancel_job(*env.state->jobs, job_id);
                   }));

  // The opener waits briefly for the system's handler to start: off the UI thread.
  t.push_back(blocking("open_log_folder", args(), [](const CommandEnv& env) {
    const auto& app = *env.app;
    return open_log_folder(*app.platform.known_folders, *app.platform.opener, app.identifier);
  }));
  t.push_back(blocking("open_config_folder", args(), [](const CommandEnv& env) {
    const auto& app = *env.app;
    return open_config_folder(*app.platform.known_folders, *app.platform.opener, app.identifier);
  }));
  t.push_back(blocking("open_external_url", args(required("url", json::read_string)),
                       [](const CommandEnv& env, std::string url) {
                         return open_external_url(*env.app->platform.opener, url);
                       }));
  t.push_back(sync("get_launcher_version", args(), [](const CommandEnv&) -> Result<LauncherVersion> {
    return get_launcher_version();
  }));

  // The page's AppKey store.
  t.push_back(task("get_app_key", args(), [](const CommandEnv& env) {
    return with_secret_store(env,
                             [](platform::SecretStore& store) { return get_app_key(store); });
  }));
  t.push_back(task("set_app_key", args(required("key", json::read_string)),
                   [](const CommandEnv& env, std::string key) {
                     return with_secret_store(env,
                                              [key = std::move(key)](platform::SecretStore& store) {
                                                return set_app_key(store, key);
                                              });
                   }));
  t.push_back(task("delete_app_key", args(), [](const CommandEnv& env) {
    return with_secret_store(env,
                             [](platform::SecretStore& store) { return delete_app_key(store); });
  }));
}

}  // namespace qhv::commands
