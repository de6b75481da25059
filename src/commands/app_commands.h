// The folder, link and version commands of the settings and about views.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "commands/command_call.h"
#include "core/error.h"

namespace qhv::commands {

// Opens <LocalAppData>/<identifier>/logs (created first) with the system's file browser.
Status open_log_folder(const CommandEnv& env);
// Opens <RoamingAppData>/<identifier> (created first), resolved afresh on every call.
Status open_config_folder(const CommandEnv& env);
// Opens an http:// or https:// address, unchanged, in the default browser; any other text
// is refused and nothing is opened.
Status open_external_url(const CommandEnv& env, const std::string& url);
// {"current": "<version>"}.
nlohmann::ordered_json get_launcher_version();

}  // namespace qhv::commands
