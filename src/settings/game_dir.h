// Where a channel's game files live.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "core/error.h"
#include "platform/FileSystem.h"
#include "settings/settings.h"

namespace qhv {

inline constexpr std::string_view kLibraryFolderName = "QHV Library";

// <library_root>/QHV Library/<channel folder>, or none when library_root is empty. The
// folder is named by normalize_channel; for LIVE_GAME an existing LIVE_GAME folder is used
// when there is no LIVE folder. A channel that is not one plain folder name is refused
// (kind invalid_path), so no channel text reaches outside the library folder.
Result<std::optional<std::filesystem::path>> channel_game_dir(
    const LauncherSettings& settings, std::string_view channel,
    const platform::FileSystem& files = *platform::make_system_file_system());

}  // namespace qhv
