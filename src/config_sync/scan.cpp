/*
 * Reads a game's configuration files and reports which catalogue keys they set. File text is
 * checked as UTF-8, fingerprinted, split into lines and parsed; settings the catalogue knows are
 * gathered by key, in file order and then line order. build_config_entries turns that map into one
 * entry per catalogue row and settles presence, the single value and conflicts.
 */
#include "config_sync/scan.h"

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "config_sync/config_files.h"
#include "config_sync/messages.h"
#include "platform/FileSystem.h"

namespace qhv::config_sync {

namespace {

namespace fs = std::filesystem;

// The file's bytes, or none when there is no file to read at `path`.
Result<std::optional<std::string>> read_config_file(const platform::FileSystem& files, const fs::path& path) {
  auto attributes = files.attributes(path, platform::Links::Follow);
  // A failed lookup, a missing path and a folder all count as no file. The tests must keep this
  // order, because the later ones dereference the earlier results. A failing read further down is
  // an error instead.
  if (!attributes || !*attributes || (*attributes)->type != platform::EntryType::File) {
    return std::optional<std::string>{};
  }
  QHV_TRY_ASSIGN(std::string bytes, files.read_all(path, kConfigFileMaxBytes));
  return std::optional<std::string>(std::move(bytes));
}

void add_once(std::vector<std::string>& list, std::string_view text) {
  if (std::find(list.begin(), list.end(), text) == list.end()) list.emplace_back(text);
}

}  // namespace

std::vector<GameConfigEntry> build_config_entries(std::span<const ConfigKeyDef> catalog,
                                                  const KeyOccurrences& occurrences) {
  std::vector<GameConfigEntry> entries;
  entries.reserve(catalog.size());
  for (const ConfigKeyDef& row : catalog) {
    GameConfigEntry entry;
    entry.key = row.key;
    entry.label = row.label;
    entry.section = row.section;
    if (auto it = occurrences.find(row.key); it != occurrences.end()) {
      for (const KeyOccurrence& occurrence : it->second) {
        add_once(entry.values, occurrence.value);
        add_once(entry.locations, occurrence.location);
      }
    }
    // A key set to empty text would count as present, since the list then holds one empty string.
    // Values 1, 2, 1 leave two distinct ones, so conflict is true and value stays unset. The same
    // value in two files gives one value, two locations and no conflict.
    entry.present = !entry.values.empty();
    entry.conflict = entry.values.size() > 1;
    if (entry.values.size() == 1) entry.value = entry.values.front();
    entries.push_back(std::move(entry));
  }
  return entries;
}

Result<GameConfigSnapshot> scan_game_config(const platform::Platform& platform, ConfigGame game) {
  QHV_TRY_ASSIGN(const fs::path folder, game_config_dir(platform, game));
  GameConfigSnapshot snapshot;
  snapshot.game = game;
  snapshot.root_path = folder_text(folder);

  // The texts stay alive until the entries are built: occurrences point into them.
  std::vector<std::string> texts;
  // The reservation is needed for correctness: growth would move the strings, and short ones may
  // keep their characters inside the object, so views into them would dangle.
  texts.reserve(kConfigFiles.size());
  KeyOccurrences occurrences;
  for (std::string_view relative_name : kConfigFiles) {
    const fs::path path = config_file_path(folder, relative_name);
    QHV_TRY_ASSIGN(std::optional<std::string> bytes, read_config_file(*platform.files, path));
    if (!bytes) continue;
    std::string path_text = folder_text(path);
    if (!is_valid_utf8(*bytes)) return fail(LauncherError::other(fmt::format(msg::kNotUtf8, path_text)));
    // Digest and size must be taken before the next statement moves the bytes away.
    snapshot.files.push_back({std::move(path_text), sha256_hex(*bytes), bytes->size()});
    const std::string& text = texts.emplace_back(std::move(*bytes));
    for (std::string_view line : split_lines(text)) {
      const CfgLineResult parsed = parse_cfg_line(line, CfgMode::Lenient);
      const auto* setting = std::get_if<CfgLine>(&parsed);
      // Lines that do not parse as a setting and keys outside the catalogue are skipped without an
      // error.
      if (setting == nullptr || find_catalog_key(setting->key) == nullptr) continue;
      occurrences[setting->key].push_back({relative_name, setting->value});
    }
  }

  // A file that exists but is empty still counts as detected.
  snapshot.detected = !snapshot.files.empty();
  snapshot.entries = build_config_entries(config_key_catalog(), occurrences);
  return snapshot;
}

Result<GameConfigScanResult> scan_game_configs(const platform::Platform& platform) {
  GameConfigScanResult result;
  // An error in either game ends the whole scan, with no partial result.
  QHV_TRY_ASSIGN(result.vorn, scan_game_config(platform, ConfigGame::Vorn));
  QHV_TRY_ASSIGN(result.qv, scan_game_config(platform, ConfigGame::Qv));
  return result;
}

}  // namespace qhv::config_sync
