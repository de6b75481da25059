/*
 * Turns a launch request into a running game process. launch_game settles the folder first, then
 * waits for the EA app if the settings say so, and only then builds the arguments and looks for
 * the executable, so a bad folder fails before any waiting. Once the game runs, its child handle
 * passes to a detached thread that reports the exit through the event sink, while the caller gets
 * the process id. Each failing step ends the launch with its own error.
 */
#include "launch/game_launch.h"

#include <filesystem>
#include <system_error>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "core/paths.h"
#include "core/unicode.h"
#include "launch/ea_app.h"
#include "launch/launch_args.h"
#include "launch/messages.h"
#include "settings/game_dir.h"

namespace qhv::launch {

namespace {

namespace fs = std::filesystem;

// Carries both settings out of one locked read, so the folder and the EA app choice come from the
// same state of the settings.
struct Resolved {
  std::optional<fs::path> install_dir;
  bool via_ea_app = true;
};

// Step 1: the folder and the EA app setting, read under the settings lock and nothing else.
Result<fs::path> resolve_install_dir(const SettingsStore& store, const std::string& channel,
                                     const std::optional<std::string>& override_text, bool& via_ea_app) {
  auto resolved = store.read([&](const LauncherSettings& s) -> Result<Resolved> {
    Resolved r;
    r.via_ea_app = s.launch_via_ea_app;
    // A usable override replaces the channel's folder entirely: channel_game_dir is not called, so
    // its errors cannot stop such a launch.
    if (override_text && !trim_white_space(*override_text).empty()) {
      r.install_dir = path_from_utf8(*override_text);
    } else {
      QHV_TRY_ASSIGN(r.install_dir, channel_game_dir(s, channel));
    }
    return r;
  });
  if (!resolved) return fail(std::move(resolved).error());
  // Written only once the settings were read; on an earlier error the caller's value stays as it
  // was.
  via_ea_app = resolved->via_ea_app;
  // A relative override would start whatever qvgame.exe lies where the launcher runs; an
  // empty or blank one names no folder and counts as none.
  if (override_text && !trim_white_space(*override_text).empty() && !is_absolute_on_host(*override_text)) {
    return fail(LauncherError::invalid_path(path_to_slash_string(std::string_view(*override_text))));
  }
  if (!resolved->install_dir) return fail(LauncherError::settings(std::string(messages::kNoInstallLocation)));
  return std::move(*resolved->install_dir);
}

}  // namespace

nlohmann::ordered_json game_exited_json(const GameExited& exited) {
  nlohmann::ordered_json out;
  out["pid"] = exited.pid;
  out["code"] = exited.code ? nlohmann::ordered_json(*exited.code) : nlohmann::ordered_json(nullptr);
  out["success"] = exited.success;
  return out;
}

void watch_game_exit(std::shared_ptr<EventSink> events, std::unique_ptr<platform::ChildProcess> child) {
  // The thread is detached, so it must own what it uses: the lambda holds the child and a share of
  // the sink, and both outlive the caller's scope.
  std::thread([events = std::move(events), child = std::move(child)] {
    const std::uint32_t pid = child->pid();
    auto ended = child->wait();
    if (!ended) return;
    // Without an exit code `success` is false, the same as for a code other than 0.
    GameExited exited{pid, *ended, *ended && **ended == 0};
    events->emit(messages::kGameExitedEvent, game_exited_json(exited));
  }).detach();
}

// The parameters are taken by value because the coroutine may suspend for seconds in the EA app
// wait; references to the caller's objects could dangle by then.
asio::awaitable<Result<std::uint32_t>> launch_game(LaunchEnv env, std::string channel,
                                                   LaunchOptionSelection selection,
                                                   std::optional<std::string> install_dir_override) {
  bool via_ea_app = true;
  auto install_dir = resolve_install_dir(*env.settings, channel, install_dir_override, via_ea_app);
  if (!install_dir) co_return fail(std::move(install_dir).error());

  if (via_ea_app) {
    auto ready = co_await ensure_ea_app_ready(env.platform, env.clock);
    if (!ready) co_return fail(std::move(ready).error());
  }

  std::vector<std::string> args = compose_launch_args(selection);

  const fs::path exe = *install_dir / messages::kGameExeName;
  std::error_code ec;
  const fs::file_status found = fs::status(exe, ec);
  // A lookup that fails for another reason, such as denied access, is reported as a missing
  // executable too.
  if (ec || !fs::exists(found)) {
    co_return fail(LauncherError::not_found(
        fmt::format(messages::kGameExeMissing, path_to_slash_string(*install_dir))));
  }

  platform::SpawnRequest request;
  request.program = exe;
  request.args = std::move(args);
  request.working_dir = *install_dir;
  request.hide_console = true;
  auto child = env.platform.spawner->spawn(request);
  if (!child) {
    co_return fail(
        LauncherError::other(fmt::format(messages::kGameStartFailed, child.error().text())));
  }
  // The id has to be read before the handle is moved into the watcher.
  const std::uint32_t pid = (*child)->pid();
  watch_game_exit(env.events, std::move(*child));
  co_return pid;
}

}  // namespace qhv::launch
