#include "commands/app_commands.h"

#include <fmt/format.h>

#include <filesystem>

#include "commands/app_paths.h"
#include "commands/messages.h"
#include "settings/build_config.h"

namespace qhv::commands {

namespace {

Status open_folder(const CommandEnv& env, const Result<std::filesystem::path>& folder,
                   std::string_view unresolved, std::string_view open_failed) {
  if (!folder) {
    return fail(
        LauncherError::other(fmt::format(fmt::runtime(unresolved), folder.error().display())));
  }
  // A folder that cannot be created is reported by the opener, which then cannot open it.
  std::error_code ignored;
  std::filesystem::create_directories(*folder, ignored);
  if (auto opened = env.app->platform.opener->open(folder->string()); !opened) {
    return fail(
        LauncherError::other(fmt::format(fmt::runtime(open_failed), opened.error().display())));
  }
  return {};
}

}  // namespace

Status open_log_folder(const CommandEnv& env) {
  const auto& app = *env.app;
  return open_folder(env, app_log_folder(*app.platform.known_folders, app.identifier),
                     messages::kLogFolderUnresolved, messages::kLogFolderOpenFailed);
}

Status open_config_folder(const CommandEnv& env) {
  const auto& app = *env.app;
  return open_folder(env, app_config_folder(*app.platform.known_folders, app.identifier),
                     messages::kConfigFolderUnresolved, messages::kConfigFolderOpenFailed);
}

Status open_external_url(const CommandEnv& env, const std::string& url) {
  // A byte comparison: upper-case schemes and leading blanks are refused on purpose.
  if (!url.starts_with("http://") && !url.starts_with("https://")) {
    return fail(LauncherError::other(std::string(messages::kOnlyHttpLinks)));
  }
  if (auto opened = env.app->platform.opener->open(url); !opened) {
    return fail(LauncherError::other(
        fmt::format(fmt::runtime(messages::kLinkOpenFailed), opened.error().display())));
  }
  return {};
}

nlohmann::ordered_json get_launcher_version() {
  nlohmann::ordered_json answer;
  answer["current"] = std::string(build_config::kVersion);
  return answer;
}

}  // namespace qhv::commands
