#include "config_sync/config_game.h"

#include <array>

namespace qhv::config_sync {

namespace {

constexpr std::array<std::string_view, 2> kConfigGameNames = {"vorn", "qv"};

}  // namespace

std::string_view config_game_name(ConfigGame game) {
  return kConfigGameNames[static_cast<std::size_t>(game)];
}

json::Read<ConfigGame> read_config_game(const json::Value& v) {
  auto index = json::read_unit_enum(v, kConfigGameNames, "ConfigGame");
  if (!index) return std::unexpected(std::move(index).error());
  return static_cast<ConfigGame>(*index);
}

json::Read<std::vector<ConfigGame>> read_config_game_list(const json::Value& v) {
  return json::read_array(v, read_config_game);
}

}  // namespace qhv::config_sync
