/*
 * Compares the selected settings of a profile text with what each chosen edition's files hold now,
 * and sums up the outcome per target. The text is parsed once; each edition is then scanned and
 * every parsed entry is classed as missing, unchanged or to be replaced. The result also carries a
 * digest of the parsed settings and the file records of each scan, which together identify the
 * state that was previewed. The first failure ends the whole preview, so there is never a partial
 * one.
 */
#include "config_sync/preview.h"

#include <algorithm>
#include <unordered_map>

#include <fmt/format.h>

#include "config_sync/config_files.h"
#include "config_sync/messages.h"
#include "config_sync/profile.h"
#include "config_sync/scan.h"

namespace qhv::config_sync {

namespace {

Result<TargetApplyPreview> preview_target(const platform::Platform& platform, ConfigGame game,
                                          const std::vector<ProfileEntry>& entries) {
  QHV_TRY_ASSIGN(GameConfigSnapshot snapshot, scan_game_config(platform, game));
  if (!snapshot.detected) {
    return fail(LauncherError::not_found(fmt::format(msg::kNotDetected, config_game_folder_name(game))));
  }
  std::unordered_map<std::string_view, const GameConfigEntry*> by_key;
  // The map holds views of the keys and pointers into snapshot.entries, so that vector must stay
  // unmoved and unchanged until the loop below ends; only snapshot.files is moved out.
  for (const GameConfigEntry& entry : snapshot.entries) by_key.emplace(entry.key, &entry);

  TargetApplyPreview target;
  target.game = game;
  target.files = std::move(snapshot.files);
  for (const ProfileEntry& wanted : entries) {
    auto it = by_key.find(wanted.key);
    if (it == by_key.end()) return fail(LauncherError::other(fmt::format(msg::kUnknownKey, wanted.key)));
    const GameConfigEntry& current = *it->second;
    ApplyPreviewItem item{wanted.key, std::string(wanted.row.label), wanted.row.section,
                          wanted.value, current.values, PreviewStatus::Missing};
    // Presence has to be tested first: all_of is true for an empty list, so a key without values
    // would otherwise count as unchanged.
    if (!current.present) {
      ++target.missing_count;
    } else if (std::all_of(current.values.begin(), current.values.end(),
                           [&](const std::string& value) { return value == wanted.value; })) {
      item.status = PreviewStatus::Unchanged;
      ++target.unchanged_count;
    } else {
      // Values are compared as text, not as numbers: a file holding "1" against a wanted "1.0" is
      // a replacement.
      item.status = PreviewStatus::Replace;
      ++target.replace_count;
      // A conflicting entry counts in both replace_count and conflict_count, so the conflicts are
      // a part of the replacements and must not be added to them.
      if (current.conflict) ++target.conflict_count;
    }
    target.items.push_back(std::move(item));
  }
  return target;
}

}  // namespace

Result<ConfigApplyPreview> preview_game_config_apply(const platform::Platform& platform,
                                                     std::string_view content,
                                                     const std::vector<std::string>& selected_keys,
                                                     const std::vector<ConfigGame>& target_games) {
  if (target_games.empty()) return fail(LauncherError::other(std::string(msg::kNoTargetGame)));
  const std::vector<ConfigGame> targets = unique_target_games(target_games);
  QHV_TRY_ASSIGN(const std::vector<ProfileEntry> entries, parse_profile_content(content, selected_keys));
  // Rendered from the parsed entries, so the digest ignores line order and unselected settings,
  // but a value written "1.0" instead of "1" changes it.
  const std::string canonical = join_lines(render_profile_lines(entries));

  ConfigApplyPreview preview;
  for (ConfigGame game : targets) {
    QHV_TRY_ASSIGN(TargetApplyPreview target, preview_target(platform, game, entries));
    preview.targets.push_back(std::move(target));
  }
  preview.content_sha256 = sha256_hex(canonical);
  for (const ProfileEntry& entry : entries) preview.selected_keys.push_back(entry.key);
  return preview;
}

}  // namespace qhv::config_sync
