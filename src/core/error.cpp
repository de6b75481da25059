#include "core/error.h"

#include <cstring>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace qhv {

namespace {

// Text in debug notation: quoted, with quotes, backslashes and control characters escaped.
std::string debug_quote(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          out += fmt::format("\\u{{{:x}}}", c);
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

std::string system_text(int code) {
  // strerror_r in its GNU form returns the text; it never fails for a valid buffer.
  char buffer[256];
  const char* text = strerror_r(code, buffer, sizeof buffer);
  return fmt::format("{} (os error {})", text, code);
}

}  // namespace

std::string_view error_kind_name(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::Io: return "io";
    case ErrorKind::Http: return "http";
    case ErrorKind::Manifest: return "manifest";
    case ErrorKind::Verification: return "verification";
    case ErrorKind::Settings: return "settings";
    case ErrorKind::InvalidPath: return "invalid_path";
    case ErrorKind::Cancelled: return "cancelled";
    case ErrorKind::NotFound: return "not_found";
    case ErrorKind::Other: return "other";
  }
  return "other";
}

LauncherError LauncherError::io(std::error_code ec) {
  if (ec.category() == std::system_category() || ec.category() == std::generic_category()) {
    return io_errno(ec.value());
  }
  return io_message(ec.message());
}

LauncherError LauncherError::io_errno(int errno_value) {
  LauncherError e(ErrorKind::Io, system_text(errno_value));
  e.os_code_ = errno_value;
  return e;
}

LauncherError LauncherError::io_message(std::string text) {
  return LauncherError(ErrorKind::Io, std::move(text));
}

LauncherError LauncherError::http(std::string text, std::optional<std::uint16_t> status) {
  LauncherError e(ErrorKind::Http, std::move(text));
  e.http_status_ = status;
  return e;
}

LauncherError LauncherError::manifest(std::string text) {
  return LauncherError(ErrorKind::Manifest, std::move(text));
}

LauncherError LauncherError::verification(std::string path, std::string expected,
                                          std::string actual) {
  LauncherError e(ErrorKind::Verification, std::move(path));
  e.expected_ = std::move(expected);
  e.actual_ = std::move(actual);
  return e;
}

LauncherError LauncherError::settings(std::string text) {
  return LauncherError(ErrorKind::Settings, std::move(text));
}

LauncherError LauncherError::invalid_path(std::string text) {
  return LauncherError(ErrorKind::InvalidPath, std::move(text));
}

LauncherError LauncherError::cancelled() { return LauncherError(ErrorKind::Cancelled, {}); }

LauncherError LauncherError::not_found(std::string text) {
  return LauncherError(ErrorKind::NotFound, std::move(text));
}

LauncherError LauncherError::other(std::string text) {
  return LauncherError(ErrorKind::Other, std::move(text));
}

LauncherError LauncherError::json(std::string_view library_text) {
  return other(fmt::format("JSON 解析: {}", library_text));
}

std::string LauncherError::display() const {
  switch (kind_) {
    case ErrorKind::Io: return "IO 错误: " + text_;
    case ErrorKind::Http: return "网络错误: " + text_;
    case ErrorKind::Manifest: return "清单错误: " + text_;
    case ErrorKind::Verification: return "校验失败: " + text_;
    case ErrorKind::Settings: return "设置错误: " + text_;
    case ErrorKind::InvalidPath: return "路径无效: " + text_;
    case ErrorKind::Cancelled: return "已取消";
    case ErrorKind::NotFound: return "未找到: " + text_;
    case ErrorKind::Other: return text_;
  }
  return text_;
}

nlohmann::ordered_json LauncherError::to_json() const {
  nlohmann::ordered_json j;
  j["kind"] = std::string(kind_name());
  j["message"] = display();
  return j;
}

std::string LauncherError::to_json_text() const {
  return to_json().dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string LauncherError::debug() const {
  switch (kind_) {
    case ErrorKind::Io:
      if (os_code_ != 0) {
        char buffer[256];
        const char* text = strerror_r(os_code_, buffer, sizeof buffer);
        return fmt::format("Io(Os {{ code: {}, message: {} }})", os_code_, debug_quote(text));
      }
      return fmt::format("Io(Custom {{ message: {} }})", debug_quote(text_));
    case ErrorKind::Http: return "Http(" + debug_quote(text_) + ")";
    case ErrorKind::Manifest: return "Manifest(" + debug_quote(text_) + ")";
    case ErrorKind::Verification:
      return fmt::format("Verification {{ path: {}, expected: {}, actual: {} }}",
                         debug_quote(text_), debug_quote(expected_), debug_quote(actual_));
    case ErrorKind::Settings: return "Settings(" + debug_quote(text_) + ")";
    case ErrorKind::InvalidPath: return "InvalidPath(" + debug_quote(text_) + ")";
    case ErrorKind::Cancelled: return "Cancelled";
    case ErrorKind::NotFound: return "NotFound(" + debug_quote(text_) + ")";
    case ErrorKind::Other: return "Other(" + debug_quote(text_) + ")";
  }
  return text_;
}

}  // namespace qhv
