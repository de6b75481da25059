// Which archive entries belong to the game library, and where they land.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qhv::offline {

// Whether a stored entry name lies below "qhv library/" or "qhv launcher/" (ASCII case
// ignored, only "/" separating). The quick test on the name as stored.
bool is_library_entry(std::string_view name);

// The path below the install root that an entry is written to, or none when it is not to
// be written. The name is first made safe (`zip::safe_relative_path`, which resolves a ".."
// that stays inside); the first component of that resolved path must still be "QHV Library"
// or "QHV Launcher" (ASCII case ignored) with something below it. So "QHV Library/../x.dll"
// (which resolves to "x.dll") is refused, though its stored name passes `is_library_entry`.
std::optional<std::filesystem::path> resolve_library_entry(std::string_view name);

// The channel named by a resolved library path (see `resolve_library_entry`) of the game's
// executable: "QHV Library/<...>/<channel>/qvgame.exe" (ASCII case ignored for the fixed
// names) gives the folder that directly holds it, in its own case; anything else none.
std::optional<std::string> executable_entry_channel(const std::filesystem::path& resolved);

// Puts a patch entry "QHV Library/<any channel>/rest" into the channel folder the patch
// updates: "QHV Library/<channel upper-cased>/rest". Both separators split; empty and inner
// "." components are dropped. Paths with fewer than three components, or whose first one is
// not "QHV Library" (ASCII case ignored), come back unchanged.
std::filesystem::path map_library_entry_path(const std::filesystem::path& entry_path, std::string_view channel);

}  // namespace qhv::offline
