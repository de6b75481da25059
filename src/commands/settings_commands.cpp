/*
 * Hands out a snapshot of the settings and replaces them in one checked change, which is passed as
 * a callback to the shared routine that also deals with the HTTP client.
 */
#include "commands/settings_commands.h"

#include <functional>

#include "settings/settings_file.h"
#include "state/settings_change.h"

namespace qhv::commands {

LauncherSettings load_settings(SettingsStore& settings) {
  return settings.page_snapshot();
}

asio::awaitable<Status> save_settings(AppState state, async::BlockingExecutor pool,
                                      LauncherSettings settings) {
  // Refused before anything changes: settings the next start could not load would be lost.
  if (auto loadable = check_settings_loadable(settings); !loadable) co_return loadable;
  // Copied out before the next statement moves settings into the lambda; read afterwards it would
  // come from a moved-from object.
  ProxyMode mode = settings.proxy_mode;
  // Mutable because it moves its captured settings into the store, so it can do its work only
  // once.
  std::function<void(SettingsStore&)> replace = [settings = std::move(settings)](SettingsStore& store) mutable {
    store.replace_from_page(std::move(settings));
  };
  co_return co_await change_settings_with_client(std::move(state), pool, std::move(mode),
                                                 ClientRebuild::WhenModeChanges, std::move(replace));
}

}  // namespace qhv::commands
