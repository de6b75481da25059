#include <gtest/gtest.h>

#include "core/paths.h"
#include "settings/game_dir.h"
#include "support/temp_dir.h"

namespace qhv {
namespace {

namespace fs = std::filesystem;

LauncherSettings with_root(const fs::path& root) {
  LauncherSettings s = default_launcher_settings();
  s.library_root = path_to_utf8(root);
  return s;
}

TEST(ChannelGameDir, a_chinese_library_root_names_the_folder_on_disk) {
  test::TempDir dir;
  const fs::path root = dir.path() / path_from_utf8("游戏 库");
  const fs::path live = root / "QHV Library" / "LIVE";
  fs::create_directories(live);
  const auto found = channel_game_dir(with_root(root), "live").value();
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(path_to_utf8(*found), path_to_utf8(live));
  EXPECT_TRUE(fs::is_directory(*found));
}

TEST(ChannelGameDir, empty_library_root_gives_none) {
  EXPECT_FALSE(channel_game_dir(default_launcher_settings(), "LIVE").value().has_value());
}

TEST(ChannelGameDir, folder_is_the_normalized_channel) {
  test::TempDir dir;
  const fs::path lib = dir.path() / "QHV Library";
  struct Case {
    std::string_view channel;
    fs::path expected;
  };
  const Case cases[] = {
      {"live", lib / "LIVE"}, {"LIVE_GAME", lib / "LIVE"}, {"live_game", lib / "LIVE"},
      {"pts", lib / "PTS"},   {"straße", lib / "STRASSE"},
      {"体验服", lib / path_from_utf8("体验服")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(channel_game_dir(with_root(dir.path()), c.channel).value(), c.expected) << c.channel;
  }
  // Joining the empty channel only adds a separator.
  EXPECT_EQ(path_to_slash_string(*channel_game_dir(with_root(dir.path()), "").value()),
            path_to_slash_string(lib) + "/");
}

TEST(ChannelGameDir, live_game_prefers_live_then_an_existing_live_game_folder) {
  test::TempDir dir;
  const fs::path lib = dir.path() / "QHV Library";
  auto dir_for = [&] { return *channel_game_dir(with_root(dir.path()), "LIVE_GAME").value(); };
  EXPECT_EQ(dir_for(), lib / "LIVE");
  fs::create_directories(lib / "LIVE_GAME");
  EXPECT_EQ(dir_for(), lib / "LIVE_GAME");
  fs::create_directories(lib / "LIVE");
  EXPECT_EQ(dir_for(), lib / "LIVE");
}

TEST(ChannelGameDir, trailing_separator_of_the_root_is_not_doubled) {
  LauncherSettings s = default_launcher_settings();
  s.library_root = "/games/";
  EXPECT_EQ(path_to_slash_string(*channel_game_dir(s, "live").value()), "/games/QHV Library/LIVE");
}

TEST(ChannelGameDir, a_channel_that_is_not_one_folder_name_is_refused) {
  for (std::string_view bad : {"..", ".", "../x", "a/b", "a\\b", "C:", "a\nb"}) {
    auto r = channel_game_dir(with_root("/games"), bad);
    ASSERT_FALSE(r.has_value()) << bad;
    EXPECT_EQ(r.error().kind(), ErrorKind::InvalidPath) << bad;
  }
}

}  // namespace
}  // namespace qhv
