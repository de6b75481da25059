// Reading an edition's two configuration files into one entry per catalogue key.
#pragma once

#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "config_sync/catalog.h"
#include "config_sync/records.h"
#include "core/error.h"
#include "platform/Platform.h"

namespace qhv::config_sync {

// One line that sets a catalogue key: in which file, and the text between the quotes.
struct KeyOccurrence {
  std::string_view location;  // "local/settings.cfg" or "profile/profile.cfg"
  std::string_view value;
};
// Per key, its occurrences in the order they were found.
using KeyOccurrences = std::unordered_map<std::string_view, std::vector<KeyOccurrence>>;

// One entry per catalogue row, in catalogue order, with the distinct values and locations of
// its occurrences in order of first appearance.
std::vector<GameConfigEntry> build_config_entries(std::span<const ConfigKeyDef> catalog,
                                                  const KeyOccurrences& occurrences);

// Reads only: a missing file, a folder or anything but a file (links followed) in its place
// is skipped; a file that cannot be read fails with kind io, one that is not UTF-8 with kind
// other. Malformed lines, comments and keys outside the catalogue are ignored.
Result<GameConfigSnapshot> scan_game_config(const platform::Platform& platform, ConfigGame game);

// vorn, then qv; the first failure is the answer.
Result<GameConfigScanResult> scan_game_configs(const platform::Platform& platform);

}  // namespace qhv::config_sync
