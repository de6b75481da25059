/*
 * Turns parsed JSON arguments into the types the commands take, stopping at the first error. Games
 * and offline sources are decoded completely, while launch selections and configuration requests
 * are only checked for shape and then passed on as the original JSON value. The readers share one
 * form, a value in and a result or error out, so they can be nested, as the game list does with
 * the single game.
 */
#include "commands/arg_types.h"

#include <array>
#include <optional>

#include "commands/args.h"

namespace qhv::commands {

namespace {

// Indexed by the enum's numeric value when writing, and the index found when reading is cast back
// to the enum. The order must therefore match the enumerators of ConfigGame: "qv" is index 1 both
// ways.
constexpr std::array<std::string_view, 2> kConfigGameNames = {"vorn", "qv"};
// Serves only the unknown-variant error; the accepted words are compared in read_offline_source,
// so a new type has to be added in both places.
constexpr std::array<std::string_view, 2> kOfflineSourceTypes = {"directory", "zip"};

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

// Internally tagged by "type"; the other members of the object are ignored.
json::Read<OfflineSource> read_offline_source(const json::Value& v) {
  if (!v.is_object())
    return std::unexpected(json::invalid_type(v, "internally tagged enum OfflineSource"));
  const json::Value* type = nullptr;
  const json::Value* path = nullptr;
  for (std::size_t i = 0; i < v.keys.size(); ++i) {
    // Keys and items run in parallel. A slot that is already filled marks a repeat: with the keys
    // type, path, type, the third one ends the read with an error at its own position, even if
    // both values are equal.
    const json::Value** slot = v.keys[i] == "type" ? &type : v.keys[i] == "path" ? &path : nullptr;
    if (slot == nullptr) continue;
    if (*slot != nullptr)
      return std::unexpected(json::duplicate_field(v.key_positions[i], v.keys[i]));
    *slot = &v.items[i];
  }
  // The type is settled before the path is looked at, so {"type": "rar"} reports an unknown
  // variant and not the missing path.
  if (type == nullptr) return std::unexpected(json::missing_field(v.end, "type"));
  if (!type->is_string()) return std::unexpected(json::invalid_type(*type, "variant identifier"));
  OfflineSource source;
  if (type->text == "directory") {
    source.type = OfflineSource::Type::Directory;
  } else if (type->text == "zip") {
    source.type = OfflineSource::Type::Zip;
  } else {
    return std::unexpected(json::unknown_variant(*type, type->text, kOfflineSourceTypes));
  }
  if (path == nullptr) return std::unexpected(json::missing_field(v.end, "path"));
  auto text = json::read_string(*path);
  if (!text) return std::unexpected(std::move(text).error());
  source.path = std::move(*text);
  return source;
}

namespace {

// Looks one level deep: the members of each entry are not read, and an empty map passes.
std::optional<json::Error> check_selection_items(const json::Value& items) {
  if (!items.is_object()) return json::invalid_type(items, "a map");
  for (const json::Value& entry : items.items) {
    if (!entry.is_object() && !entry.is_array()) {
      return json::invalid_type(entry, "struct SelectionEntry");
    }
  }
  return std::nullopt;
}

}  // namespace

json::Read<SelectionArg> read_selection_arg(const json::Value& v) {
  // The positional form of the struct: the only element stands for `items`. So [{}] passes, while
  // [] and [{}, {}] fail on their length.
  if (v.is_array()) {
    if (v.items.size() != 1) {
      return std::unexpected(json::invalid_length(v.end, v.items.size(),
                                                  "struct LaunchOptionSelection with 1 element"));
    }
    if (auto error = check_selection_items(v.items[0])) return std::unexpected(std::move(*error));
    return SelectionArg{v};
  }
  if (!v.is_object()) return std::unexpected(json::invalid_type(v, "struct LaunchOptionSelection"));
  const json::Value* items = nullptr;
  for (std::size_t i = 0; i < v.keys.size(); ++i) {
    // Other keys are ignored, and the loop goes on after a match so that a second "items" is
    // noticed.
    if (v.keys[i] != "items") continue;
    if (items != nullptr)
      return std::unexpected(json::duplicate_field(v.key_positions[i], "items"));
    items = &v.items[i];
  }
  if (items == nullptr) return std::unexpected(json::missing_field(v.end, "items"));
  if (auto error = check_selection_items(*items)) return std::unexpected(std::move(*error));
  // Holds the whole value and not just `items`, so a later reader can meet either the object or
  // the one-element array.
  return SelectionArg{v};
}

json::Read<ApplyConfigRequestArg> read_apply_config_request_arg(const json::Value& v) {
  // Only the shape is checked here; the fields are read again by configuration sync.
  struct Shape {};
  // Adapts a typed reader to a field of the empty Shape: the value it reads is thrown away and
  // only its error is kept.
  auto check = [](auto read) {
    return [read](const json::Value& member, Shape&) -> std::optional<json::Error> {
      auto r = read(member);
      if (!r) return std::move(r).error();
      return std::nullopt;
    };
  };
  // The `true` merely signals success, since `check` discards it; the preview's own members are
  // not examined.
  auto object = [](const json::Value& member) -> json::Read<bool> {
    if (!member.is_object())
      return std::unexpected(json::invalid_type(member, "struct ConfigApplyPreview"));
    return true;
  };
  const std::array<json::Field<Shape>, 5> fields = {{
      {"content", check(json::read_string), true},
      {"selected_keys", check(read_string_list), true},
      {"target_games", check(read_config_game_list), true},
      {"expected_preview", check(object), true},
      {"source_label", check(json::read_string), true},
  }};
  auto read = json::read_struct<Shape>(v, "ApplyConfigRequest", fields, Shape{},
                                       json::StructForms::ObjectOnly);
  if (!read) return std::unexpected(std::move(read).error());
  return ApplyConfigRequestArg{v};
}

}  // namespace qhv::commands
