// The application's per-user folders, named after its identifier.
#pragma once

#include <filesystem>
#include <string_view>

#include "core/error.h"
#include "platform/KnownFolders.h"

namespace qhv::commands {

// <RoamingAppData>/<identifier>: settings.json and the configuration backups.
Result<std::filesystem::path> app_config_folder(const platform::KnownFolders& folders,
                                                std::string_view identifier);
// <LocalAppData>/<identifier>/logs: the daily log files.
Result<std::filesystem::path> app_log_folder(const platform::KnownFolders& folders,
                                             std::string_view identifier);

}  // namespace qhv::commands
