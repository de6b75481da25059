#include "settings/game_dir.h"

#include <fmt/format.h>

#include "core/paths.h"
#include "core/unicode.h"

namespace qhv {

Result<std::optional<std::filesystem::path>> channel_game_dir(const LauncherSettings& settings,
                                                              std::string_view channel) {
  if (settings.library_root.empty()) return std::optional<std::filesystem::path>{};
  if (!channel.empty() && !is_plain_folder_name(channel)) {
    return fail(LauncherError::invalid_path(
        fmt::format("频道名称不是有效的文件夹名: {}", path_to_slash_string(channel))));
  }
  namespace fs = std::filesystem;
  const fs::path lib = path_from_utf8(settings.library_root) / kLibraryFolderName;
  const fs::path primary = lib / path_from_utf8(normalize_channel(channel));
  std::error_code ec;
  if (fs::exists(primary, ec)) return std::optional(primary);
  const fs::path alt = lib / path_from_utf8(to_upper_full(channel));
  if (alt == primary) return std::optional(primary);
  if (fs::exists(alt, ec)) return std::optional(alt);
  return std::optional(primary);
}

}  // namespace qhv
