/*
 * Builds the helper script and the names and paths that go into it. A file name is taken from the
 * address only if it is plain, and a path is accepted only if a VBScript string and the shell's
 * Run method keep it unchanged. The script waits, runs the installer to its end and starts the
 * launcher again; its text is then encoded as UTF-16 for the Script Host.
 */
#include "updater/update_script.h"

#include "core/paths.h"

#include <fmt/format.h>

#include <array>
#include <optional>

#include "core/unicode.h"
#include "updater/messages.h"

namespace qhv::updater {

namespace {

bool is_plain_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '_' || c == '-';
}

// Windows opens the device, not a file, for these names whatever follows the first dot.
bool is_device_name(std::string_view name) {
  // "con.setup.exe" gives the stem "con" and is refused. A name without a dot is its own stem.
  const std::string stem = ascii_lower(name.substr(0, name.find('.')));
  static constexpr std::array<std::string_view, 4> kPlain = {"con", "prn", "aux", "nul"};
  for (auto device : kPlain) {
    if (stem == device) return true;
  }
  // Matches com1 to com9 and lpt1 to lpt9; "com10" has five characters and passes.
  return stem.size() == 4 && (stem.starts_with("com") || stem.starts_with("lpt")) && stem[3] >= '1' &&
         stem[3] <= '9';
}

}  // namespace

// Works on what follows the last slash. "setup.exe?v=2" does not end in .exe and takes the default
// .exe name; "my%20setup.msi" has a percent sign and takes the default .msi name.
std::string installer_file_name(std::string_view url) {
  const auto slash = url.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? url : url.substr(slash + 1);
  const bool exe = name.ends_with(".exe");
  const bool msi = name.ends_with(".msi");
  if (!exe && !msi) return std::string(msg::kDefaultExeName);
  bool plain = !is_device_name(name);
  for (char c : name) plain = plain && is_plain_name_char(c);
  if (plain) return std::string(name);
  return std::string(msi ? msg::kDefaultMsiName : msg::kDefaultExeName);
}

bool is_msi_installer(const std::filesystem::path& installer) {
  return path_to_utf8(installer.filename()).ends_with(".msi");
}

// Inside a VBScript string, two quotes stand for one.
std::string vbs_quote(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    out.push_back(c);
    if (c == '"') out.push_back('"');
  }
  return out;
}

Result<std::string> scriptable_path_text(const std::filesystem::path& path) {
  const std::optional<std::string> exact = path_to_exact_utf8(path);
  bool safe = exact.has_value();
  if (exact) {
    // Run expands %NAME% as an environment variable, a quote would end the argument, and a line
    // break would end the string.
    for (unsigned char c : *exact) safe = safe && c >= 0x20 && c != 0x7F && c != '%' && c != '"';
  }
  if (safe) return *exact;
  // A path without an exact UTF-8 form is cleaned up for the message only; it never reaches a
  // script.
  const std::string shown = exact ? *exact : sanitize_utf8(path_to_utf8(path));
  return fail(LauncherError::other(
      fmt::format(msg::kScriptNotWritten, fmt::format(msg::kUnscriptablePath, shown))));
}

std::string update_script_text(const ScriptPaths& paths) {
  // Doubled quotes within the string put the path in quotes on the command line, so spaces do not
  // split it: sh.Run """C:\a b\s.exe"" /S", 0, True. The 0 hides the window and True waits for the
  // end.
  const std::string installer = vbs_quote(paths.installer);
  std::string run_installer =
      paths.msiexec ? fmt::format(R"(sh.Run """{}"" /i ""{}"" /passive /norestart", 0, True)",
                                  vbs_quote(*paths.msiexec), installer)
                    : fmt::format(R"(sh.Run """{}"" /S", 0, True)", installer);
  // The installer's exit code is not looked at, so the launcher starts again after a failed
  // install too.
  return fmt::format(
      "Dim sh : Set sh = CreateObject(\"WScript.Shell\")\r\n"
      "WScript.Sleep 1000\r\n"
      "{}\r\n"
      "WScript.Sleep 500\r\n"
      "sh.Run \"\"\"{}\"\"\", 1, False\r\n",
      run_installer, vbs_quote(paths.relaunch));
}

std::string utf16le_with_bom(std::string_view utf8) {
  // The decoder below trusts lead bytes and reads continuation bytes without a bounds test, so it
  // needs well-formed text.
  const std::string text = sanitize_utf8(utf8);
  std::string out = "\xFF\xFE";
  auto unit = [&out](char16_t u) {
    out.push_back(static_cast<char>(u & 0xFF));
    out.push_back(static_cast<char>(u >> 8));
  };
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t c = length == 1 ? lead : length == 2 ? (lead & 0x1F) : length == 3 ? (lead & 0x0F) : (lead & 0x07);
    for (std::size_t k = 1; k < length; ++k) c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    i += length;
    if (c < 0x10000) {
      unit(static_cast<char16_t>(c));
    } else {
      // U+1F600 leaves 0xF600, which splits into the pair D83D DE00.
      c -= 0x10000;
      unit(static_cast<char16_t>(0xD800 + (c >> 10)));
      unit(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    }
  }
  return out;
}

}  // namespace qhv::updater
