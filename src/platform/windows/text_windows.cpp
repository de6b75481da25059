/*
 * Converts between UTF-8 and UTF-16, shapes paths for file calls and turns Win32 error codes into
 * messages. Both directions work one code point at a time and take a switch for ill-formed input:
 * the lenient functions put U+FFFD in its place, the exact ones give up with none. Error texts
 * arrive from the system as UTF-16 and pass through the lenient conversion before they are put
 * into a LauncherError.
 */
#include "platform/windows/text_windows.h"

#include "core/paths.h"
#include "core/unicode.h"

#include <fmt/format.h>

namespace qhv::platform::win {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// The code point at `i`, moving `i` past it, or none for an ill-formed sequence.
std::optional<char32_t> decode_utf8(std::string_view s, std::size_t& i) {
  // The caller must pass `i` below s.size(). Every path moves `i` by at least one byte, which is
  // what ends the loop in to_utf16.
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  std::size_t length;
  char32_t c;
  char32_t min;
  // 0xC0 and 0xC1 could begin only overlong forms, and 0xF5 and above only values past 0x10FFFF,
  // so neither range is taken as a first byte. `min` is the smallest value that needs the length.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2, c = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3, c = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4, c = b0 & 0x07, min = 0x10000;
  } else {
    ++i;
    return std::nullopt;
  }
  std::size_t j = 1;
  // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC, the euro sign.
  for (; j < length; ++j) {
    if (i + j >= s.size()) break;
    const auto b = static_cast<unsigned char>(s[i + j]);
    if ((b & 0xC0) != 0x80) break;
    c = (c << 6) | (b & 0x3F);
  }
  // A sequence cut short is one ill-formed unit; a whole one that encodes no character
  // leaves its continuation bytes to be read as ill-formed one by one.
  if (j < length) {
    i += j;
    return std::nullopt;
  }
  // ED A0 80 decodes to the surrogate 0xD800 and is refused here; its last two bytes then fail in
  // turn, so widen gives three U+FFFD.
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
    ++i;
    return std::nullopt;
  }
  i += length;
  return c;
}

void append_utf16(std::wstring& out, char32_t c) {
  if (c < 0x10000) {
    out += static_cast<wchar_t>(c);
  } else {
    // U+1F600 leaves 0xF600, whose upper bits 0x3D and lower ten bits 0x200 give the pair D83D
    // DE00.
    c -= 0x10000;
    out += static_cast<wchar_t>(0xD800 + (c >> 10));
    out += static_cast<wchar_t>(0xDC00 + (c & 0x3FF));
  }
}

enum class Invalid { Replace, Refuse };

std::optional<std::wstring> to_utf16(std::string_view utf8, Invalid invalid) {
  std::wstring out;
  // Enough for any input: no sequence yields more UTF-16 units than it has bytes.
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    auto c = decode_utf8(utf8, i);
    if (!c && invalid == Invalid::Refuse) return std::nullopt;
    append_utf16(out, c.value_or(kReplacement));
  }
  return out;
}

std::optional<std::string> to_utf8(std::wstring_view utf16, Invalid invalid) {
  std::string out;
  // One unit needs at most three bytes, and a surrogate pair needs four for its two units.
  out.reserve(utf16.size() * 3);
  for (std::size_t i = 0; i < utf16.size(); ++i) {
    char32_t c = static_cast<char16_t>(utf16[i]);
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
        utf16[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<char16_t>(utf16[i + 1]) - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      if (invalid == Invalid::Refuse) return std::nullopt;
      c = kReplacement;
    }
    append_utf8(out, c);
  }
  return out;
}

}  // namespace

// With Replace the conversion has no path that returns none, so the result can be dereferenced
// unchecked; the same holds for narrow.
std::wstring widen(std::string_view utf8) { return *to_utf16(utf8, Invalid::Replace); }
std::string narrow(std::wstring_view utf16) { return *to_utf8(utf16, Invalid::Replace); }
std::optional<std::wstring> widen_exact(std::string_view utf8) { return to_utf16(utf8, Invalid::Refuse); }
std::optional<std::string> narrow_exact(std::wstring_view utf16) { return to_utf8(utf16, Invalid::Refuse); }

std::string path_text(const std::filesystem::path& path) { return path_to_utf8(path); }
std::filesystem::path path_from_text(std::string_view utf8) { return path_from_utf8(utf8); }

std::wstring file_path(const std::filesystem::path& path) {
  std::wstring text = path.native();
  // The classic limit counts the terminating NUL; folders must leave room for a file name.
  constexpr std::size_t kRoom = MAX_PATH - 12;
  // The limit is 260 - 12 = 248: a path of 247 units is returned as it is, one of 248 gets the
  // prefix.
  if (text.size() < kRoom || text.starts_with(LR"(\\?\)")) return text;
  const bool drive = text.size() >= 3 && text[1] == L':' && (text[2] == L'\\' || text[2] == L'/');
  const bool unc = text.starts_with(LR"(\\)") || text.starts_with(L"//");
  // A relative path stays as it is, whatever its length, because the prefix is valid only before a
  // full path.
  if (!drive && !unc) return text;
  // The prefix turns off the system's clean-up of "." and "..", so it is done here; the
  // server part of a share goes through it as a plain relative path.
  std::wstring clean = (unc ? std::filesystem::path(text.substr(2)) : path).lexically_normal().native();
  for (wchar_t& c : clean) {
    if (c == L'/') c = L'\\';
  }
  // A long //server/share/a becomes \\?\UNC\server\share\a.
  return (unc ? LR"(\\?\UNC\)" : LR"(\\?\)") + clean;
}

std::string system_text(DWORD code) {
  wchar_t* buffer = nullptr;
  // Inserts are ignored because some system messages hold placeholders such as %1, and there are
  // no arguments here to fill them.
  const DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  if (n == 0 || buffer == nullptr) return "Unknown error";
  std::wstring_view text(buffer, n);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) {
    text.remove_suffix(1);
  }
  // `text` only views the system's buffer, so the copy must be made before the buffer is freed.
  std::string out = narrow(text);
  ::LocalFree(buffer);
  return out;
}

LauncherError win32_error(DWORD code) {
  return LauncherError::io_message(fmt::format("{} (os error {})", system_text(code), code));
}

// Call this straight after the failed call, since a later Win32 call can overwrite the thread's
// error code.
LauncherError last_error() { return win32_error(::GetLastError()); }

LauncherError win32_failure(std::string_view what, DWORD code) {
  return LauncherError::other(fmt::format("{}: {} (os error {})", what, system_text(code), code));
}

}  // namespace qhv::platform::win
