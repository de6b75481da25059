/*
 * Changes the proxy mode by giving change_settings_with_client the mode and a callback that stores
 * it, then announces the change.
 */
#include "net/proxy_switch.h"

#include <functional>

#include "net/messages.h"
#include "state/settings_change.h"

namespace qhv::net {

asio::awaitable<Status> set_proxy_mode(AppState state, async::BlockingExecutor pool,
                                       std::shared_ptr<EventSink> events, ProxyMode mode) {
  // The callback holds its own copy of mode, because the parameter itself is moved from below.
  std::function<void(SettingsStore&)> store_mode = [mode](SettingsStore& store) {
    store.update([&](LauncherSettings& s) { s.proxy_mode = mode; });
  };
  auto change = change_settings_with_client(std::move(state), pool, std::move(mode), ClientRebuild::Always,
                                            std::move(store_mode));
  auto changed = co_await std::move(change);
  if (!changed) co_return changed;
  events->emit(messages::kProxyChangedEvent, nullptr);
  co_return Status{};
}

}  // namespace qhv::net
