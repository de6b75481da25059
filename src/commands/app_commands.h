// The folder, link and version commands of the settings and about views.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "core/error.h"
#include "platform/KnownFolders.h"
#include "platform/Opener.h"

namespace qhv::commands {

// Opens <LocalAppData>/<identifier>/logs (created first) with the system's file browser.
Status open_log_folder(const platform::KnownFolders& folders, platform::Opener& opener,
                       std::string_view identifier);
// Opens <RoamingAppData>/<identifier> (created first), resolved afresh on every call.
Status open_config_folder(const platform::KnownFolders& folders, platform::Opener& opener,
                          std::string_view identifier);
// Opens an http:// or https:// address, unchanged, in the default browser; any other text
// is refused and nothing is opened.
Status open_external_url(platform::Opener& opener, const std::string& url);

// The answer of get_launcher_version: {"current": "<version>"}.
struct LauncherVersion {
  std::string current;

  bool operator==(const LauncherVersion&) const = default;
};
void to_json(nlohmann::ordered_json& out, const LauncherVersion& version);

LauncherVersion get_launcher_version();

}  // namespace qhv::commands
