/*
 * Stores copies of an edition's configuration files under a base folder, and finds, lists and
 * deletes them again. Creating a backup reads the game's files, builds the record and its manifest
 * text in memory, then writes the copies and lastly the manifest. Lookup and listing keep no
 * index: both walk the folders and parse the manifests afresh, so a folder counts as a backup only
 * once its manifest can be read. Deletion goes through lookup, then the location check, then
 * removal, in that order.
 */
#include "config_sync/backups.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <chrono>

#include "config_sync/config_files.h"
#include "config_sync/messages.h"
#include "core/sha256.h"
#include "core/unicode.h"
#include "platform/Random.h"

namespace qhv::config_sync {

namespace {

namespace fs = std::filesystem;
using platform::EntryType;
using platform::Links;

// The order in which lookup and listing visit the editions. An edition left out here could still
// be backed up, but neither of them would find the result.
constexpr std::array<ConfigGame, 2> kGames = {ConfigGame::Vorn, ConfigGame::Qv};

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool is_hyphenated(std::string_view id) {
  // 32 digits and 4 hyphens make 36 characters. Groups of 8-4-4-4-12 put the hyphens at 8, then 8
  // + 1 + 4 = 13, 18 and 23.
  if (id.size() != 36) return false;
  for (std::size_t i = 0; i < id.size(); ++i) {
    const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
    if (hyphen ? id[i] != '-' : !is_hex(id[i])) return false;
  }
  return true;
}

// The backup folders of one game, each with its parsed manifest; unreadable ones left out.
std::vector<FoundBackup> walk_game(const platform::Platform& platform, const fs::path& base,
                                   ConfigGame game) {
  std::vector<FoundBackup> out;
  auto entries = platform.files->list(config_backup_dir(base, game));
  // A folder that cannot be listed counts as holding no backups, which lets
  // list_game_config_backups answer without an error path.
  if (!entries) return out;
  for (const fs::path& folder : *entries) {
    auto attributes = platform.files->attributes(folder, Links::Follow);
    if (!attributes || !*attributes || (*attributes)->type != EntryType::Folder) continue;
    auto bytes = platform.files->read_all(folder / msg::kManifestFile, kBackupManifestMaxBytes);
    if (!bytes) continue;
    auto record = read_config_backup_record(*bytes);
    if (!record) continue;
    out.push_back({std::move(*record), folder, game});
  }
  return out;
}

Result<std::uint64_t> now_ms(const platform::Platform& platform) {
  const auto since = platform.clock().time_since_epoch();
  // Checked before the unsigned cast: -1 ms would wrap to 2^64 - 1 and sort as the newest backup.
  if (since.count() < 0) return fail(LauncherError::other(std::string(msg::kClockBeforeEpoch)));
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

// The manifest's text, refused unless the listing will read it back: a backup that is never
// listed could neither be restored nor deleted.
Result<std::string> manifest_text(const ConfigBackupRecord& record) {
  QHV_TRY_ASSIGN(std::string manifest, write_record_json(record, JsonLayout::Pretty));
  // The limit walk_game reads manifests with. The two must stay equal, or a larger manifest would
  // be written and then skipped by every listing.
  if (manifest.size() > kBackupManifestMaxBytes) {
    return fail(LauncherError::other(fmt::format(msg::kManifestTooLarge, manifest.size(), kBackupManifestMaxBytes)));
  }
  if (auto back = read_config_backup_record(manifest); !back) return fail(LauncherError::json(back.error().message));
  return manifest;
}

// Every step of a new backup after its first write; the caller removes the folder on failure.
Status fill_backup(const platform::Platform& platform, const fs::path& folder,
                   const std::vector<std::pair<std::string_view, std::string>>& copies,
                   const std::string& manifest) {
  const platform::FileSystem& files = *platform.files;
  for (const auto& [relative, bytes] : copies) {
    const fs::path target = folder / msg::kFilesFolder / relative;
    // A relative name may contain a folder of its own, as local/settings.cfg does, so the parent
    // is made for each copy.
    QHV_TRY(files.create_folders(target.parent_path()));
    QHV_TRY(files.write_new(target, bytes));
  }
  // Needed when there are no copies, which AllowEmpty::Yes permits: the loop has then created no
  // folder for the manifest to go into.
  QHV_TRY(files.create_folders(folder));
  const fs::path temp = folder / msg::kManifestTempFile;
  QHV_TRY(files.write_new(temp, manifest));
  // Renaming is the step that makes the backup visible, since walk_game looks only for the final
  // name. A run that stops earlier leaves a folder that is not listed.
  return files.replace(temp, folder / msg::kManifestFile);
}

}  // namespace

fs::path config_backups_root(const fs::path& base) {
  return base / msg::kSyncFolder / msg::kBackupsFolder;
}

fs::path config_backup_dir(const fs::path& base, ConfigGame game) {
  return config_backups_root(base) / config_game_name(game);
}

Result<ConfigBackupRecord> create_config_backup(const platform::Platform& platform, const fs::path& base,
                                                ConfigGame game, std::string label,
                                                std::string operation_source, AllowEmpty allow_empty) {
  // The config folder, time and id are all settled before the first write, so a failure in any of
  // them leaves nothing to clean up.
  QHV_TRY_ASSIGN(fs::path config_dir, game_config_dir(platform, game));
  QHV_TRY_ASSIGN(std::uint64_t created_at_ms, now_ms(platform));
  QHV_TRY_ASSIGN(platform::Uuid uuid, platform::random_uuid_v4());

  ConfigBackupRecord record;
  record.id = platform::uuid_text(uuid, platform::UuidForm::Hyphenated);
  record.game = game;
  record.created_at_ms = created_at_ms;
  record.label = std::move(label);
  record.operation_source = std::move(operation_source);

  // Read everything first: nothing is written for a game that has nothing to back up.
  std::vector<std::pair<std::string_view, std::string>> copies;
  for (std::string_view relative : kConfigFiles) {
    const fs::path source = config_file_path(config_dir, relative);
    auto attributes = platform.files->attributes(source, Links::Follow);
    // A file that is absent, or a folder of that name, is passed over, so a backup may hold one
    // file of the two. A file that is there but cannot be read abandons the whole backup instead.
    if (!attributes || !*attributes || (*attributes)->type != EntryType::File) continue;
    QHV_TRY_ASSIGN(std::string bytes, platform.files->read_all(source, kConfigFileMaxBytes));
    // Hash and size come from the bytes in memory, the same ones written later, so the manifest
    // matches its copies even if the game changes the file meanwhile. This must come before the
    // move into copies, which empties the string.
    record.files.push_back({std::string(relative), sha256_hex(bytes), bytes.size()});
    record.total_size += bytes.size();
    copies.emplace_back(relative, std::move(bytes));
  }
  if (copies.empty() && allow_empty == AllowEmpty::No) {
    return fail(LauncherError::not_found(
        fmt::format(msg::kNothingToBackUp, config_game_folder_name(game))));
  }

  // Built before the folder exists, so a manifest that is refused costs no clean-up.
  QHV_TRY_ASSIGN(const std::string manifest, manifest_text(record));
  // The random id in the name keeps two backups made in the same millisecond apart.
  const fs::path folder =
      config_backup_dir(base, game) / fmt::format(msg::kBackupFolderName, created_at_ms, record.id);
  Status filled = fill_backup(platform, folder, copies, manifest);
  // The removal's own result is dropped so that the caller sees the error that stopped the backup.
  if (!filled) {
    (void)platform.files->remove_tree(folder);
    return fail(std::move(filled).error());
  }
  return record;
}

Result<ConfigBackupRecord> create_game_config_backup(const platform::Platform& platform,
                                                     const fs::path& base, ConfigGame game,
                                                     std::string_view label) {
  const std::string_view trimmed = trim_white_space(label);
  std::string text = trimmed.empty() ? std::string(msg::kManualLabel) : std::string(trimmed);
  return create_config_backup(platform, base, game, std::move(text), std::string(msg::kManualSource),
                              AllowEmpty::No);
}

bool is_uuid_text(std::string_view id) {
  // The accepted lengths follow from the forms: 32 bare digits, 36 + 2 braces = 38, and 9 for
  // "urn:uuid:" + 36 = 45. Other lengths fall through to the plain hyphenated check, which refuses
  // them unless they are 36.
  if (id.size() == 32) return std::all_of(id.begin(), id.end(), is_hex);
  if (id.size() == 38 && id.front() == '{' && id.back() == '}') return is_hyphenated(id.substr(1, 36));
  if (id.size() == 45 && id.starts_with("urn:uuid:")) return is_hyphenated(id.substr(9));
  return is_hyphenated(id);
}

Result<FoundBackup> read_backup_manifest(const platform::Platform& platform, const fs::path& base,
                                         std::string_view id) {
  if (!is_uuid_text(id)) return fail(LauncherError::invalid_path(std::string(msg::kBadBackupId)));
  for (ConfigGame game : kGames) {
    for (FoundBackup& found : walk_game(platform, base, game)) {
      // Compared as text, not as a UUID value: the same id in braces or in other letter case does
      // not match.
      if (found.record.id != id) continue;
      // A manifest that names another edition than the folder it was found in ends the search with
      // an error, rather than letting its files be taken for the wrong game.
      if (found.record.game != game)
        return fail(LauncherError::invalid_path(std::string(msg::kBackupGameMismatch)));
      return std::move(found);
    }
  }
  return fail(LauncherError::not_found(std::string(msg::kNoSuchBackup)));
}

Result<fs::path> checked_backup_folder(const platform::Platform& platform, const fs::path& base,
                                       const fs::path& folder) {
  auto outside = [] { return fail(LauncherError::invalid_path(std::string(msg::kBackupOutsideStore))); };
  // Looks at the entry itself, because canonical() below resolves links and would hide that the
  // folder was one.
  QHV_TRY_ASSIGN(auto attributes, platform.files->attributes(folder, Links::DoNotFollow));
  if (attributes && attributes->type == EntryType::Link) return outside();
  // The root is resolved too; otherwise a link higher up in the base path would make a genuine
  // backup look as if it lay outside.
  QHV_TRY_ASSIGN(fs::path root, platform.files->canonical(config_backups_root(base)));
  QHV_TRY_ASSIGN(fs::path canonical, platform.files->canonical(folder));
  if (!lies_below(root, canonical)) return outside();
  return canonical;
}

bool lies_below(const fs::path& root, const fs::path& path) {
  auto r = root.begin();
  auto p = path.begin();
  // For root a/b, the path a/b/c has c left over and passes, a/b has nothing left and fails, and
  // a/bc fails at its second name although its text begins with a/b.
  for (; r != root.end(); ++r, ++p) {
    if (p == path.end() || *p != *r) return false;
  }
  return p != path.end();
}

std::vector<ConfigBackupRecord> list_game_config_backups(const platform::Platform& platform,
                                                         const fs::path& base,
                                                         std::optional<ConfigGame> game) {
  std::vector<ConfigBackupRecord> out;
  for (ConfigGame g : kGames) {
    if (game && *game != g) continue;
    for (FoundBackup& found : walk_game(platform, base, g)) out.push_back(std::move(found.record));
  }
  // The comparison must stay strict for the sort to be valid. Times 5, 9, 5 come out as 9, 5, 5,
  // with the two fives as they were found, vorn's before qv's.
  std::stable_sort(out.begin(), out.end(), [](const ConfigBackupRecord& a, const ConfigBackupRecord& b) {
    return a.created_at_ms > b.created_at_ms;
  });
  return out;
}

Status delete_game_config_backup(const platform::Platform& platform, const fs::path& base,
                                 std::string_view id) {
  QHV_TRY_ASSIGN(FoundBackup found, read_backup_manifest(platform, base, id));
  // Removal is recursive, so it is given the checked canonical path and not the folder as it was
  // found.
  QHV_TRY_ASSIGN(fs::path folder, checked_backup_folder(platform, base, found.folder));
  return platform.files->remove_tree(folder);
}

}  // namespace qhv::config_sync
