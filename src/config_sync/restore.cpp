/*
 * Restores a game's configuration files from a stored backup. Manifest entries are matched against
 * the fixed list kConfigFiles, their copies are read and checked against the recorded digest, and
 * the results are collected as pending writes; the live files change in one final call, after the
 * last check has passed. The current state is backed up before the entries are examined, so a
 * restore that fails on an entry still leaves that new backup. Restoring the latest backup picks
 * an id and takes the same path.
 */
#include "config_sync/restore.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>

#include "config_sync/apply.h"
#include "config_sync/backups.h"
#include "config_sync/config_files.h"
#include "config_sync/messages.h"
#include "config_sync/writer.h"
#include "core/sha256.h"

namespace qhv::config_sync {

namespace {

namespace fs = std::filesystem;

LauncherError bad(std::string_view text) { return LauncherError::invalid_path(std::string(text)); }

std::vector<std::string> pieces_of(std::string_view relative) {
  std::vector<std::string> out;
  std::size_t at = 0;
  // The bound includes size(), so a trailing slash yields a last empty piece and an empty text
  // yields one empty piece; "a//b" gives a, an empty piece and b. The result is never empty, which
  // normalized_backup_path needs for raw.front().
  while (at <= relative.size()) {
    const std::size_t slash = std::min(relative.find('/', at), relative.size());
    out.emplace_back(relative.substr(at, slash - at));
    at = slash + 1;
  }
  return out;
}

// The copies are read from inside the store only: neither the files folder nor a copy in it
// may lead out of it through a link. `folder` is the backup's canonical folder.
Status check_copies_inside(const platform::Platform& platform, const fs::path& base, const fs::path& folder) {
  const platform::FileSystem& files = *platform.files;
  // Both sides of the comparison below are canonical, since a link could otherwise make an outside
  // path look as if it lay in the store.
  QHV_TRY_ASSIGN(const fs::path root, files.canonical(config_backups_root(base)));
  std::vector<fs::path> sources = {folder / msg::kFilesFolder};
  for (std::string_view relative : kConfigFiles) sources.push_back(folder / msg::kFilesFolder / relative);
  for (const fs::path& source : sources) {
    QHV_TRY_ASSIGN(auto attributes, files.attributes(source, platform::Links::Follow));
    if (!attributes) continue;  // missing, or a link to nothing: the read of the copy says so
    QHV_TRY_ASSIGN(const fs::path canonical, files.canonical(source));
    if (!lies_below(root, canonical)) return fail(bad(msg::kBadBackupPath));
  }
  return {};
}

}  // namespace

std::optional<std::vector<std::string>> normalized_backup_path(std::string_view relative_path) {
  std::string text(relative_path);
  // Backslashes are turned first, so the tests below also catch a leading backslash and "..\"
  // forms.
  std::replace(text.begin(), text.end(), '\\', '/');
  if (text.starts_with('/')) return std::nullopt;
  if (text.size() >= 2 && std::isalpha(static_cast<unsigned char>(text[0])) && text[1] == ':')
    return std::nullopt;
  const std::vector<std::string> raw = pieces_of(text);
  // A leading "." is refused, while a later one is dropped: "local/./settings.cfg" becomes local
  // and settings.cfg. An empty path is not refused here but returns an empty list, so callers must
  // test for that too.
  if (raw.front() == ".") return std::nullopt;
  std::vector<std::string> out;
  for (const std::string& piece : raw) {
    if (piece == "..") return std::nullopt;
    if (piece.empty() || piece == ".") continue;
    out.push_back(piece);
  }
  return out;
}

Result<ConfigBackupRecord> restore_game_config_backup(const platform::Platform& platform,
                                                      const fs::path& base, std::string_view backup_id) {
  QHV_TRY(ensure_game_not_running(platform));
  QHV_TRY_ASSIGN(FoundBackup found, read_backup_manifest(platform, base, backup_id));
  // Nothing is read through a link out of the store, and the check comes before the
  // automatic backup so that a refused restore leaves nothing behind.
  QHV_TRY_ASSIGN(fs::path folder, checked_backup_folder(platform, base, found.folder));
  QHV_TRY(check_copies_inside(platform, base, folder));
  const ConfigBackupRecord& record = found.record;
  QHV_TRY(ensure_config_writable(platform, record.game));
  QHV_TRY(create_config_backup(platform, base, record.game,
                               fmt::format(msg::kRestoreBackupLabel, record.label),
                               fmt::format(msg::kRestoreSource, record.id), AllowEmpty::Yes));
  QHV_TRY_ASSIGN(fs::path config_dir, game_config_dir(platform, record.game));

  // Uses the same indexes as kConfigFiles. It catches a file listed twice and afterwards shows
  // which allowed files the backup lacks.
  std::array<bool, kConfigFiles.size()> seen{};
  std::vector<ConfigFileWrite> writes;
  for (const BackupFileRecord& file : record.files) {
    const auto pieces = normalized_backup_path(file.relative_path);
    if (!pieces || pieces->empty()) return fail(bad(msg::kBadBackupPath));
    // The list size stands for no match. Comparing pieces rather than text lets a backslash or
    // doubled-slash spelling match, but letter case must agree.
    std::size_t allowed = kConfigFiles.size();
    for (std::size_t i = 0; i < kConfigFiles.size(); ++i) {
      if (*pieces == pieces_of(kConfigFiles[i])) allowed = i;
    }
    if (allowed == kConfigFiles.size()) return fail(bad(msg::kFileNotRestorable));
    if (seen[allowed]) return fail(bad(msg::kRepeatedBackupFile));
    seen[allowed] = true;
    // Source and target come from the allowed name, never from the manifest's own text.
    const std::string_view relative = kConfigFiles[allowed];
    QHV_TRY_ASSIGN(std::string bytes, platform.files->read_all(folder / msg::kFilesFolder / relative, kConfigFileMaxBytes));
    // The digest is computed on the very bytes that will be written, before they are moved into
    // writes.
    if (sha256_hex(bytes) != file.sha256) {
      return fail(
          LauncherError::other(fmt::format(msg::kBackupDigestMismatch, file.relative_path)));
    }
    writes.push_back({config_file_path(config_dir, relative), std::move(bytes)});
  }
  for (std::size_t i = 0; i < kConfigFiles.size(); ++i) {
    // An entry with nullopt asks for removal, so a backup that lists no files clears all of
    // kConfigFiles.
    if (!seen[i]) writes.push_back({config_file_path(config_dir, kConfigFiles[i]), std::nullopt});
  }
  QHV_TRY(write_config_files_atomically(*platform.files, base, writes));
  return record;
}

Result<ConfigBackupRecord> restore_latest_game_config_backup(const platform::Platform& platform,
                                                             const fs::path& base, ConfigGame game) {
  const std::vector<ConfigBackupRecord> backups = list_game_config_backups(platform, base, game);
  if (backups.empty()) return fail(LauncherError::not_found(std::string(msg::kNoBackupToRestore)));
  // The front entry is taken as the newest, so this depends on the order in which
  // list_game_config_backups returns them.
  return restore_game_config_backup(platform, base, backups.front().id);
}

}  // namespace qhv::config_sync
