// The one application-wide state, built by the setup hook and handed to every command
// that asks for it. Its parts are shared and locked each on its own.
#pragma once

#include <filesystem>
#include <memory>

#include "core/error.h"
#include "http/http_state.h"
#include "settings/settings.h"
#include "settings/settings_store.h"
#include "async/async_rwlock.h"
#include "state/job_control.h"
#include "async/runtime.h"
#include "async/semaphore.h"
#include "async/serial_lane.h"
#include "async/shared_run.h"

namespace qhv {

class AppState {
 public:
  // The settings and the configuration folder that holds settings.json.
  std::shared_ptr<SettingsStore> settings;
  // Readers copy the client; a proxy change rebuilds it under the writer side.
  SharedHttp http;
  std::shared_ptr<JobRegistry> jobs;
  // Held by a settings change that may switch the proxy, from the client's rebuild through
  // the persist, so that client, settings and file always name the same mode.
  std::shared_ptr<async::AsyncSemaphore> proxy_change = std::make_shared<async::AsyncSemaphore>(1);
  // The self-update: a second call while one runs joins it instead of downloading again.
  std::shared_ptr<async::SharedRun> self_update = std::make_shared<async::SharedRun>();
  // The configuration-sync commands, run one at a time in the order the page sent them: the
  // writer's side files and the backup store rely on no two of them overlapping. The exit
  // closes it, so no transaction is cut in half.
  std::shared_ptr<async::SerialLane> config_sync_lane = std::make_shared<async::SerialLane>();
};

// An empty job registry, and settings kept in `config_dir`.
AppState new_app_state(LauncherSettings settings, HttpClientState http,
                       std::filesystem::path config_dir);
// An empty job registry and the given settings store.
AppState new_app_state(std::shared_ptr<SettingsStore> settings, HttpClientState http);

// A copy of the shared client, taken under the reader side of its lock.
asio::awaitable<http::HttpClient> current_http_client(const AppState& state);

// Writes the in-memory settings to settings.json on the blocking pool (SettingsStore::persist).
// Callers change the settings first; no settings lock is held across it.
asio::awaitable<Status> persist_settings(const AppState& state, async::BlockingExecutor pool);

}  // namespace qhv
