// The messages between the page and the shell, one JSON document each:
//   page -> shell   {"id": 7, "cmd": "load_settings", "args": {...}}
//                   {"id": 8, "cmd": "ping_host", "bytes": true}   (raw bytes instead of arguments)
//   shell -> page   {"id": 7, "ok": true, "value": ...}
//                   {"id": 7, "ok": false, "error": {"kind": ..., "message": ...} | "text"}
//                   {"id": null, "ok": false, "error": "text"}  (a message without a usable id)
//                   {"event": "install://progress", "payload": ...}
// The desktop bridge and the headless host speak the same messages.
#pragma once

#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/command_call.h"
#include "core/json_read.h"
#include "shell/page_request.h"

namespace qhv::shell {

// {"id":N,"ok":...,"value"|"error":...}, with "id":null for a message whose id could not be
// read; the answer's JSON text is already written.
std::string answer_line(std::optional<std::uint64_t> id, const commands::CommandAnswer& answer);
// {"event":name,"payload":payload}.
std::string event_line(std::string_view name, const nlohmann::ordered_json& payload);

// Options of the shell's dialog operations, read from the request's arguments.
struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot
};

struct OpenDialogOptions {
  bool directory = false;
  std::string title;
  std::vector<FileFilter> filters;
};

enum class MessageKind : std::uint8_t { Info, Warning, Error };

struct MessageOptions {
  std::string message;
  std::string title;
  MessageKind kind = MessageKind::Info;
  std::string ok_label;      // empty: the box's own label
  std::string cancel_label;  // empty: a box with the ok button alone
};

// The label a message box answers with: the ok label (or "确定" when none was given) for the
// ok button, and for the cancel button or a closed box the cancel label, or the ok label
// when the box has no cancel button.
std::string message_answer_label(const MessageOptions& options, bool ok_chosen);

json::Read<OpenDialogOptions> read_open_dialog_options(const json::Value& v);
json::Read<MessageOptions> read_message_options(const json::Value& v);

}  // namespace qhv::shell
