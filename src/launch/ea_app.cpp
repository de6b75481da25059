/*
 * Detects, starts and waits for the EA app. Two probes, one for the process and one for a
 * signed-in user's file, answer yes or no and turn lookup errors into no. The start path tries
 * registry values, then fixed paths, then the URL scheme, and settles on the first candidate that
 * exists. The wait path starts nothing: it polls the two probes in turn, process first, so
 * something else has to open the app before the wait runs out.
 */
#include "launch/ea_app.h"

#include <array>
#include <chrono>
#include <system_error>

#include <fmt/format.h>

#include "core/log.h"
#include "core/paths.h"
#include "core/unicode.h"
#include "launch/messages.h"

namespace qhv::launch {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::string_view kProcessName = "EADesktop.exe";
constexpr std::string_view kExeName = "EADesktop.exe";
constexpr std::string_view kLocalAppData = "LOCALAPPDATA";
// Order matters: both value names are tried under the first key before the second key is read.
constexpr std::array<std::string_view, 2> kRegistryKeys = {
    "SOFTWARE\\WOW6432Node\\Electronic Arts\\EA Desktop",
    "SOFTWARE\\Electronic Arts\\EA Desktop",
};
constexpr std::array<std::string_view, 2> kRegistryValues = {"DesktopAppPath", "InstallLocation"};
constexpr std::array<std::string_view, 2> kFixedPaths = {
    "C:\\Program Files\\Electronic Arts\\EA Desktop\\EA Desktop\\EADesktop.exe",
    "C:\\Program Files (x86)\\Electronic Arts\\EA Desktop\\EA Desktop\\EADesktop.exe",
};
constexpr std::string_view kCmdExe = "cmd.exe";

constexpr auto kProcessWait = 5s;
constexpr auto kSignInWait = 15s;
constexpr auto kProbeStep = 500ms;

// The error_code form does not throw on a failed lookup, so one bad candidate does not end the
// search.
bool exists_at(const fs::path& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

// The result is a view into `text` and is valid only as long as the characters behind it. Text
// made of `chars` alone gives an empty view.
std::string_view trim(std::string_view text, std::string_view chars) {
  auto first = text.find_first_not_of(chars);
  if (first == std::string_view::npos) return {};
  auto last = text.find_last_not_of(chars);
  return text.substr(first, last - first + 1);
}

// The registry's value as text: strings, expandable ones unexpanded. Other types, missing
// values and unreadable ones are none.
std::optional<std::string> registry_text(const platform::Registry& registry, std::string_view key,
                                         std::string_view name) {
  auto value = registry.read_value(platform::RegistryHive::LocalMachine, key, name);
  if (!value || !*value) return std::nullopt;
  using Type = platform::RegistryValue::Type;
  if ((*value)->type != Type::String && (*value)->type != Type::ExpandString) return std::nullopt;
  return (*value)->text;
}

}  // namespace

bool is_ea_app_running(const platform::Processes& processes) {
  auto running = processes.list();
  if (!running) return false;
  for (const auto& process : *running) {
    if (ascii_iequals(process.name, kProcessName)) return true;
  }
  return false;
}

bool ea_app_has_signed_in_user(const platform::Environment& environment) {
  auto local = environment.get(kLocalAppData);
  if (!local) return false;
  const fs::path folder = path_from_utf8(*local) / "Electronic Arts" / "EA Desktop";
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return false;
  // Stepping with increment(ec) instead of ++ keeps an error in the middle of the listing from
  // throwing.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return false;
    const std::string name = path_to_utf8(it->path().filename());
    if (!name.starts_with("user_") || !name.ends_with(".ini")) continue;
    // Judged from the entry itself: a link counts as no file, whatever it points to.
    std::error_code entry_ec;
    // is_regular_file follows links, so a link to a regular file passes that test; is_symlink is
    // what refuses it.
    if (!it->is_regular_file(entry_ec) || entry_ec || it->is_symlink(entry_ec) || entry_ec) continue;
    auto size = it->file_size(entry_ec);
    // An empty match does not settle the answer; a later file in the folder may still count.
    if (!entry_ec && size > 0) return true;
  }
  return false;
}

Status spawn_ea_app(platform::Spawner& spawner, const fs::path& path) {
  platform::SpawnRequest request;
  request.program = path;
  request.creation_flags = platform::kDetachedNoWindow;
  if (auto started = spawner.spawn_detached(request); !started) {
    return fail(
        LauncherError::other(fmt::format(messages::kEaAppStartFailed, started.error().text())));
  }
  return {};
}

std::optional<std::string> ea_app_path_from_registry_text(std::string_view text) {
  // Blanks go first because they may stand outside the quotes and would shield them from the
  // second trim. Blanks inside the quotes stay.
  std::string path(trim(trim(text, " \t\r\n\v\f"), "\""));
  const auto slash = path.find_last_of("/\\");
  const std::string_view last = slash == std::string::npos ? std::string_view(path)
                                                           : std::string_view(path).substr(slash + 1);
  // The text may name the folder or the program. "C:\Apps\EA\" in quotes loses the quotes, has an
  // empty last component and already ends in a separator, so it becomes C:\Apps\EA\EADesktop.exe.
  // Blank text becomes the bare program name, which the absolute-path test below refuses.
  if (!ascii_iequals(last, kExeName)) {
    if (!path.empty() && path.back() != '\\' && path.back() != '/') path += static_cast<char>(std::filesystem::path::preferred_separator);
    path += kExeName;
  }
  // A relative path would be looked up from wherever the launcher runs.
  if (!is_absolute_on_host(path)) return std::nullopt;
  return path;
}

Status find_and_open_ea_app(const platform::Platform& platform) {
  if (is_ea_app_running(*platform.processes)) return {};
  for (auto key : kRegistryKeys) {
    for (auto name : kRegistryValues) {
      auto text = registry_text(*platform.registry, key, name);
      if (!text) continue;
      auto path = ea_app_path_from_registry_text(*text);
      if (!path || !exists_at(path_from_utf8(*path))) continue;
      // The first path that exists decides: if its start fails, that error is returned and no
      // later candidate is tried.
      return spawn_ea_app(*platform.spawner, path_from_utf8(*path));
    }
  }
  for (auto fixed : kFixedPaths) {
    if (exists_at(fs::path(fixed))) return spawn_ea_app(*platform.spawner, fs::path(fixed));
  }
  // The URL scheme through the system's own cmd.exe, never one found on the search path.
  auto system = platform.known_folders->get(platform::KnownFolder::System);
  if (!system) return fail(LauncherError::other(std::string(messages::kEaAppNotOpened)));
  platform::SpawnRequest request;
  request.program = *system / kCmdExe;
  request.args = {"/c", "start", "", "eadesktop://"};
  if (!platform.spawner->spawn_detached(request)) {
    return fail(LauncherError::other(std::string(messages::kEaAppNotOpened)));
  }
  return {};
}

// `platform` is a reference used after each suspension, so the caller must keep it alive until the
// wait ends; launch_game does so by holding its LaunchEnv in its own coroutine frame.
asio::awaitable<Status> ensure_ea_app_ready(const platform::Platform& platform,
                                            std::shared_ptr<const async::AsyncClock> clock) {
  if (!is_ea_app_running(*platform.processes)) {
    const auto deadline = clock->now() + kProcessWait;
    while (clock->now() < deadline) {
      co_await clock->sleep_for(kProbeStep);
      if (is_ea_app_running(*platform.processes)) break;
    }
    // Looks once more after the loop, which ends both when the process was seen and when time ran
    // out.
    if (!is_ea_app_running(*platform.processes)) {
      co_return fail(LauncherError::other(std::string(messages::kEaAppNotRunning)));
    }
  }
  if (!ea_app_has_signed_in_user(*platform.environment)) {
    const auto deadline = clock->now() + kSignInWait;
    while (true) {
      // The deadline is tested before each sleep, not after it, so the probe that follows the last
      // sleep still counts even if the 15 s have just passed.
      if (clock->now() >= deadline) {
        co_return fail(LauncherError::other(std::string(messages::kEaAppNoSignedInUser)));
      }
      co_await clock->sleep_for(kProbeStep);
      if (ea_app_has_signed_in_user(*platform.environment)) break;
    }
  }
  co_return Status{};
}

void open_ea_app_at_startup(const platform::Platform& platform) {
  if (auto opened = find_and_open_ea_app(platform); !opened) {
    log::warn(messages::kEaAppLogTarget, messages::kEaAppStartupFailed, opened.error().display());
  }
}

}  // namespace qhv::launch
