/*
 * Checks the Windows folder lookup and the environment reader against the live system. One
 * environment object is both the input of the folder lookup and the reference for the profile
 * folders, so both sides see the same variables. The last test changes variables after its reader
 * was made, so a reader that kept a snapshot would fail it.
 */
#include <gtest/gtest.h>

#include "platform/Environment.h"
#include "platform/KnownFolders.h"
#include "platform/windows/text_windows.h"
#include "windows_test_support.h"

namespace qhv::platform {
namespace {

namespace fs = std::filesystem;

TEST(WindowsKnownFolders, each_folder_is_absolute_and_the_profile_folders_match_the_environment) {
  const auto env = std::shared_ptr<const Environment>(make_system_environment());
  const auto folders = make_system_known_folders(env);
  // An empty variable name marks a folder that has no variable to be compared with.
  const std::pair<KnownFolder, std::string_view> cases[] = {
      {KnownFolder::RoamingAppData, "APPDATA"},
      {KnownFolder::LocalAppData, "LOCALAPPDATA"},
      {KnownFolder::ProgramData, "ProgramData"},
      {KnownFolder::SavedGames, ""},
      {KnownFolder::System, ""},
  };
  for (auto [folder, variable] : cases) {
    auto path = folders->get(folder);
    ASSERT_TRUE(path.has_value()) << path.error().text();
    EXPECT_TRUE(path->is_absolute()) << win::path_text(*path);
    if (!variable.empty()) {
      EXPECT_EQ(win::path_text(*path), env->get(variable).value_or("(unset)")) << variable;
    }
  }
  // The loop has already asserted that both folders resolve, so the results are dereferenced
  // unchecked.
  EXPECT_EQ(folders->get(KnownFolder::SavedGames)->filename(), "Saved Games");
  EXPECT_TRUE(fs::exists(*folders->get(KnownFolder::System) / "cmd.exe"));
}

TEST(WindowsKnownFolders, the_temporary_folder_exists_and_has_no_trailing_separator) {
  auto temp = make_system_known_folders(make_system_environment())->temp_dir();
  ASSERT_TRUE(temp.has_value()) << temp.error().text();
  EXPECT_TRUE(fs::is_directory(*temp));
  // A path that ends in a separator has an empty filename(): "C:\Temp\" gives "", "C:\Temp" gives
  // "Temp".
  EXPECT_FALSE(temp->filename().empty()) << win::path_text(*temp);
}

TEST(WindowsEnvironment, reads_variables_in_full_with_chinese_text) {
  const std::string name = test::unique_name("QHV_TEST_变量");
  const auto env = make_system_environment();
  // A variable set to "" must come back as an empty string; nullopt is kept for one that does not
  // exist.
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"玩家 目录", "玩家 目录"},
      {std::string(5000, 'x') + "尾", std::string(5000, 'x') + "尾"},  // longer than the first buffer
      {"", ""},
  };
  for (const auto& [value, expected] : cases) {
    ASSERT_TRUE(::SetEnvironmentVariableW(win::widen(name).c_str(), win::widen(value).c_str()));
    EXPECT_EQ(env->get(name), expected);
  }
  ::SetEnvironmentVariableW(win::widen(name).c_str(), nullptr);
  EXPECT_EQ(env->get(name), std::nullopt);
  // The length 6 keeps the NUL inside the name. A lookup that stopped at the NUL would find PATH
  // and return its value.
  EXPECT_EQ(env->get(std::string("PATH\0X", 6)), std::nullopt);
}

}  // namespace
}  // namespace qhv::platform
