// Path helpers shared by the whole back end. Paths from outside are text first: these
// rules are pure text functions and behave the same on every host.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace qhv {

// A channel name as its game folder is named: fully upper-cased, and LIVE_GAME read as
// LIVE. Not trimmed; the empty text stays empty.
std::string normalize_channel(std::string_view channel);

// Whether a game path belongs to the player's own data (settings, screenshots, logs),
// which installs and repairs never touch. Separators may be "/" or "\", letters any case,
// and empty or "." components are ignored.
bool is_user_data_path(std::string_view path);

// The display text of a path with every backslash turned into a forward slash; any bytes
// that are not UTF-8 show as U+FFFD.
std::string path_to_slash_string(const std::filesystem::path& path);
std::string path_to_slash_string(std::string_view path_text);

// Whether a text can name exactly one folder below another: not empty, no "/" or "\",
// no ":", no control character, not "." or "..".
bool is_plain_folder_name(std::string_view name);

// Whether a path from outside (a manifest, an archive) names something strictly below its
// base folder: relative ("/" or "\" as separators), no root, no drive or other prefix, no
// ":" in any component, no ".." component (nor one that Windows would read as "." or ".."
// after dropping trailing dots and spaces), no control character, and at least one real
// component. Empty and "." components are allowed and mean nothing.
bool is_safe_relative_path(std::string_view path);

}  // namespace qhv
