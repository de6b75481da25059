// Profile text: the shareable lines of chosen settings, generated from an edition's files and
// checked strictly when it comes back.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "config_sync/catalog.h"
#include "config_sync/records.h"
#include "core/error.h"
#include "platform/Platform.h"

namespace qhv::config_sync {

// Counted in bytes, not characters.
inline constexpr std::size_t MAX_PROFILE_CONTENT_BYTES = 16384;

// One accepted setting: the value exactly as written between the quotes.
struct ProfileEntry {
  std::string key;
  std::string value;
  ConfigKeyDef row;
  bool operator==(const ProfileEntry&) const = default;
};

// Stable sort into catalogue order; keys outside the catalogue go last, in their order.
void sort_profile_keys(std::vector<ProfileEntry>& entries);

// The selected entries of `content`, in catalogue order. Refused, each with its fixed text
// (kind other): more than 16 KiB; a line the strict grammar refuses ("第 N 行：..."), a key
// outside the catalogue, a value that is no finite decimal number, a key given twice; no
// entry at all; an empty selection, or selected keys the text does not set.
Result<std::vector<ProfileEntry>> parse_profile_content(std::string_view content,
                                                        const std::vector<std::string>& selected_keys);

// key "value" per entry, in the given order.
std::vector<std::string> render_profile_lines(const std::vector<ProfileEntry>& entries);

// Each edition once, at its first place.
std::vector<ConfigGame> unique_target_games(const std::vector<ConfigGame>& games);

// Profile text of the selected keys that `source` sets, in catalogue order. Fails when the
// edition has neither file (not_found), when a selected key has conflicting values, and when
// no selected key is set.
Result<GeneratedConfigContent> generate_game_config_content(const platform::Platform& platform,
                                                            ConfigGame source,
                                                            const std::vector<std::string>& selected_keys);

}  // namespace qhv::config_sync
