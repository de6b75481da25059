/*
 * Turns the installer's path and the launcher's own path into a script on disk and starts it
 * detached. The paths that go into the script are resolved and checked before it is written, so a
 * path it cannot hold ends the call with no new script. From the start onwards the script works
 * alone, and nothing here learns how the installer ended.
 */
#include "updater/helper.h"

#include <fmt/format.h>

#include "core/log.h"
#include "platform/Files.h"
#include "updater/messages.h"
#include "updater/update_script.h"

namespace qhv::updater {

namespace {

namespace fs = std::filesystem;

LauncherError not_started(std::string_view reason) {
  return LauncherError::other(fmt::format(msg::kHelperNotStarted, reason));
}

// The system folder holds the Script Host and msiexec; a bare name would find a planted copy
// in the launcher's own folder first.
Result<fs::path> system_program(const platform::KnownFolders& folders, std::string_view name) {
  auto system = folders.get(platform::KnownFolder::System);
  if (!system) return fail(not_started(msg::kNoScriptHost));
  // The full path names one program in that folder, so no search by bare name takes place.
  return *system / name;
}

}  // namespace

Status spawn_update_helper(const HelperPlatform& platform, const fs::path& installer) {
  auto exe = platform.spawner->current_exe();
  if (!exe) {
    return fail(LauncherError::other(fmt::format(msg::kExePathUnknown, exe.error().text())));
  }
  QHV_TRY_ASSIGN(std::string installer_text, scriptable_path_text(installer));
  QHV_TRY_ASSIGN(std::string relaunch_text, scriptable_path_text(*exe));
  // An empty third member means the installer is run directly; only an .msi needs msiexec, filled
  // in below.
  ScriptPaths paths{installer_text, relaunch_text, std::nullopt};
  if (is_msi_installer(installer)) {
    QHV_TRY_ASSIGN(fs::path msiexec, system_program(*platform.known_folders, msg::kMsiexec));
    QHV_TRY_ASSIGN(paths.msiexec, scriptable_path_text(msiexec));
  }

  auto temp = platform.known_folders->temp_dir();
  if (!temp) {
    return fail(LauncherError::other(fmt::format(msg::kScriptNotWritten, temp.error().text())));
  }
  const fs::path script = *temp / msg::kScriptName;
  QHV_TRY_ASSIGN(std::string script_text, scriptable_path_text(script));
  // The file must be complete before the Script Host opens it. The byte order mark tells the host
  // that the text is UTF-16, which keeps non-ASCII paths intact.
  if (auto written = platform::write_file_durably(script, utf16le_with_bom(update_script_text(paths)));
      !written) {
    return fail(LauncherError::other(fmt::format(msg::kScriptNotWritten, written.error().text())));
  }
  log::info(msg::kLogTarget, msg::kLogSpawning, script_text, installer_text, relaunch_text);

  QHV_TRY_ASSIGN(fs::path wscript, system_program(*platform.known_folders, msg::kScriptHost));
  platform::SpawnRequest start{.program = wscript,
                               .args = {script_text},
                               .working_dir = {},
                               .hide_console = true,
                               .creation_flags = platform::kCreateNoWindow};
  // Only a failed start is seen here. The caller asks for the exit on success, so this error must
  // reach it for the launcher to stay open.
  if (auto started = platform.spawner->spawn_detached(start); !started) {
    return fail(not_started(started.error().text()));
  }
  return {};
}

}  // namespace qhv::updater
