// The game editions whose configuration files are compared, copied and backed up.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/json_read.h"

namespace qhv::config_sync {

// Which game edition a configuration operation targets: "vorn" or "qv".
enum class ConfigGame : std::uint8_t { Vorn, Qv };

// The JSON word: "vorn" or "qv".
std::string_view config_game_name(ConfigGame game);
// The edition's folder below Saved Games\Morvane, which also names it in messages:
// "Vorn" or "Vorn_fnf".
std::string_view config_game_folder_name(ConfigGame game);

// Only the exact word is accepted (case-sensitive, a JSON string).
json::Read<ConfigGame> read_config_game(const json::Value& v);
json::Read<std::vector<ConfigGame>> read_config_game_list(const json::Value& v);

void to_json(nlohmann::ordered_json& out, ConfigGame game);

// An enumeration written as one of its words: the index of the word `v` holds. Refuses other
// words with "unknown variant `w`, expected `a` or `b`" (two words) or "... expected one of
// `a`, `b`, `c`", and anything but a string as "invalid type: ..., expected enum <name>".
json::Read<std::size_t> read_enum_word(const json::Value& v, std::span<const std::string_view> words,
                                       std::string_view enum_name);

}  // namespace qhv::config_sync
