// Existing-install detection: the game's uninstall entries in the registry, its Start-menu
// shortcut and the likely library folders, each find expanded into its channel folders and
// the list rid of duplicates. Only reads; never fails (a source that cannot be read adds
// nothing, and its error is dropped unlogged).
#pragma once

#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include "core/error.h"
#include "detect/existing_install.h"
#include "platform/KnownFolders.h"
#include "platform/Registry.h"
#include "async/runtime.h"

namespace qhv::detect {

// The facilities detection reads.
struct DetectPlatform {
  std::shared_ptr<const platform::Registry> registry;
  std::shared_ptr<const platform::KnownFolders> known_folders;
};

// The whole detection, run on the blocking pool (registry and disk calls block): the probes,
// the expansion and the de-duplication. `extra_roots` are further folders to scan.
asio::awaitable<std::vector<ExistingInstall>> detect_existing_installs(
    DetectPlatform platform, async::BlockingExecutor pool, std::vector<std::string> extra_roots);

// The same on the calling thread.
std::vector<ExistingInstall> detect_existing_installs_now(const DetectPlatform& platform,
                                                          const std::vector<std::string>& extra_roots);

struct ProbeLists {
  std::vector<ExistingInstall> registry;
  std::vector<ExistingInstall> shortcut;
  std::vector<ExistingInstall> scan;
};

// The three probes; a probe that fails yields an empty list.
ProbeLists run_install_probes(const DetectPlatform& platform, const std::vector<std::string>& extra_roots);

// The machine-wide uninstall entries whose DisplayName holds "quillhaven" (any ASCII case).
std::vector<ExistingInstall> probe_uninstall_registry(const platform::Registry& registry);

// The folder of the Start-menu shortcut below ProgramData; none when there is no shortcut.
// Its errors (kind other) only say why the shortcut adds nothing.
Result<std::vector<ExistingInstall>> probe_start_menu_shortcut(
    const platform::KnownFolders& folders);

// The channel folders holding "qvgame.exe" in the default library roots and in `extra_roots`
// (each joined with "QHV Library", then itself).
std::vector<ExistingInstall> scan_candidate_library_roots(const std::vector<std::string>& extra_roots);

// Each record whose folder holds the game is marked so; one that holds a library folder with
// channel folders becomes one record per channel folder.
std::vector<ExistingInstall> scan_library_channels(std::vector<ExistingInstall> records);

// True the first time a folder's de-duplication key is seen.
bool first_seen_path(std::set<std::string>& seen, std::string_view path);

std::string to_forward_slashes(std::string_view text);

// The folder a DisplayIcon value names: the file up to its first comma (a quoted file up to
// the closing quote), then its parent.
std::string display_icon_folder(std::string_view display_icon);

// A shortcut's folder text with a last component "QHV Launcher" (any ASCII case) dropped.
std::string shortcut_folder_text(std::string_view folder);

}  // namespace qhv::detect
