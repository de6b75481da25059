/*
 * Turns a confirmed preview into changed configuration files. The apply step makes its own
 * preview, refuses if that differs from the confirmed one, and checks writability before it makes
 * a backup. Edits are first built in memory for the editions to change and then go to the writer
 * in one call, so an error found while reading or editing leaves the files untouched. The order of
 * these steps is what protects the user's files and must be kept.
 */
#include "config_sync/apply.h"

#include <fmt/format.h>

#include <map>
#include <optional>
#include <string>
#include <unordered_map>

#include "config_sync/backups.h"
#include "config_sync/config_files.h"
#include "config_sync/messages.h"
#include "config_sync/preview.h"
#include "core/unicode.h"

namespace qhv::config_sync {

namespace {

namespace fs = std::filesystem;
using platform::EntryType;
using platform::Links;

LauncherError with_path(fmt::format_string<std::string> format, const fs::path& path) {
  return LauncherError::other(fmt::format(format, display_path(path)));
}

// The edition's file when it is there: a folder or a missing file is skipped; a file that
// cannot be examined is an error, so it is never passed over unchecked.
Result<std::optional<platform::EntryAttributes>> config_file(const platform::Platform& platform,
                                                             const fs::path& path) {
  QHV_TRY_ASSIGN(auto attributes, platform.files->attributes(path, Links::Follow));
  // Links are followed, so a link to a folder counts as a folder. A folder and a missing file both
  // become an empty optional, which callers take as nothing to do.
  if (attributes && attributes->type == EntryType::Folder) return std::optional<platform::EntryAttributes>{};
  return attributes;
}

// Compares position by position, so the same files listed in another order count as a change. Size
// comes first because it is the cheapest test.
bool same_files(const std::vector<ConfigFileFingerprint>& a, const std::vector<ConfigFileFingerprint>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].size != b[i].size || a[i].path != b[i].path || a[i].sha256 != b[i].sha256) return false;
  }
  return true;
}

Status check_confirmed(const ConfigApplyPreview& fresh, const ConfigApplyPreview& expected) {
  // With equal target counts and no game twice in the fresh list, finding each fresh game in the
  // confirmed list is enough for a full match. For example, fresh A and B against confirmed A and
  // C have equal counts, but B is not found and the apply is refused.
  if (fresh.content_sha256 != expected.content_sha256 || fresh.selected_keys != expected.selected_keys ||
      fresh.targets.size() != expected.targets.size()) {
    return fail(LauncherError::other(std::string(msg::kPreviewChanged)));
  }
  for (const TargetApplyPreview& target : fresh.targets) {
    const TargetApplyPreview* confirmed = nullptr;
    for (const TargetApplyPreview& candidate : expected.targets) {
      if (candidate.game == target.game) {
        confirmed = &candidate;
        break;
      }
    }
    if (confirmed == nullptr) return fail(LauncherError::other(std::string(msg::kPreviewMissingTarget)));
    if (!same_files(target.files, confirmed->files)) {
      return fail(LauncherError::other(
          fmt::format(msg::kFilesChanged, config_game_folder_name(target.game))));
    }
  }
  return {};
}

}  // namespace

Status ensure_game_not_running(const platform::Platform& platform) {
  QHV_TRY_ASSIGN(auto processes, platform.processes->list());
  for (const platform::ProcessInfo& process : processes) {
    // Only the process name is folded, so the constant must itself be in lower case to match.
    if (ascii_lower(process.name) == msg::kGameProcess)
      return fail(LauncherError::other(std::string(msg::kGameRunning)));
  }
  return {};
}

Status ensure_config_writable(const platform::Platform& platform, ConfigGame game) {
  QHV_TRY_ASSIGN(fs::path folder, game_config_dir(platform, game));
  for (std::string_view relative : kConfigFiles) {
    const fs::path path = config_file_path(folder, relative);
    QHV_TRY_ASSIGN(auto attributes, config_file(platform, path));
    if (attributes && attributes->read_only) return fail(with_path(msg::kNotWritable, path));
  }
  return {};
}

Result<std::vector<ConfigFileWrite>> write_target_config(const platform::Platform& platform,
                                                         ConfigGame game,
                                                         const std::vector<ProfileEntry>& entries) {
  QHV_TRY_ASSIGN(fs::path folder, game_config_dir(platform, game));
  // Holds views into entries, which must outlive the map. If a key occurs twice, the later entry
  // wins.
  std::unordered_map<std::string_view, std::string_view> wanted;
  for (const ProfileEntry& entry : entries) wanted[entry.key] = entry.value;

  std::vector<ConfigFileWrite> out;
  for (std::string_view relative : kConfigFiles) {
    const fs::path path = config_file_path(folder, relative);
    QHV_TRY_ASSIGN(auto attributes, config_file(platform, path));
    if (!attributes) continue;
    // Tested again although the apply step has already checked it, because the file may have
    // changed since. It refuses a read-only file even when no line in it would change.
    if (attributes->read_only) return fail(with_path(msg::kReadOnlyOnApply, path));
    QHV_TRY_ASSIGN(std::string bytes, platform.files->read_all(path, kConfigFileMaxBytes));
    if (!is_valid_utf8(bytes)) return fail(with_path(msg::kNotUtf8, path));

    std::string edited;
    edited.reserve(bytes.size());
    bool changed = false;
    // The pieces are appended again with nothing between them, so each must carry its own line
    // ending for the untouched bytes to survive.
    for (std::string_view piece : split_lines(bytes)) {
      const CfgLineResult parsed = parse_cfg_line(piece, CfgMode::Lenient);
      const auto* line = std::get_if<CfgLine>(&parsed);
      const auto it = line ? wanted.find(line->key) : wanted.end();
      // A piece that does not parse, a key that is not selected and a value that is already right
      // are all copied as they are. The test against end() must stay first: past it, both the
      // iterator and line can be used.
      if (it == wanted.end() || it->second == line->value) {
        edited += piece;
        continue;
      }
      // The offsets count within the piece. In fps "60" with value_start 5 and value_end 7, a
      // wanted 144 gives fps "144"; the key, spacing and anything after the value are kept.
      edited += piece.substr(0, line->value_start);
      edited += it->second;
      edited += piece.substr(line->value_end);
      changed = true;
    }
    if (changed) out.push_back({path, std::move(edited)});
  }
  return out;
}

Result<ApplyConfigResult> apply_game_config(const platform::Platform& platform, const fs::path& base,
                                            const ApplyConfigRequest& request) {
  QHV_TRY(ensure_game_not_running(platform));
  // Duplicates are dropped here so that an edition is not backed up and written twice.
  const std::vector<ConfigGame> targets = unique_target_games(request.target_games);
  QHV_TRY_ASSIGN(ConfigApplyPreview fresh, preview_game_config_apply(platform, request.content,
                                                                     request.selected_keys, targets));
  QHV_TRY(check_confirmed(fresh, request.expected_preview));
  QHV_TRY_ASSIGN(std::vector<ProfileEntry> entries,
                 parse_profile_content(request.content, request.selected_keys));
  // A separate pass before the first backup: a read-only file in the second edition stops the call
  // before the first one gets a backup. Editions with nothing to replace are not checked.
  for (const TargetApplyPreview& target : fresh.targets) {
    if (target.replace_count > 0) QHV_TRY(ensure_config_writable(platform, target.game));
  }

  const std::string source_label(trim_white_space(request.source_label));
  std::map<ConfigGame, std::string> backups;
  std::vector<ConfigFileWrite> writes;
  for (const TargetApplyPreview& target : fresh.targets) {
    if (target.replace_count == 0) continue;
    // The backup is made before the edits are built, and a failure ends the call before any
    // configuration file is written. Backups already made for earlier editions are not removed.
    QHV_TRY_ASSIGN(
        ConfigBackupRecord backup,
        create_config_backup(platform, base, target.game,
                             fmt::format(msg::kApplyBackupLabel, source_label),
                             fmt::format(msg::kApplySource, source_label), AllowEmpty::No));
    backups[target.game] = backup.id;
    QHV_TRY_ASSIGN(std::vector<ConfigFileWrite> edits, write_target_config(platform, target.game, entries));
    for (ConfigFileWrite& edit : edits) writes.push_back(std::move(edit));
  }
  // The edits of all editions go into one write, so they form a single transaction. An empty list
  // starts none.
  if (!writes.empty()) QHV_TRY(write_config_files_atomically(*platform.files, base, writes));

  ApplyConfigResult result;
  for (const TargetApplyPreview& target : fresh.targets) {
    TargetApplyResult row{target.game, target.replace_count, target.unchanged_count, target.missing_count, {}};
    // Editions without replacements have no entry in the map, so their backup_id stays empty.
    if (auto it = backups.find(target.game); it != backups.end()) row.backup_id = it->second;
    result.targets.push_back(std::move(row));
  }
  return result;
}

}  // namespace qhv::config_sync
