// UTF-8 / UTF-16 conversions and the system's error texts for the Windows facilities. Every
// text that crosses into or out of a Win32 call goes through here: never through the narrow
// path::string() or std::error_code::message(), which answer in the ANSI code page.
#pragma once

#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"

namespace qhv::platform::win {

// UTF-8 to UTF-16: each ill-formed sequence becomes U+FFFD.
std::wstring widen(std::string_view utf8);
// UTF-16 to UTF-8: each unpaired surrogate becomes U+FFFD. For display forms.
std::string narrow(std::wstring_view utf16);
// The same, but none when the input is ill-formed: for texts that must arrive unchanged.
std::optional<std::wstring> widen_exact(std::string_view utf8);
std::optional<std::string> narrow_exact(std::wstring_view utf16);

// A path as UTF-8 text, and back.
std::string path_text(const std::filesystem::path& path);
std::filesystem::path path_from_text(std::string_view utf8);

// The path for a file call: absolute paths too long for the classic limit get the "\\?\"
// prefix (with backslashes only, since the prefix turns off the system's own clean-up).
std::wstring file_path(const std::filesystem::path& path);

// The system's message for a Win32 error code, in UTF-8, without the line break at its end.
std::string system_text(DWORD code);
// An I/O error with the system's text: "Access is denied. (os error 5)". The code travels
// in the text only: code here that acts on a code reads it from the call itself.
LauncherError win32_error(DWORD code);
LauncherError last_error();
// The same, kind other, naming what failed: "CredWriteW: Access is denied. (os error 5)".
LauncherError win32_failure(std::string_view what, DWORD code);

// Closes a handle at the end of a scope.
class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE h) : h_(h) {}
  Handle(Handle&& other) noexcept : h_(other.release()) {}
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { reset(); }

  HANDLE get() const { return h_; }
  explicit operator bool() const { return h_ != nullptr && h_ != INVALID_HANDLE_VALUE; }
  HANDLE release() {
    HANDLE h = h_;
    h_ = nullptr;
    return h;
  }
  void reset(HANDLE h = nullptr) {
    if (*this) ::CloseHandle(h_);
    h_ = h;
  }

 private:
  HANDLE h_ = nullptr;
};

}  // namespace qhv::platform::win
