// Argument types of commands whose subsystems read them as command arguments: the game
// edition of configuration sync, the offline package to import, and the structural checks
// of the launch-option selection and the configuration apply request. The subsystems that
// own the full types read them from the checked JSON value kept here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_read.h"

namespace qhv::commands {

// Which game edition a configuration operation targets: "vorn" or "qv".
enum class ConfigGame : std::uint8_t { Vorn, Qv };

std::string_view config_game_name(ConfigGame game);
json::Read<ConfigGame> read_config_game(const json::Value& v);
json::Read<std::vector<ConfigGame>> read_config_game_list(const json::Value& v);

// The offline package to import: {"type": "directory" | "zip", "path": text}.
struct OfflineSource {
  enum class Type : std::uint8_t { Directory, Zip };
  Type type = Type::Directory;
  std::string path;

  bool operator==(const OfflineSource&) const = default;
};

json::Read<OfflineSource> read_offline_source(const json::Value& v);

// A launch-option selection in one of its accepted shapes: {"items": {id: entry, ...}} (other
// keys ignored) or [{id: entry, ...}], each entry an object or an array. The value is kept
// as sent for the launch subsystem's own reader.
struct SelectionArg {
  json::Value value;
};

json::Read<SelectionArg> read_selection_arg(const json::Value& v);

// The apply request of configuration sync, checked for its five members: content (text),
// selected_keys (list of text), target_games (list of ConfigGame), expected_preview (an
// object) and source_label (text). Kept as sent.
struct ApplyConfigRequestArg {
  json::Value value;
};

json::Read<ApplyConfigRequestArg> read_apply_config_request_arg(const json::Value& v);

}  // namespace qhv::commands
