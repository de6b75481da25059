// Reading a command's arguments by key, with the shell's own rejection texts.
//
// An argument spec pairs a camelCase key with the reader of its value:
//   required("jobId", json::read_string)      the key must be present
//   optional("timeoutMs", json::read_u64)     absent or null gives none
// The first argument that cannot be read rejects the whole call with a plain text:
//   invalid args `paused` for command `pause_install`: command pause_install missing required key
//   paused
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "core/error.h"
#include "core/json_read.h"

namespace qhv::commands {

// What an argument reader produces for a spec whose reader is `R`.
template <class R>
using ReadValue = typename std::invoke_result_t<R, const json::Value&>::value_type;

template <class R>
struct RequiredArg {
  using value_type = ReadValue<R>;
  std::string_view key;
  R read;
};

template <class R>
struct OptionalArg {
  using value_type = std::optional<ReadValue<R>>;
  std::string_view key;
  R read;
};

template <class R>
RequiredArg<R> required(std::string_view key, R read) {
  return {key, std::move(read)};
}
template <class R>
OptionalArg<R> optional(std::string_view key, R read) {
  return {key, std::move(read)};
}

// The arguments of one call, as a command reads them.
struct ArgSource {
  std::string_view command;
  const json::Value* args = nullptr;  // the argument value; null for a bytes payload
};

// "invalid args `{key}` for command `{command}`: {detail}".
std::string invalid_args_text(std::string_view key, std::string_view command,
                              std::string_view detail);
// "command {command} missing required key {key}".
std::string missing_key_text(std::string_view command, std::string_view key);
// "command {command} expected a value for key {key} but the IPC call used a bytes payload".
std::string bytes_payload_text(std::string_view command, std::string_view key);

// The reader's description without its " at line N column M" tail: the position would point
// into the bridge's own message, which the page never sees.
std::string reader_detail(const json::Error& error);

// The value under `key`, or null when the arguments are not an object or lack the key.
const json::Value* find_arg(const json::Value& args, std::string_view key);

// The refusal of argument `key`: kind other, its text the finished rejection text.
std::unexpected<LauncherError> invalid_arg(std::string_view key, std::string_view command,
                                           std::string_view detail);

// Reads one argument; the error's text is the finished rejection text.
template <class R>
Result<ReadValue<R>> read_arg(const ArgSource& src, const RequiredArg<R>& spec) {
  if (src.args == nullptr) {
    return invalid_arg(spec.key, src.command, bytes_payload_text(src.command, spec.key));
  }
  const json::Value* value = find_arg(*src.args, spec.key);
  if (value == nullptr) {
    return invalid_arg(spec.key, src.command, missing_key_text(src.command, spec.key));
  }
  auto read = spec.read(*value);
  if (!read) return invalid_arg(spec.key, src.command, reader_detail(read.error()));
  return std::move(*read);
}

template <class R>
Result<std::optional<ReadValue<R>>> read_arg(const ArgSource& src, const OptionalArg<R>& spec) {
  if (src.args == nullptr) {
    return invalid_arg(spec.key, src.command, bytes_payload_text(src.command, spec.key));
  }
  const json::Value* value = find_arg(*src.args, spec.key);
  if (value == nullptr || value->is_null()) return std::optional<ReadValue<R>>{};
  auto read = spec.read(*value);
  if (!read) return invalid_arg(spec.key, src.command, reader_detail(read.error()));
  return std::optional<ReadValue<R>>(std::move(*read));
}

// A list of text: a JSON array of strings.
json::Read<std::vector<std::string>> read_string_list(const json::Value& v);

}  // namespace qhv::commands
