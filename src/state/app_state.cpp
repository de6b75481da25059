/*
 * Assembles the application state and forwards client reads and settings writes to its parts.
 */
#include "state/app_state.h"

namespace qhv {

AppState new_app_state(LauncherSettings settings, HttpClientState http,
                       std::filesystem::path config_dir) {
  return new_app_state(std::make_shared<SettingsStore>(std::move(settings), std::move(config_dir)),
                       std::move(http));
}

// Both overloads end here. The proxy semaphore, self-update run and sync lane come from AppState's
// member initialisers; copies of the returned state share all these parts through their pointers.
AppState new_app_state(std::shared_ptr<SettingsStore> settings, HttpClientState http) {
  AppState state;
  state.settings = std::move(settings);
  state.http = std::make_shared<async::AsyncGuarded<HttpClientState>>(std::move(http));
  state.jobs = std::make_shared<JobRegistry>();
  return state;
}

asio::awaitable<http::HttpClient> current_http_client(const AppState& state) {
  return current_http_client(state.http);
}

asio::awaitable<Status> persist_settings(const AppState& state, async::BlockingExecutor pool) {
  auto settings = state.settings;  // keeps the store alive across the write
  co_return co_await settings->persist(pool);
}

}  // namespace qhv
