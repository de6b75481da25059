/*
 * Decides from an archive entry's name whether it belongs to the import, where it lands and which
 * channel it reveals. is_library_entry tests only the stored text; resolve_library_entry makes the
 * name safe and checks the folder again, and its result is what executable_entry_channel reads.
 * map_library_entry_path stands apart and only rewrites the leading folders of a patch entry.
 */
#include "offline/library_entry.h"

#include "core/paths.h"

#include <vector>

#include "core/unicode.h"
#include "offline/messages.h"
#include "zip/zip.h"

namespace qhv::offline {

namespace fs = std::filesystem;

namespace {

// The closing slash is part of each prefix, so "QHV Library2/x" does not match.
constexpr std::string_view kLibraryPrefix = "qhv library/";
constexpr std::string_view kLauncherPrefix = "qhv launcher/";

bool starts_with_ascii_ci(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && ascii_iequals(text.substr(0, prefix.size()), prefix);
}

bool is_separator(char c) { return c == '/' || c == '\\'; }

std::vector<std::string> components_of(const fs::path& path) {
  std::vector<std::string> out;
  for (const fs::path& part : path) out.push_back(path_to_utf8(part));
  return out;
}

}  // namespace

bool is_library_entry(std::string_view name) {
  return starts_with_ascii_ci(name, kLibraryPrefix) || starts_with_ascii_ci(name, kLauncherPrefix);
}

std::optional<fs::path> resolve_library_entry(std::string_view name) {
  std::optional<fs::path> safe = zip::safe_relative_path(name);
  if (!safe) return std::nullopt;
  const std::vector<std::string> parts = components_of(*safe);
  if (parts.size() < 2) return std::nullopt;
  if (!ascii_iequals(parts[0], msg::kLibraryFolder) && !ascii_iequals(parts[0], msg::kLauncherFolder))
    return std::nullopt;
  return safe;
}

std::optional<std::string> executable_entry_channel(const fs::path& resolved) {
  const std::vector<std::string> parts = components_of(resolved);
  // Library folder, channel and executable make three, so "QHV Library/qvgame.exe" names no
  // channel.
  if (parts.size() < 3) return std::nullopt;
  if (!ascii_iequals(parts.front(), msg::kLibraryFolder) || !ascii_iequals(parts.back(), msg::kGameExecutable))
    return std::nullopt;
  // Counted from the end: "QHV Library/a/LIVE/qvgame.exe" gives "LIVE", not "a".
  const std::string& channel = parts[parts.size() - 2];
  // A resolved path has no such components; the check keeps the rule true on its own.
  if (channel.empty() || channel == "." || channel == "..") return std::nullopt;
  return channel;
}

fs::path map_library_entry_path(const fs::path& entry_path, std::string_view channel) {
  const std::string text = path_to_utf8(entry_path);
  // A root or a drive is a component of its own, so such a path is never a library path.
  if (text.empty() || is_separator(text.front())) return entry_path;
  if (text.size() >= 2 && text[1] == ':') return entry_path;

  std::vector<std::string_view> parts;
  const std::string_view view(text);
  std::size_t start = 0;
  // start may equal the size: after a trailing separator one last empty part is cut and then
  // dropped.
  while (start <= view.size()) {
    std::size_t end = start;
    while (end < view.size() && !is_separator(view[end])) ++end;
    const std::string_view part = view.substr(start, end - start);
    // A leading "." is kept, so "./QHV Library/LIVE/x" fails the first-component test below and
    // comes back unchanged.
    if (!part.empty() && !(part == "." && !parts.empty())) parts.push_back(part);
    start = end + 1;
  }
  if (parts.size() < 3 || parts[0].size() != msg::kLibraryFolder.size() || !ascii_iequals(parts[0], msg::kLibraryFolder))
    return entry_path;
  // Part 1, the entry's own channel, is skipped: with channel "ptu", "qhv library/live/Data/a.bin"
  // becomes "QHV Library/PTU/Data/a.bin".
  fs::path out = path_from_utf8(msg::kLibraryFolder) / path_from_utf8(to_upper_full(channel));
  for (std::size_t i = 2; i < parts.size(); ++i) out /= path_from_utf8(parts[i]);
  return out;
}

}  // namespace qhv::offline
