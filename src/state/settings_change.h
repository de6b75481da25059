// The one way a settings change that may carry a new proxy mode is made (save_settings,
// set_proxy_mode): the shared HTTP client first, then the settings, then the file.
#pragma once

#include <functional>

#include <asio/awaitable.hpp>

#include "core/error.h"
#include "settings/proxy_mode.h"
#include "settings/settings_store.h"
#include "state/app_state.h"
#include "async/runtime.h"

namespace qhv {

enum class ClientRebuild {
  WhenModeChanges,  // only when `mode` differs from the proxy mode in the settings
  Always,
};

// Rebuilds the shared client for `mode` (under the writer side of its lock, held for the
// rebuild only), then applies `change` to the settings, then persists them on `pool`. One
// such change runs at a time (the state's proxy-change lock is held from the comparison of
// modes through the persist), so two switches never leave the client on one mode and the
// settings or settings.json on the other. If
// the client cannot be rebuilt, that error is answered and nothing changes: not the
// client, not the settings, not the file. If only the persist fails, its error is answered
// while the new settings and client stay in effect.
asio::awaitable<Status> change_settings_with_client(AppState state, async::BlockingExecutor pool,
                                                    ProxyMode mode, ClientRebuild rebuild,
                                                    std::function<void(SettingsStore&)> change);

}  // namespace qhv
