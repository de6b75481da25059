/*
 * Checks that a JSON value has the members and types of an apply request, then hands back the same
 * value without keeping any decoded field.
 */
#include "config_sync/apply_request.h"

#include <array>

#include "config_sync/config_game.h"

namespace qhv::config_sync {

json::Read<ApplyConfigRequestArg> read_apply_config_request_arg(const json::Value& v) {
  // Only the shape is checked here; the fields are read again by the writer.
  struct Shape {};
  // Turns a typed reader into a field check: the value read is dropped and only an error is passed
  // on, so Shape needs no members.
  auto check = [](auto read) {
    return [read](const json::Value& member, Shape&) -> std::optional<json::Error> {
      auto r = read(member);
      if (!r) return std::move(r).error();
      return std::nullopt;
    };
  };
  // The preview is tested only for being an object; its own fields are not looked at here.
  auto object = [](const json::Value& member) -> json::Read<bool> {
    if (!member.is_object())
      return std::unexpected(json::invalid_type(member, "struct ConfigApplyPreview"));
    return true;
  };
  auto text_list = [](const json::Value& member) {
    return json::read_array(member, json::read_string);
  };
  const std::array<json::Field<Shape>, 5> fields = {{
      {"content", check(json::read_string), true},
      {"selected_keys", check(text_list), true},
      {"target_games", check(read_config_game_list), true},
      {"expected_preview", check(object), true},
      {"source_label", check(json::read_string), true},
  }};
  auto read = json::read_struct<Shape>(v, "ApplyConfigRequest", fields, Shape{},
                                       json::StructForms::ObjectOnly);
  if (!read) return std::unexpected(std::move(read).error());
  // Wraps the JSON exactly as received, not a rebuilt copy of the checked fields.
  return ApplyConfigRequestArg{v};
}

}  // namespace qhv::config_sync
