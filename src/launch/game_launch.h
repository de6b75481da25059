// Starting the game: resolve its folder, wait for the EA app when the settings ask for it,
// start qvgame.exe with the selection's arguments, and tell the page when it ends.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "core/error.h"
#include "core/events.h"
#include "launch/selection.h"
#include "platform/Platform.h"
#include "settings/settings_store.h"
#include "async/clock.h"

namespace qhv::launch {

// The payload of "launch://exited".
struct GameExited {
  std::uint32_t pid = 0;
  std::optional<std::int32_t> code;  // none when the game ended without an exit code
  bool success = false;              // code is 0
};

// {"pid","code","success"} in that order, code null when there is none.
nlohmann::ordered_json game_exited_json(const GameExited& exited);

struct LaunchEnv {
  platform::Platform platform;
  std::shared_ptr<const SettingsStore> settings;
  std::shared_ptr<EventSink> events;
  std::shared_ptr<const async::AsyncClock> clock;  // the EA app waits
};

// launch_game_cmd: the game's process id once it runs. The watcher of its exit is started
// before the answer.
asio::awaitable<Result<std::uint32_t>> launch_game(LaunchEnv env, std::string channel,
                                                   LaunchOptionSelection selection,
                                                   std::optional<std::string> install_dir_override);

// Waits for `child` on a thread of its own (the game may run for hours; no worker of the run
// time or the blocking pool is held) and emits "launch://exited" when it ends. A wait that
// fails emits nothing.
void watch_game_exit(std::shared_ptr<EventSink> events, std::unique_ptr<platform::ChildProcess> child);

}  // namespace qhv::launch
