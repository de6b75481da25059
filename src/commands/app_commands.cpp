/*
 * Carries out the folder, link and version commands by handing resolved paths and checked links to
 * the platform's opener. A failure from the lookup or the opener is turned into a LauncherError
 * whose message wraps the original error's text.
 */
#include "commands/app_commands.h"

#include <fmt/format.h>

#include <filesystem>

#include "commands/app_paths.h"
#include "commands/messages.h"
#include "core/json_record.h"
#include "settings/build_config.h"

namespace qhv::commands {

namespace {

// Takes the folder as a Result so that callers can pass their lookup on unchecked. Each format
// string has one placeholder, filled with the text of the error: `unresolved` when the lookup
// failed, `open_failed` when the opener did.
Status open_folder(platform::Opener& opener, const Result<std::filesystem::path>& folder,
                   fmt::format_string<std::string> unresolved,
                   fmt::format_string<std::string> open_failed) {
  if (!folder) {
    return fail(LauncherError::other(fmt::format(unresolved, folder.error().display())));
  }
  // A folder that cannot be created is reported by the opener, which then cannot open it.
  std::error_code ignored;
  std::filesystem::create_directories(*folder, ignored);
  if (auto opened = opener.open(folder->string()); !opened) {
    return fail(LauncherError::other(fmt::format(open_failed, opened.error().display())));
  }
  return {};
}

// Drives to_json: a new member of LauncherVersion shows up in the answer only once it has a row
// here.
const json::Field<LauncherVersion> kVersionFields[] = {
    json::field("current", &LauncherVersion::current, json::read_string),
};

}  // namespace

Status open_log_folder(const platform::KnownFolders& folders, platform::Opener& opener,
                       std::string_view identifier) {
  return open_folder(opener, app_log_folder(folders, identifier), messages::kLogFolderUnresolved,
                     messages::kLogFolderOpenFailed);
}

Status open_config_folder(const platform::KnownFolders& folders, platform::Opener& opener,
                          std::string_view identifier) {
  return open_folder(opener, app_config_folder(folders, identifier),
                     messages::kConfigFolderUnresolved, messages::kConfigFolderOpenFailed);
}

Status open_external_url(platform::Opener& opener, const std::string& url) {
  // A byte comparison: upper-case schemes and leading blanks are refused on purpose.
  if (!url.starts_with("http://") && !url.starts_with("https://")) {
    // Returned before the opener is touched, so a mail link, for instance, never reaches the
    // system. Only the prefix is examined; the rest of the text goes to the opener as it came.
    return fail(LauncherError::other(std::string(messages::kOnlyHttpLinks)));
  }
  if (auto opened = opener.open(url); !opened) {
    return fail(
        LauncherError::other(fmt::format(messages::kLinkOpenFailed, opened.error().display())));
  }
  return {};
}

// nlohmann::json finds this overload by argument-dependent lookup, so it has to stay in the
// namespace of LauncherVersion.
void to_json(nlohmann::ordered_json& out, const LauncherVersion& version) {
  out = json::write_struct(version, std::span<const json::Field<LauncherVersion>>(kVersionFields));
}

LauncherVersion get_launcher_version() {
  return {std::string(build_config::kVersion)};
}

}  // namespace qhv::commands
