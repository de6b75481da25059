/*
 * Writes the lines the shell sends to the page and reads the options of its dialog operations. The
 * two option readers check that they got an object, then pull each member through read_member,
 * which leaves the default in place for a missing one and stops at the first error. Errors come
 * back as values, for the caller to turn into a refusal.
 */
#include "shell/protocol.h"

#include <fmt/format.h>

#include <array>

#include "commands/args.h"

namespace qhv::shell {

namespace {

// Members are looked up by their last occurrence, as in any JSON map.
const json::Value* member(const json::Value& object, std::string_view key) {
  return commands::find_arg(object, key);
}

// A missing or null member is no error and leaves `out` untouched, so the caller's initial value
// is the default. A value of the wrong type gives an error that starts with the member's name,
// such as "`title`: " and then the reader's detail.
template <class T, class R>
std::optional<json::Error> read_member(const json::Value& object, std::string_view key, R read,
                                       T& out) {
  const json::Value* v = member(object, key);
  if (v == nullptr || v->is_null()) return std::nullopt;
  auto r = read(*v);
  if (!r) return json::Error{fmt::format("`{}`: {}", key, commands::reader_detail(r.error()))};
  out = std::move(*r);
  return std::nullopt;
}

json::Read<FileFilter> read_filter(const json::Value& v) {
  if (!v.is_object()) return std::unexpected(json::invalid_type(v, "struct DialogFilter"));
  FileFilter filter;
  if (auto e = read_member(v, "name", json::read_string, filter.name)) return std::unexpected(*e);
  if (auto e = read_member(v, "extensions", commands::read_string_list, filter.extensions)) {
    return std::unexpected(*e);
  }
  return filter;
}

}  // namespace

// The last key follows `ok`: id 7 with a resolved "null" gives {"id":7,"ok":true,"value":null}.
// Any text that is not valid JSON in `answer.json` would break the whole line.
std::string answer_line(std::optional<std::uint64_t> id, const commands::CommandAnswer& answer) {
  // The answer's text comes from our JSON writer, so it can be placed as it is.
  return fmt::format(R"({{"id":{},"ok":{},"{}":{}}})", id ? fmt::to_string(*id) : std::string("null"),
                     answer.ok ? "true" : "false", answer.ok ? "value" : "error", answer.json);
}

std::string event_line(std::string_view name, const nlohmann::ordered_json& payload) {
  nlohmann::ordered_json line;
  line["event"] = std::string(name);
  line["payload"] = payload;
  // Indent -1 keeps the document on one line. The replace handler swaps invalid UTF-8 for the
  // replacement character, where the default handler would throw.
  return line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string message_answer_label(const MessageOptions& options, bool ok_chosen) {
  const std::string ok = options.ok_label.empty() ? std::string("确定") : options.ok_label;
  if (ok_chosen || options.cancel_label.empty()) return ok;
  return options.cancel_label;
}

json::Read<OpenDialogOptions> read_open_dialog_options(const json::Value& v) {
  if (!v.is_object()) return std::unexpected(json::invalid_type(v, "struct OpenDialogOptions"));
  OpenDialogOptions options;
  bool multiple = false;
  if (auto e = read_member(v, "directory", json::read_bool, options.directory))
    return std::unexpected(*e);
  if (auto e = read_member(v, "multiple", json::read_bool, multiple)) return std::unexpected(*e);
  // The member is read only to refuse true; false, null or absent all mean a single path.
  if (multiple) return std::unexpected(json::Error{"choosing several paths is not supported"});
  if (auto e = read_member(v, "title", json::read_string, options.title))
    return std::unexpected(*e);
  // Binds read_filter, because read_member expects a reader that takes the value alone.
  auto read_filters = [](const json::Value& list) { return json::read_array(list, read_filter); };
  if (auto e = read_member(v, "filters", read_filters, options.filters)) return std::unexpected(*e);
  return options;
}

json::Read<MessageOptions> read_message_options(const json::Value& v) {
  if (!v.is_object()) return std::unexpected(json::invalid_type(v, "struct MessageDialogOptions"));
  MessageOptions options;
  if (auto e = read_member(v, "message", json::read_string, options.message))
    return std::unexpected(*e);
  if (auto e = read_member(v, "title", json::read_string, options.title))
    return std::unexpected(*e);
  if (auto e = read_member(v, "okLabel", json::read_string, options.ok_label))
    return std::unexpected(*e);
  if (auto e = read_member(v, "cancelLabel", json::read_string, options.cancel_label)) {
    return std::unexpected(*e);
  }
  // Stays in force when the page sends no kind, and so selects MessageKind::Info.
  std::string kind = "info";
  if (auto e = read_member(v, "kind", json::read_string, kind)) return std::unexpected(*e);
  // The branches below pick entries by index, so the order here must match them.
  static constexpr std::array<std::string_view, 3> kKinds = {"info", "warning", "error"};
  if (kind == kKinds[0]) {
    options.kind = MessageKind::Info;
  } else if (kind == kKinds[1]) {
    options.kind = MessageKind::Warning;
  } else if (kind == kKinds[2]) {
    options.kind = MessageKind::Error;
  } else {
    // unknown_variant wants a JSON value, but read_string has left only the text, so a string
    // value is rebuilt around it.
    json::Value where;
    where.type = json::Type::String;
    where.text = kind;
    return std::unexpected(
        json::Error{commands::reader_detail(json::unknown_variant(where, kind, kKinds))});
  }
  return options;
}

}  // namespace qhv::shell
