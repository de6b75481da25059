// The one error type of the back end, and Result<T>.
#pragma once

#include <cstdint>
#include <exception>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include <nlohmann/json_fwd.hpp>

namespace qhv {

enum class ErrorKind : std::uint8_t {
  Io,
  Http,
  Manifest,
  Verification,
  Settings,
  InvalidPath,
  Cancelled,
  NotFound,
  Other,
};

// What an HTTP failure was, as the client saw it: decisions such as a retry read this, never
// the text.
enum class HttpFailure : std::uint8_t {
  Other,
  Status,            // a response outside 2xx; http_status() holds it
  Timeout,           // no head, no data or not done in time
  Connect,
  Tls,
  TooManyRedirects,
  RedirectScheme,    // redirected to an address of a scheme other than http(s)
  InvalidRequest,
  InvalidLength,     // a Content-Length that does not read
  Transfer,
};

// The name of a kind as the page sees it ("io", "invalid_path", ...).
std::string_view error_kind_name(ErrorKind kind);

class LauncherError {
 public:
  // An I/O failure with the system's own text ("No such file or directory (os error 2)").
  static LauncherError io(std::error_code ec);
  static LauncherError io_errno(int errno_value);
  // The same for a Windows system error code (GetLastError) and for an HRESULT. The texts
  // come from a short table of common codes, so they read the same on every host:
  // "Access is denied. (os error 5)", "Unspecified error (os error 0x80004005)".
  static LauncherError io_win32(std::uint32_t code);
  static LauncherError io_hresult(std::int32_t hresult);
  // An I/O failure that has no error code of its own (a short read, a library's refusal).
  static LauncherError io_message(std::string text);
  // An HTTP failure; a response status, when there was one, travels as a typed field so
  // that retry decisions never read digits out of the text.
  static LauncherError http(std::string text, std::optional<std::uint16_t> status = std::nullopt);
  static LauncherError http(std::string text, HttpFailure failure);
  static LauncherError manifest(std::string text);
  static LauncherError verification(std::string path, std::string expected, std::string actual);
  static LauncherError settings(std::string text);
  static LauncherError invalid_path(std::string text);
  static LauncherError cancelled();
  static LauncherError not_found(std::string text);
  static LauncherError other(std::string text);
  // The general conversion of a JSON reader or writer failure: kind other, "JSON 解析: {}".
  static LauncherError json(std::string_view library_text);

  ErrorKind kind() const { return kind_; }
  std::string_view kind_name() const { return error_kind_name(kind_); }
  // The payload text (for verification: the path).
  const std::string& text() const { return text_; }
  std::optional<std::uint16_t> http_status() const { return http_status_; }
  HttpFailure http_failure() const { return http_failure_; }
  const std::string& expected_digest() const { return expected_; }
  const std::string& actual_digest() const { return actual_; }
  // The system's code of an I/O failure (errno, Win32 code or HRESULT), 0 when it has none.
  int os_code() const { return os_code_; }
  // The portable meaning of that code where it is one the program acts on (a name too long,
  // a file where a folder must be), whichever system it came from.
  std::optional<std::errc> os_condition() const { return os_condition_; }

  // The display text: a fixed Chinese prefix and the payload, as people see it.
  std::string display() const;
  // {"kind","message"}: the rejection value of a failed command call.
  nlohmann::ordered_json to_json() const;
  // Compact text of to_json().
  std::string to_json_text() const;
  // Variant name and payload in debug notation: Http("..."), Verification { path: ... }.
  std::string debug() const;

  bool operator==(const LauncherError&) const = default;

 private:
  LauncherError(ErrorKind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
  static LauncherError os_error(int code, std::string system_text, std::string code_text);

  ErrorKind kind_;
  std::string text_;
  std::string expected_;
  std::string actual_;
  int os_code_ = 0;
  std::string os_text_;  // the system's text of os_code_ alone, for the debug form
  std::optional<std::uint16_t> http_status_;
  HttpFailure http_failure_ = HttpFailure::Other;
  std::optional<std::errc> os_condition_;
};

// A value or the error that stopped it. A class of its own rather than a name for
// std::expected, so that a result nobody looks at is a compile warning.
template <class T>
class [[nodiscard]] Result : public std::expected<T, LauncherError> {
  using Base = std::expected<T, LauncherError>;

 public:
  using Base::Base;
  Result() = default;
  Result(const Base& other) : Base(other) {}
  Result(Base&& other) : Base(std::move(other)) {}
};
using Status = Result<void>;

inline std::unexpected<LauncherError> fail(LauncherError e) { return std::unexpected(std::move(e)); }

// The text of an exception that ended some work: its what(), or `unknown` for anything
// else thrown.
std::string exception_text(std::exception_ptr error, std::string_view unknown = "unknown exception");

// The one error for an exception that ended some work: kind other, exception_text, after
// "{context}: " when a context is given.
LauncherError error_of(std::exception_ptr error, std::string_view context = {},
                       std::string_view unknown = "unknown exception");

}  // namespace qhv

// Propagation helpers: QHV_TRY(expr) returns the error of a failed Result from the enclosing
// function; QHV_TRY_ASSIGN(decl, expr) also binds its value. QHV_CO_* do the same in coroutines.
#define QHV_CONCAT_INNER(a, b) a##b
#define QHV_CONCAT(a, b) QHV_CONCAT_INNER(a, b)

#define QHV_TRY(expr)                                                       \
  do {                                                                      \
    if (auto qhv_try_result = (expr); !qhv_try_result)                     \
      return ::std::unexpected(::std::move(qhv_try_result).error());       \
  } while (false)

#define QHV_TRY_ASSIGN_IMPL(tmp, decl, expr)                                \
  auto tmp = (expr);                                                        \
  if (!tmp) return ::std::unexpected(::std::move(tmp).error());            \
  decl = ::std::move(*tmp)
#define QHV_TRY_ASSIGN(decl, expr) QHV_TRY_ASSIGN_IMPL(QHV_CONCAT(qhv_try_, __LINE__), decl, expr)

#define QHV_CO_TRY(expr)                                                    \
  do {                                                                      \
    if (auto qhv_try_result = (expr); !qhv_try_result)                     \
      co_return ::std::unexpected(::std::move(qhv_try_result).error());    \
  } while (false)

#define QHV_CO_TRY_ASSIGN_IMPL(tmp, decl, expr)                             \
  auto tmp = (expr);                                                        \
  if (!tmp) co_return ::std::unexpected(::std::move(tmp).error());         \
  decl = ::std::move(*tmp)
#define QHV_CO_TRY_ASSIGN(decl, expr) \
  QHV_CO_TRY_ASSIGN_IMPL(QHV_CONCAT(qhv_try_, __LINE__), decl, expr)
