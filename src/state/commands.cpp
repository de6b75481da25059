/*
 * Thin command bodies that pass settings work to the store and change_settings_with_client, and
 * job control to the registry.
 */
#include "state/commands.h"

#include "state/settings_change.h"

namespace qhv {

LauncherSettings load_settings(const AppState& state) { return state.settings->page_snapshot(); }

asio::awaitable<Status> save_settings(AppState state, async::BlockingExecutor pool,
                                      LauncherSettings settings) {
  // Copied before `settings` is moved into the lambda, which would leave nothing reliable to read.
  ProxyMode mode = settings.proxy_mode;
  std::function<void(SettingsStore&)> replace = [settings = std::move(settings)](SettingsStore& store) mutable {
    // Moves the captured settings out, so the function is good for one run only.
    store.replace_from_page(std::move(settings));
  };
  co_return co_await change_settings_with_client(std::move(state), pool, std::move(mode),
                                                 ClientRebuild::WhenModeChanges, std::move(replace));
}

bool pause_install(const AppState& state, std::string_view job_id, bool paused) {
  return set_job_paused(*state.jobs, job_id, paused);
}

bool cancel_install(const AppState& state, std::string_view job_id) {
  return cancel_job(*state.jobs, job_id);
}

}  // namespace qhv
