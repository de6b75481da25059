// The message of a later start, the same on every system.
#include <array>

#include "core/json_read.h"
#include "core/json_record.h"
#include "platform/SingleInstance.h"

namespace qhv::platform {

namespace {

json::Field<SecondStart> required(json::Field<SecondStart> f) {
  f.required = true;
  return f;
}

// Writer and reader share this table, so their key names can't drift apart. It is static because
// the returned span only points into it.
std::span<const json::Field<SecondStart>> fields() {
  static const std::array<json::Field<SecondStart>, 2> table = {
      required(json::field("args", &SecondStart::args,
                           [](const json::Value& v) { return json::read_array(v, json::read_string); })),
      required(json::field("cwd", &SecondStart::working_dir, json::read_string)),
  };
  return table;
}

}  // namespace

std::string encode_second_start(const SecondStart& start) {
  // Indent -1 keeps the JSON on one line, and line feeds inside strings are escaped, so the
  // newline added by the sender is the only one. Arguments that aren't valid UTF-8 get replacement
  // characters instead of an exception.
  return json::write_struct(start, fields()).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

Result<SecondStart> decode_second_start(std::string_view line) {
  auto document = json::parse(line, {.max_bytes = kSecondStartMaxBytes});
  if (!document) return fail(LauncherError::other(document.error().message));
  auto start = json::read_struct<SecondStart>(*document, "SecondStart", fields(), {}, json::StructForms::ObjectOnly);
  if (!start) return fail(LauncherError::other(start.error().message));
  return std::move(*start);
}

}  // namespace qhv::platform
