// The bodies of the settings commands.
#pragma once

#include <memory>

#include <asio/awaitable.hpp>

#include "core/error.h"
#include "http/http_state.h"
#include "settings/settings.h"
#include "settings/settings_store.h"
#include "state/app_state.h"
#include "async/async_rwlock.h"
#include "async/runtime.h"

namespace qhv::commands {

using SharedSettings = std::shared_ptr<SettingsStore>;

// A copy of the in-memory settings, as the page's read; never reads the file, never fails.
LauncherSettings load_settings(SettingsStore& settings);

// Replaces the in-memory settings by `settings` (keeping install records the page has not
// seen yet) and writes the file on `pool`. When the proxy mode changes, the HTTP client is
// rebuilt first; if that fails, nothing changes at all. If only the file write fails, the
// new settings (and client) stay in effect in memory.
asio::awaitable<Status> save_settings(AppState state, async::BlockingExecutor pool,
                                      LauncherSettings settings);

}  // namespace qhv::commands
