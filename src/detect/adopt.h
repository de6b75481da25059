// The detection and adoption commands: the list of found installations (remembering the
// first as the last known install path), and the adoption of the first one that holds the
// game as the launcher's own library while no channel is installed yet.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "detect/detect_installs.h"
#include "settings/settings_store.h"

namespace qhv::detect {

struct AdoptResult {
  bool adopted = false;
  std::optional<std::string> channel_dir;   // forward slashes
  std::optional<std::string> library_root;  // as stored, forward slashes

  bool operator==(const AdoptResult&) const = default;
};
// {"adopted","channel_dir","library_root"}
void to_json(nlohmann::ordered_json& out, const AdoptResult& result);

struct LibrarySplit {
  std::string root;  // Windows path text, for example "C:\" or "D:\Games"
  std::string channel;

  bool operator==(const LibrarySplit&) const = default;
};

// An installation folder split at its last "QHV Library" component (any ASCII case) into
// the folder above it and the channel folder below it. None when there is no such
// component, it is the last one, or nothing comes before it.
std::optional<LibrarySplit> split_at_library_folder(std::string_view path);

// The first record whose folder holds the game.
std::optional<ExistingInstall> first_install_with_game(std::vector<ExistingInstall> installs);

// What the two commands use besides the settings.
struct DetectEnv {
  DetectPlatform platform;
  async::BlockingExecutor pool;
  // True while a job runs or holds a game folder (an install or import that has not
  // recorded its channel yet): the adoption then leaves the library alone.
  std::function<bool()> jobs_running = [] { return false; };
};

// Never fails; a failed write of settings.json is dropped (the change stays in memory).
asio::awaitable<std::vector<ExistingInstall>> detect_existing_qhv(std::shared_ptr<SettingsStore> settings,
                                                                  DetectEnv env);
asio::awaitable<AdoptResult> auto_adopt_existing_install(std::shared_ptr<SettingsStore> settings,
                                                         DetectEnv env);

}  // namespace qhv::detect
