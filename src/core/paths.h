// Path helpers shared by the whole back end. Paths from outside are text first: these
// rules are pure text functions and behave the same on every host.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qhv {

// A channel name as its game folder is named: fully upper-cased, and LIVE_GAME read as
// LIVE. Not trimmed; the empty text stays empty.
std::string normalize_channel(std::string_view channel);

// Whether a game path belongs to the player's own data (settings, screenshots, logs),
// which installs and repairs never touch. Separators may be "/" or "\", letters any case,
// and empty or "." components are ignored.
bool is_user_data_path(std::string_view path);

// A path from UTF-8 text, and a path as UTF-8 text: the one crossing between paths and the
// texts of messages, JSON, settings, logs and archive names. Where paths are bytes (Linux)
// both keep the bytes as they are; where they are UTF-16 (Windows) the text is converted as
// UTF-8, never through the narrow code page, and ill-formed input becomes U+FFFD.
std::filesystem::path path_from_utf8(std::string_view text);
std::string path_to_utf8(const std::filesystem::path& path);
// The same text, but none when the path has no exact UTF-8 form: bytes that are not UTF-8
// (Linux) or an unpaired surrogate (Windows). For names that must not change on the way.
std::optional<std::string> path_to_exact_utf8(const std::filesystem::path& path);

// The display text of a path with every backslash turned into a forward slash; any bytes
// that are not UTF-8 show as U+FFFD.
std::string path_to_slash_string(const std::filesystem::path& path);
std::string path_to_slash_string(std::string_view path_text);

// The text checks of a folder the game is to be installed below, made before it is looked at
// on disk; each caller words its own messages. The game refuses to start from a path with
// any character outside ASCII.
struct InstallRootTextCheck {
  bool blank = false;      // nothing left once Unicode white space is trimmed at both ends
  bool non_ascii = false;  // any byte of 0x80 or above, in the text as given
};
InstallRootTextCheck check_install_root_text(std::string_view root);

// Whether a path from outside is absolute by this host's rules (Windows: a drive with its
// root, or a UNC share; Linux: a leading "/"). The empty text is not.
bool is_absolute_on_host(std::string_view path_text);

// Whether one path component names an ordinary file or folder on Windows, whatever the host:
// not empty, not "." or "..", no "/", "\\", ":" or control character, not ending in a dot or
// a blank (Windows drops those, so "LIVE " would be the folder "LIVE"), and not a device
// name (CON, PRN, AUX, NUL, COM1-9, LPT1-9, also with ¹ ² ³, in any case, alone or before
// an extension or blanks: "nul.txt" and "Com1 .log" are devices too).
bool is_safe_path_component(std::string_view name);

// Whether a text can name exactly one folder below another: one safe component.
bool is_plain_folder_name(std::string_view name);

// The components of a path from outside (a manifest, an archive, a channel name) once it is
// checked to stay below its base folder, or none. "/" and "\\" both separate. Refused: a
// leading separator (a root, a UNC or device prefix), any component that
// `is_safe_path_component` refuses, and ".." components, except that with
// DotDot::ResolveInside a ".." that stays inside removes the component before it. Empty and
// "." components are dropped, so the answer may be empty ("./", "a/..").
enum class DotDot : std::uint8_t { Refuse, ResolveInside };
std::optional<std::vector<std::string_view>> safe_relative_components(
    std::string_view path, DotDot dot_dot = DotDot::Refuse);

// Splits a path from outside as safe_relative_components does, without building the list:
// false for a leading separator; otherwise `each(component)` for every component that is
// not empty or "." (".." included), in order, until one call answers false (then false).
template <class F>
bool for_each_path_component(std::string_view path, F&& each) {
  if (!path.empty() && (path.front() == '/' || path.front() == '\\')) return false;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = start;
    while (end < path.size() && path[end] != '/' && path[end] != '\\') ++end;
    const std::string_view part = path.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    if (!each(part)) return false;
  }
  return true;
}

// Whether a path from outside names something strictly below its base folder: its
// `safe_relative_components` (no ".." at all) exist and are not empty.
bool is_safe_relative_path(std::string_view path);

}  // namespace qhv
