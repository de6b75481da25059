// The EA app: whether it runs with a signed-in user, finding and starting it, and the wait
// before a game start. Every call looks at the system afresh; nothing is kept.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>

#include "core/error.h"
#include "platform/Platform.h"
#include "async/clock.h"

namespace qhv::launch {

// A process named "EADesktop.exe" (any ASCII case) runs. An unreadable list counts as no.
bool is_ea_app_running(const platform::Processes& processes);

// A non-empty file user_*.ini (exact case) sits directly in
// %LOCALAPPDATA%\Electronic Arts\EA Desktop; links and folders do not count.
bool ea_app_has_signed_in_user(const platform::Environment& environment);

// Starts the EA app at `path`, detached and without a window; nobody waits for it.
Status spawn_ea_app(platform::Spawner& spawner, const std::filesystem::path& path);

// A registry value's text made into the EA app's path: blanks, then quotes trimmed at both
// ends, and "EADesktop.exe" appended unless it is already the last component. None when the
// result is not absolute on this host.
std::optional<std::string> ea_app_path_from_registry_text(std::string_view text);

// Starts the EA app unless it runs: the registry's paths, the fixed install paths, then the
// system's handler of "eadesktop://" through cmd.
Status find_and_open_ea_app(const platform::Platform& platform);

// Waits up to 5 s for the EA app's process and then up to 15 s for its signed-in user,
// checking every 500 ms on `clock`.
asio::awaitable<Status> ensure_ea_app_ready(const platform::Platform& platform,
                                            std::shared_ptr<const async::AsyncClock> clock);

// The start-up task: find_and_open_ea_app, a failure only logged.
void open_ea_app_at_startup(const platform::Platform& platform);

}  // namespace qhv::launch
