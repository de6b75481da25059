// The per-user and per-machine folders the launcher works in.
#pragma once

#include <filesystem>
#include <memory>

#include "core/error.h"
#include "platform/Environment.h"

namespace qhv::platform {

enum class KnownFolder {
  RoamingAppData,  // Windows %APPDATA%; Linux $XDG_CONFIG_HOME or ~/.config
  LocalAppData,    // Windows %LOCALAPPDATA%; Linux $XDG_DATA_HOME or ~/.local/share
  ProgramData,     // Windows %ProgramData%; Linux $XDG_DATA_DIRS' first entry or /usr/share
  SavedGames,      // Windows "Saved Games"; Linux ~/Saved Games
  System,          // Windows system folder (cmd.exe lives there); Linux has none: not_found
};

class KnownFolders {
 public:
  virtual ~KnownFolders() = default;
  virtual Result<std::filesystem::path> get(KnownFolder folder) const = 0;
  // The temporary folder (Windows %TEMP%; Linux $TMPDIR or /tmp).
  virtual Result<std::filesystem::path> temp_dir() const = 0;
};

// The running user's folders (Linux: from the XDG variables of `environment`).
std::unique_ptr<KnownFolders> make_system_known_folders(std::shared_ptr<const Environment> environment);

}  // namespace qhv::platform
