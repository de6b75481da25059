/*
 * Takes its turn on the proxy-change lock, then updates the client, the settings and the file in
 * that order, leaving at the first step that fails.
 */
#include "state/settings_change.h"

namespace qhv {

asio::awaitable<Status> change_settings_with_client(AppState state, async::BlockingExecutor pool,
                                                    ProxyMode mode, ClientRebuild rebuild,
                                                    std::function<void(SettingsStore&)> change) {
  auto serial = state.proxy_change;  // kept alive across the wait
  auto turn = co_await serial->acquire();
  const bool rebuild_client =
      rebuild == ClientRebuild::Always ||
      !(state.settings->read([](const LauncherSettings& s) { return s.proxy_mode; }) == mode);
  if (rebuild_client) {
    // The writer lock ends with this block, so neither `change` nor the disk write holds up users
    // of the client.
    auto http = co_await state.http->write();
    auto applied = apply_proxy_mode(*http, mode);
    if (!applied) co_return applied;
  }
  change(*state.settings);
  co_return co_await state.settings->persist(pool);
}

}  // namespace qhv
