// Putting a backup back: the edition's two files become exactly what the backup holds.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config_sync/records.h"
#include "core/error.h"
#include "platform/Platform.h"

namespace qhv::config_sync {

// A manifest entry's path with backslashes as slashes, as pieces (empty and later "."
// pieces dropped); nothing when it is not a plain relative path (a root, a drive, "./" at
// the start, "..").
std::optional<std::vector<std::string>> normalized_backup_path(std::string_view relative_path);

// Game check, lookup, link check, writability, an automatic backup of the current files,
// every entry checked and read, then one transactional write that also removes the allowed
// files the backup does not hold. Answers the restored backup's own record.
Result<ConfigBackupRecord> restore_game_config_backup(const platform::Platform& platform,
                                                      const std::filesystem::path& base,
                                                      std::string_view backup_id);

// The newest backup of the edition; "没有可恢复的备份" when it has none.
Result<ConfigBackupRecord> restore_latest_game_config_backup(const platform::Platform& platform,
                                                             const std::filesystem::path& base,
                                                             ConfigGame game);

}  // namespace qhv::config_sync
