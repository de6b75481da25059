#include "state/app_state.h"

#include "settings/settings_file.h"

namespace qhv {

AppState new_app_state(LauncherSettings settings, HttpClientState http) {
  AppState state;
  state.settings = std::make_shared<Guarded<LauncherSettings>>(std::move(settings));
  state.http = std::make_shared<async::AsyncGuarded<HttpClientState>>(std::move(http));
  state.jobs = std::make_shared<JobRegistry>();
  state.config_dir = std::make_shared<Guarded<std::filesystem::path>>();
  return state;
}

asio::awaitable<http::HttpClient> current_http_client(const AppState& state) {
  auto http = state.http;  // keeps the part alive across the wait
  auto view = co_await http->read();
  co_return view->client;
}

Status persist_settings(const AppState& state) {
  auto folder = state.config_dir->copy();
  auto settings = state.settings->copy();
  return save_settings_file(folder, settings);
}

}  // namespace qhv
