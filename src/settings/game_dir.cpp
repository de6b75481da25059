/*
 * Works out a channel's game folder by trying its normalized name first and its upper-case name
 * second, asking the given file system which one is there. It creates nothing, so the folder in
 * the answer may not exist.
 */
#include "settings/game_dir.h"

#include <fmt/format.h>

#include "core/paths.h"
#include "core/unicode.h"

namespace qhv {

namespace {

// Whether anything is at `path` (a link counts by what it points to); unreadable is no.
bool exists_at(const platform::FileSystem& files, const std::filesystem::path& path) {
  auto found = files.attributes(path, platform::Links::Follow);
  return found && found->has_value();
}

}  // namespace

Result<std::optional<std::filesystem::path>> channel_game_dir(const LauncherSettings& settings,
                                                              std::string_view channel,
                                                              const platform::FileSystem& files) {
  if (settings.library_root.empty()) return std::optional<std::filesystem::path>{};
  // An empty channel skips this check and is left to normalize_channel.
  if (!channel.empty() && !is_plain_folder_name(channel)) {
    return fail(LauncherError::invalid_path(
        fmt::format("频道名称不是有效的文件夹名: {}", path_to_slash_string(channel))));
  }
  namespace fs = std::filesystem;
  const fs::path lib = path_from_utf8(settings.library_root) / kLibraryFolderName;
  const fs::path primary = lib / path_from_utf8(normalize_channel(channel));
  if (exists_at(files, primary)) return std::optional(primary);
  const fs::path alt = lib / path_from_utf8(to_upper_full(channel));
  // When both names give the same path, a second lookup could not change the answer.
  if (alt == primary) return std::optional(primary);
  if (exists_at(files, alt)) return std::optional(alt);
  // With neither folder present, the normalized name wins.
  return std::optional(primary);
}

}  // namespace qhv
