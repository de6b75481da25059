/*
 * Joins a per-user system folder with the identifier; a failed lookup goes back to the caller, and
 * creating the folder is left to whoever uses the path.
 */
#include "commands/app_paths.h"

namespace qhv::commands {

Result<std::filesystem::path> app_config_folder(const platform::KnownFolders& folders,
                                                std::string_view identifier) {
  QHV_TRY_ASSIGN(auto roaming, folders.get(platform::KnownFolder::RoamingAppData));
  // The identifier must be relative: joining an absolute path would replace the base.
  return roaming / identifier;
}

Result<std::filesystem::path> app_log_folder(const platform::KnownFolders& folders,
                                             std::string_view identifier) {
  QHV_TRY_ASSIGN(auto local, folders.get(platform::KnownFolder::LocalAppData));
  return local / identifier / "logs";
}

}  // namespace qhv::commands
