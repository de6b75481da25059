// The backup store below the launcher's configuration folder: one folder per backup with the
// copied files and a manifest.json, written last.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config_sync/records.h"
#include "core/error.h"
#include "platform/Platform.h"

namespace qhv::config_sync {

// <base>/game-config-sync/backups and <base>/game-config-sync/backups/<vorn|qv>.
std::filesystem::path config_backups_root(const std::filesystem::path& base);
std::filesystem::path config_backup_dir(const std::filesystem::path& base, ConfigGame game);

enum class AllowEmpty : std::uint8_t { No, Yes };

// Copies the edition's files (durably) and writes manifest.json last, through a synced
// manifest.json.tmp. A failure removes the new backup folder again.
Result<ConfigBackupRecord> create_config_backup(const platform::Platform& platform,
                                                const std::filesystem::path& base, ConfigGame game,
                                                std::string label, std::string operation_source,
                                                AllowEmpty allow_empty);

// The manual backup: the label trimmed of Unicode white space, "手动备份" when nothing is left.
Result<ConfigBackupRecord> create_game_config_backup(const platform::Platform& platform,
                                                     const std::filesystem::path& base,
                                                     ConfigGame game, std::string_view label);

struct FoundBackup {
  ConfigBackupRecord record;
  std::filesystem::path folder;
  ConfigGame game = ConfigGame::Vorn;
};

// Whether `id` is a UUID text: 32 digits, 8-4-4-4-12, that in braces, or "urn:uuid:" and it.
bool is_uuid_text(std::string_view id);

// The backup whose manifest carries exactly `id`, looked for in vorn's folder, then qv's.
Result<FoundBackup> read_backup_manifest(const platform::Platform& platform,
                                         const std::filesystem::path& base, std::string_view id);

// Refuses a backup folder that is a link, or that does not lie strictly inside the store:
// nothing is ever read or removed through a link out of it. Answers the canonical folder.
Result<std::filesystem::path> checked_backup_folder(const platform::Platform& platform,
                                                    const std::filesystem::path& base,
                                                    const std::filesystem::path& folder);

// Whether the canonical `path` lies strictly below the canonical `root`, compared name by name.
bool lies_below(const std::filesystem::path& root, const std::filesystem::path& path);

// Every readable manifest of the given edition (both when none), newest first; equal times
// keep their order of discovery. Never fails.
std::vector<ConfigBackupRecord> list_game_config_backups(const platform::Platform& platform,
                                                         const std::filesystem::path& base,
                                                         std::optional<ConfigGame> game);

Status delete_game_config_backup(const platform::Platform& platform, const std::filesystem::path& base,
                                 std::string_view id);

}  // namespace qhv::config_sync
