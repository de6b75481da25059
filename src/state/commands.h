// The bodies of the settings and job-control commands; the command table reads their
// arguments and writes their answers.
#pragma once

#include <string_view>

#include <asio/awaitable.hpp>

#include "core/error.h"
#include "settings/settings.h"
#include "state/app_state.h"
#include "state/runtime.h"

namespace qhv {

// A copy of the in-memory settings, as the page's read; never reads the file, never fails.
LauncherSettings load_settings(const AppState& state);

// Replaces the in-memory settings by `settings` (keeping install records the page has not
// seen yet) and writes the file on `pool`. When the proxy mode changes, the HTTP client is
// rebuilt first; if that fails, nothing changes at all. If only the file write fails, the
// new settings (and client) stay in effect in memory.
asio::awaitable<Status> save_settings(AppState state, async::BlockingExecutor pool,
                                      LauncherSettings settings);

bool pause_install(const AppState& state, std::string_view job_id, bool paused);
bool cancel_install(const AppState& state, std::string_view job_id);

}  // namespace qhv
