// The game editions whose configuration files are compared, copied and backed up.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/json_read.h"

namespace qhv::config_sync {

// Which game edition a configuration operation targets: "vorn" or "qv".
enum class ConfigGame : std::uint8_t { Vorn, Qv };

std::string_view config_game_name(ConfigGame game);
json::Read<ConfigGame> read_config_game(const json::Value& v);
json::Read<std::vector<ConfigGame>> read_config_game_list(const json::Value& v);

}  // namespace qhv::config_sync
