/*
 * Converts editions to and from their JSON words and gives their folder names. Reading goes
 * through read_enum_word, a general matcher that answers an index into a word list; the index is
 * then cast to the enumeration.
 */
#include "config_sync/config_game.h"

#include <array>
#include <string>

#include <fmt/format.h>

#include "config_sync/messages.h"

namespace qhv::config_sync {

namespace {

// Indexed by the enumeration's value in both directions, so the words must stand in the order of
// the ConfigGame members.
constexpr std::array<std::string_view, 2> kConfigGameNames = {"vorn", "qv"};

std::string expected_words(std::span<const std::string_view> words) {
  // Two words give `a` or `b`; three give one of `a`, `b`, `c`.
  std::string out = words.size() > 2 ? "one of " : "";
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) out += words.size() == 2 ? " or " : ", ";
    out += fmt::format("`{}`", words[i]);
  }
  return out;
}

}  // namespace

std::string_view config_game_name(ConfigGame game) {
  return kConfigGameNames[static_cast<std::size_t>(game)];
}

std::string_view config_game_folder_name(ConfigGame game) {
  return game == ConfigGame::Vorn ? msg::kVornFolder : msg::kQvFolder;
}

json::Read<std::size_t> read_enum_word(const json::Value& v, std::span<const std::string_view> words,
                                       std::string_view enum_name) {
  if (!v.is_string()) return std::unexpected(json::invalid_type(v, fmt::format("enum {}", enum_name)));
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (words[i] == v.text) return i;
  }
  // Carries the value's position, so the message can point at the offending word.
  return std::unexpected(json::at(
      v.pos, fmt::format("unknown variant `{}`, expected {}", v.text, expected_words(words))));
}

json::Read<ConfigGame> read_config_game(const json::Value& v) {
  auto index = read_enum_word(v, kConfigGameNames, "ConfigGame");
  if (!index) return std::unexpected(std::move(index).error());
  // The index is below the number of words, so the cast yields a declared member.
  return static_cast<ConfigGame>(*index);
}

json::Read<std::vector<ConfigGame>> read_config_game_list(const json::Value& v) {
  return json::read_array(v, read_config_game);
}

void to_json(nlohmann::ordered_json& out, ConfigGame game) { out = config_game_name(game); }

}  // namespace qhv::config_sync
