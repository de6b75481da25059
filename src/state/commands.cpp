#include "state/commands.h"

namespace qhv {

LauncherSettings load_settings(const AppState& state) { return state.settings->copy(); }

asio::awaitable<Status> save_settings(AppState state, LauncherSettings settings) {
  auto current_mode = state.settings->read([](const LauncherSettings& s) { return s.proxy_mode; });
  if (!(current_mode == settings.proxy_mode)) {
    auto http = co_await state.http->write();
    auto applied = apply_proxy_mode(*http, settings.proxy_mode);
    if (!applied) co_return applied;
  }
  state.settings->replace(std::move(settings));
  co_return persist_settings(state);
}

bool pause_install(const AppState& state, std::string_view job_id, bool paused) {
  return set_job_paused(*state.jobs, job_id, paused);
}

bool cancel_install(const AppState& state, std::string_view job_id) {
  return cancel_job(*state.jobs, job_id);
}

}  // namespace qhv
