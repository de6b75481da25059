/*
 * Builds every LauncherError through named factories and turns it into the forms its readers need:
 * display text for people, JSON for the page and debug notation. System codes, whether errno,
 * Win32 or HRESULT, all pass through os_error, which stores the number, the bare system text and
 * the combined payload together. The factories fill the typed fields that callers decide on, so
 * the text stays free for wording. Caught exceptions also end up here, converted to errors of kind
 * other.
 */
#include "core/error.h"

#include <span>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace qhv {

namespace {

// Text in debug notation: quoted, with quotes, backslashes and control characters escaped.
std::string debug_quote(std::string_view text) {
  // Bytes from 0x80 up are copied unchanged, so UTF-8 text stays readable. The loop variable is
  // unsigned for that reason: as a signed char such bytes would be negative and fall under the
  // 0x20 test.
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

// The messages Windows gives for the codes the launcher meets most (FormatMessage, English).
struct CodeText {
  std::uint32_t code;
  std::string_view text;
};

constexpr CodeText kWin32Texts[] = {
    {0, "The operation completed successfully."},
    {1, "Incorrect function."},
    {2, "The system cannot find the file specified."},
    {3, "The system cannot find the path specified."},
    {4, "The system cannot open the file."},
    {5, "Access is denied."},
    {6, "The handle is invalid."},
    {8, "Not enough memory resources are available to process this command."},
    {14, "Not enough memory resources are available to complete this operation."},
    {15, "The system cannot find the drive specified."},
    {17, "The system cannot move the file to a different disk drive."},
    {19, "The media is write protected."},
    {21, "The device is not ready."},
    {32, "The process cannot access the file because it is being used by another process."},
    {33, "The process cannot access the file because another process has locked a portion of the file."},
    {38, "Reached the end of the file."},
    {39, "The disk is full."},
    {80, "The file exists."},
    {87, "The parameter is incorrect."},
    {112, "There is not enough space on the disk."},
    {122, "The data area passed to a system call is too small."},
    {123, "The filename, directory name, or volume label syntax is incorrect."},
    {145, "The directory is not empty."},
    {183, "Cannot create a file when that file already exists."},
    {206, "The filename or extension is too long."},
    {234, "More data is available."},
    {259, "No more data is available."},
    {1223, "The operation was canceled by the user."},
    {1460, "This operation returned because the timeout period expired."},
};

// HRESULTs of their own; an HRESULT that wraps a Win32 code reads as that code.
constexpr CodeText kHresultTexts[] = {
    {0x00000000, "The operation completed successfully."},
    {0x80004001, "Not implemented"},
    {0x80004002, "No such interface supported"},
    {0x80004003, "Invalid pointer"},
    {0x80004004, "Operation aborted"},
    {0x80004005, "Unspecified error"},
    {0x8000FFFF, "Catastrophic failure"},
    {0x80010106, "Cannot change thread mode after it is set."},
    {0x800401F0, "CoInitialize has not been called."},
};

// Stands in for a code without a row. The number is not lost, because os_error appends it to the
// text.
constexpr std::string_view kUnknownCode = "Unknown error";

// The result views a string literal, so it stays valid for the whole run.
std::string_view table_text(std::span<const CodeText> table, std::uint32_t code) {
  for (const auto& entry : table) {
    if (entry.code == code) return entry.text;
  }
  return kUnknownCode;
}

std::string_view hresult_text(std::uint32_t hresult) {
  constexpr std::uint32_t kFacilityWin32 = 7;
  // The upper 16 bits must match as a whole: failure bit set, facility 7, nothing else. For
  // example 0x80070005 masks to 0x80070000, and its low half, 5, reads "Access is denied."
  if ((hresult & 0xFFFF0000u) == (0x80000000u | (kFacilityWin32 << 16))) {
    return table_text(kWin32Texts, hresult & 0xFFFFu);
  }
  return table_text(kHresultTexts, hresult);
}

}  // namespace

std::string_view error_kind_name(ErrorKind kind) {
  // Without a default label a compiler can warn when a new kind has no name here. The return after
  // the switch covers values outside the enumeration.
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
  // Codes of other categories are not errno values, so only their message is kept: os_code() stays
  // 0 and os_condition() stays empty.
  return io_message(ec.message());
}

LauncherError LauncherError::io_errno(int errno_value) {
  LauncherError e = os_error(errno_value, std::generic_category().message(errno_value),
                             fmt::format("{}", errno_value));
  // std::errc enumerators have the values of the errno constants, which makes the cast valid. Zero
  // means no error, so it gets no condition.
  if (errno_value != 0) e.os_condition_ = static_cast<std::errc>(errno_value);
  return e;
}

LauncherError LauncherError::io_win32(std::uint32_t code) {
  LauncherError e = os_error(static_cast<int>(code), std::string(table_text(kWin32Texts, code)),
                             fmt::format("{}", code));
  constexpr std::uint32_t kFilenameTooLong = 206;  // ERROR_FILENAME_EXCED_RANGE
  constexpr std::uint32_t kNotADirectory = 267;    // ERROR_DIRECTORY
  // Conditions are set apart from the text table. Code 267 has no row there, so it reads "Unknown
  // error (os error 267)" yet still carries not_a_directory.
  if (code == kFilenameTooLong) e.os_condition_ = std::errc::filename_too_long;
  if (code == kNotADirectory) e.os_condition_ = std::errc::not_a_directory;
  return e;
}

LauncherError LauncherError::io_hresult(std::int32_t hresult) {
  // The unsigned copy gives the familiar hex form: -2147467259 prints as 0x80004005, while
  // os_code() keeps the signed number.
  const auto bits = static_cast<std::uint32_t>(hresult);
  return os_error(hresult, std::string(hresult_text(bits)), fmt::format("0x{:08X}", bits));
}

LauncherError LauncherError::os_error(int code, std::string system_text, std::string code_text) {
  LauncherError e(ErrorKind::Io, fmt::format("{} (os error {})", system_text, code_text));
  e.os_code_ = code;
  // Kept apart from the combined text, since debug() prints code and message separately and takes
  // a non-empty os_text_ as the sign of a system error.
  e.os_text_ = std::move(system_text);
  return e;
}

LauncherError LauncherError::io_message(std::string text) {
  return LauncherError(ErrorKind::Io, std::move(text));
}

LauncherError LauncherError::http(std::string text, std::optional<std::uint16_t> status) {
  LauncherError e(ErrorKind::Http, std::move(text));
  e.http_status_ = status;
  // With no status the failure stays HttpFailure::Other, so Status from this overload implies that
  // http_status() holds a value.
  if (status) e.http_failure_ = HttpFailure::Status;
  return e;
}

LauncherError LauncherError::http(std::string text, HttpFailure failure) {
  LauncherError e(ErrorKind::Http, std::move(text));
  e.http_failure_ = failure;
  return e;
}

LauncherError LauncherError::manifest(std::string text) {
  return LauncherError(ErrorKind::Manifest, std::move(text));
}

LauncherError LauncherError::verification(std::string path, std::string expected,
                                          std::string actual) {
  // The path becomes the payload, so display() shows it alone; the two digests appear only in
  // debug() and through their accessors.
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
  // Kind other adds no prefix in display(), so this one is part of the payload itself.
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
  // ordered_json keeps insertion order, so "kind" is written before "message".
  nlohmann::ordered_json j;
  j["kind"] = std::string(kind_name());
  j["message"] = display();
  return j;
}

std::string LauncherError::to_json_text() const {
  // The replace handler matters: by default dump throws on invalid UTF-8, which a path or system
  // text in the message could contain. Here bad bytes become U+FFFD. Indent -1 gives one line, and
  // false leaves Chinese text unescaped.
  return to_json().dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string LauncherError::debug() const {
  switch (kind_) {
    case ErrorKind::Io:
      if (!os_text_.empty()) {
        // Win32 code 5 gives Io(Os { code: 5, message: "Access is denied." }). An HRESULT shows as
        // a signed decimal here, not in hex.
        return fmt::format("Io(Os {{ code: {}, message: {} }})", os_code_, debug_quote(os_text_));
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

std::string exception_text(std::exception_ptr error, std::string_view unknown) {
  try {
    // Rethrowing is the way to reach the object behind an exception_ptr. The pointer must not be
    // null, as rethrow_exception requires. what() is copied into the returned string before the
    // handler ends.
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return std::string(unknown);
  }
}

LauncherError error_of(std::exception_ptr error, std::string_view context, std::string_view unknown) {
  std::string text = exception_text(std::move(error), unknown);
  if (context.empty()) return LauncherError::other(std::move(text));
  // Context "scan" and exception text "bad value" give "scan: bad value".
  return LauncherError::other(fmt::format("{}: {}", context, text));
}

}  // namespace qhv
