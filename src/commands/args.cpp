/*
 * Builds the rejection texts for command arguments and finds argument values in the JSON the page
 * sent. The read_arg templates look a value up through find_arg, hand it to the spec's reader and
 * pass a reader's failure through reader_detail. invalid_arg then wraps that detail, or a
 * missing-key or bytes-payload text, into the error.
 */
#include "commands/args.h"

#include <fmt/format.h>

namespace qhv::commands {

std::string invalid_args_text(std::string_view key, std::string_view command,
                              std::string_view detail) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, detail);
}

std::unexpected<LauncherError> invalid_arg(std::string_view key, std::string_view command,
                                           std::string_view detail) {
  return fail(LauncherError::other(invalid_args_text(key, command, detail)));
}

std::string missing_key_text(std::string_view command, std::string_view key) {
  return fmt::format("command {} missing required key {}", command, key);
}

std::string bytes_payload_text(std::string_view command, std::string_view key) {
  return fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload",
                     command, key);
}

std::string reader_detail(const json::Error& error) {
  std::string_view text = error.message;
  const auto at = text.rfind(" at line ");
  if (at == std::string_view::npos) return std::string(text);
  // Only a tail of the exact form " at line <digits> column <digits>" is a position.
  std::string_view tail = text.substr(at + 9);
  auto digits = [](std::string_view& s) {
    std::size_t n = 0;
    while (n < s.size() && s[n] >= '0' && s[n] <= '9') ++n;
    s.remove_prefix(n);
    return n > 0;
  };
  if (!digits(tail) || !tail.starts_with(" column ")) return std::string(text);
  tail.remove_prefix(8);
  if (!digits(tail) || !tail.empty()) return std::string(text);
  return std::string(text.substr(0, at));
}

const json::Value* find_arg(const json::Value& args, std::string_view key) {
  // With an array, text or null here, a required key reads as missing and an optional one as none.
  if (!args.is_object()) return nullptr;
  // A key sent twice counts once, with its last value, as in any JSON map.
  const json::Value* found = nullptr;
  for (std::size_t i = 0; i < args.keys.size(); ++i) {
    if (args.keys[i] == key) found = &args.items[i];
  }
  return found;
}

json::Read<std::vector<std::string>> read_string_list(const json::Value& v) {
  return json::read_array(v, json::read_string);
}

}  // namespace qhv::commands
