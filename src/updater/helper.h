// The hand-over: the helper script written beside the download folder and started through
// Windows Script Host, which runs the installer once the launcher has ended.
#pragma once

#include <filesystem>
#include <memory>

#include "core/error.h"
#include "platform/KnownFolders.h"
#include "platform/Spawner.h"

namespace qhv::updater {

struct HelperPlatform {
  std::shared_ptr<const platform::KnownFolders> known_folders;
  std::shared_ptr<platform::Spawner> spawner;
};

// Writes "qhv-cn-launcher-update.vbs" into the temporary folder and starts wscript.exe from
// the system folder with the script as its one argument, without a window, not waited for.
// Success means the script runs: the caller ends the process next. Failures (kind other)
// leave the launcher running; a system without a system folder (Linux) has no Script Host.
Status spawn_update_helper(const HelperPlatform& platform, const std::filesystem::path& installer);

}  // namespace qhv::updater
