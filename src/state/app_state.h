// The one application-wide state, built by the setup hook and handed to every command
// that asks for it. Its four parts are shared and locked each on its own.
#pragma once

#include <filesystem>
#include <memory>

#include "core/error.h"
#include "http/http_state.h"
#include "settings/settings.h"
#include "state/async_rwlock.h"
#include "state/guarded.h"
#include "state/job_control.h"

namespace qhv {

class AppState {
 public:
  // Held only to copy or replace a value.
  std::shared_ptr<Guarded<LauncherSettings>> settings;
  // Readers copy the client; a proxy change rebuilds it under the writer side.
  std::shared_ptr<async::AsyncGuarded<HttpClientState>> http;
  std::shared_ptr<JobRegistry> jobs;
  std::shared_ptr<Guarded<std::filesystem::path>> config_dir;
};

// Empty job registry and empty configuration folder; the setup hook stores the folder.
AppState new_app_state(LauncherSettings settings, HttpClientState http);

// A copy of the shared client, taken under the reader side of its lock.
asio::awaitable<http::HttpClient> current_http_client(const AppState& state);

// Writes a copy of the in-memory settings to settings.json in the configuration folder,
// on the calling thread. Callers change the settings first and release the lock.
Status persist_settings(const AppState& state);

}  // namespace qhv
