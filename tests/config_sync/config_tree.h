// A Saved Games folder in a temporary tree, reached through the fake known folder, with
// helpers that lay out an edition's configuration files.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "config_sync/config_game.h"
#include "config_sync/messages.h"
#include "core/paths.h"
#include "platform/Platform.h"
#include "support/fake_platform.h"
#include "support/file_text.h"
#include "support/temp_dir.h"

namespace qhv::test {

// The two configuration files' names, as the tests build their paths.
inline const std::string kSettings(config_sync::msg::kSettingsFile);
inline const std::string kProfile(config_sync::msg::kProfileFile);

// Whether paths take the Windows form, and the system's separator as text: a backslash on
// Windows, "/" elsewhere.
inline constexpr bool kWindowsPaths = std::filesystem::path::preferred_separator == '\\';
inline const std::string kSeparator(1, static_cast<char>(std::filesystem::path::preferred_separator));

// Writes `bytes` as the file, creating its folders.
inline void write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

class ConfigTree {
 public:
  ConfigTree() {
    folders->folders[platform::KnownFolder::SavedGames] = saved_games();
    platform.environment = environment;
    platform.known_folders = folders;
  }

  std::filesystem::path saved_games() const { return dir.path() / "Saved Games"; }

  std::filesystem::path edition(config_sync::ConfigGame game) const {
    return saved_games() / "Morvane" /
           (game == config_sync::ConfigGame::Vorn ? "Vorn" : "Vorn_fnf");
  }

  // The edition folder's text, and the path text the scan reports for one of its files: the
  // folder, the system's separator and the relative name as it stands (on Windows
  // <folder>\local/settings.cfg).
  std::string edition_text(config_sync::ConfigGame game) const { return path_to_utf8(edition(game)); }
  std::string file_text(config_sync::ConfigGame game, std::string_view relative_name) const {
    return edition_text(game) + kSeparator + std::string(relative_name);
  }

  // Writes `bytes` as the edition's file, creating the folders on the way.
  void write(config_sync::ConfigGame game, std::string_view relative_name, std::string_view bytes) const {
    const std::filesystem::path path = edition(game) / relative_name;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << path;
  }

  // Everything below the tree's root, to show that nothing was created.
  std::vector<std::filesystem::path> listing() const {
    std::vector<std::filesystem::path> out;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path())) {
      out.push_back(entry.path());
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  TempDir dir;
  std::shared_ptr<FakeKnownFolders> folders = std::make_shared<FakeKnownFolders>();
  std::shared_ptr<FakeEnvironment> environment = std::make_shared<FakeEnvironment>();
  platform::Platform platform;
};

}  // namespace qhv::test
