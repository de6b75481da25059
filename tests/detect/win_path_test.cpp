// The Windows path rules, checked on every host.
#include <gtest/gtest.h>

#include "detect/adopt.h"
#include "detect/detect_installs.h"
#include "detect/win_path.h"

namespace qhv::detect {
namespace {

using Parts = std::vector<std::string>;

// Pins down the string rules for Windows paths, from splitting and joining up to the helpers that
// find a library or launcher folder. Inputs and results are compared as plain text, so the paths
// need not exist. Splitting into components unifies separators, while taking a parent keeps the
// caller's spelling, and the tables show which of the two a helper's result follows. A failing
// case prints its input path.
TEST(WinPath, components_split_prefix_root_and_names) {
  struct Case {
    std::string path;
    Parts parts;
  };
  // The root is reported as a backslash whatever the input used, and repeated or trailing
  // separators add nothing. "C:Games" has a prefix but no root, since it is relative to the
  // drive's current folder. A "." is kept only at the front of a path and ".." stays, because
  // nothing is resolved. After "\\?\" a forward slash is an ordinary character, so "x/y" is one
  // name.
  const Case cases[] = {
      {"C:\\Games\\QHV", {"C:", "\\", "Games", "QHV"}},
      {"C:/Games//QHV/", {"C:", "\\", "Games", "QHV"}},
      {"C:Games", {"C:", "Games"}},
      {"\\\\server\\share\\x", {"\\\\server\\share", "\\", "x"}},
      {"//server/share", {"//server/share"}},
      {"\\\\?\\C:\\x/y", {"\\\\?\\C:", "\\", "x/y"}},
      {"\\\\?\\UNC\\s\\share\\x", {"\\\\?\\UNC\\s\\share", "\\", "x"}},
      {"\\\\.\\COM1", {"\\\\.\\COM1"}},
      {"\\x\\.\\..\\y", {"\\", "x", "..", "y"}},
      {"./a/./b", {".", "a", "b"}},
      {"/home/u/QHV Library/LIVE", {"\\", "home", "u", "QHV Library", "LIVE"}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(win_path_components(c.path), c.parts) << c.path;
}

TEST(WinPath, parent_final_name_and_join) {
  struct Case {
    std::string path;
    std::optional<std::string> parent;
    std::optional<std::string> name;
  };
  // A bare root or prefix has no parent (nullopt), while a lone file name has an empty one. The
  // parent is cut from the original text, so "C:/a/" gives "C:/" with its slash. A final ".." is
  // no name, though its parent is still found.
  const Case cases[] = {
      {"C:\\Games\\QHV\\QHV Launcher\\launcher.exe", "C:\\Games\\QHV\\QHV Launcher", "launcher.exe"},
      {"C:\\a", "C:\\", "a"},
      {"C:/a/", "C:/", "a"},
      {"C:a", "C:", "a"},
      {"C:\\", std::nullopt, std::nullopt},
      {"C:", std::nullopt, std::nullopt},
      {"\\", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
      {"qvgame.exe", "", "qvgame.exe"},
      {"..\\..\\QHV Launcher\\launcher.exe", "..\\..\\QHV Launcher", "launcher.exe"},
      {"a\\..", "a", std::nullopt},
      {"\\\\server\\share\\x", "\\\\server\\share\\", "x"},
      {"\\\\server\\share", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(win_parent(c.path), c.parent) << c.path;
    EXPECT_EQ(win_final_name(c.path), c.name) << c.path;
  }
  EXPECT_EQ(win_join("C:", "\\"), "C:\\");
  EXPECT_EQ(win_join("C:\\", "Games"), "C:\\Games");
  // No separator goes in after a bare drive: "C:\Games" would name a different folder than the
  // drive-relative "C:Games".
  EXPECT_EQ(win_join("C:", "Games"), "C:Games");
  EXPECT_EQ(win_join("D:/Games", "QHV Library"), "D:/Games\\QHV Library");
  EXPECT_EQ(win_join("\\\\s\\share", "\\"), "\\\\s\\share\\");
  EXPECT_EQ(win_join("", "\\"), "\\");
  // A right side with its own drive replaces the left side altogether.
  EXPECT_EQ(win_join("C:\\a", "D:\\b"), "D:\\b");
}

TEST(WinPath, split_at_library_folder) {
  struct Case {
    std::string path;
    std::optional<LibrarySplit> split;
  };
  // The last component equal to the library folder, ignoring case, decides the split. "E:/QHV
  // Library/x/QHV Library/PTU" thus gives "E:\QHV Library\x" and "PTU". The first half is rebuilt
  // with backslashes, the second keeps its case, and deeper folders such as "sub" are dropped.
  const Case cases[] = {
      {"D:/Games/QHV Library/LIVE", LibrarySplit{"D:\\Games", "LIVE"}},
      {"C:/QHV Library/LIVE", LibrarySplit{"C:\\", "LIVE"}},
      {"C:/qhv library/live/sub", LibrarySplit{"C:\\", "live"}},
      {"E:/QHV Library/x/QHV Library/PTU", LibrarySplit{"E:\\QHV Library\\x", "PTU"}},
      {"\\\\nas\\games\\QHV Library\\LIVE", LibrarySplit{"\\\\nas\\games\\", "LIVE"}},
      {"/srv/g/QHV Library/LIVE", LibrarySplit{"\\srv\\g", "LIVE"}},
      {"C:Games/QHV Library/LIVE", LibrarySplit{"C:Games", "LIVE"}},
      {"D:/QHV Library", std::nullopt},
      {"D:/QHV Library/LIVE/QHV Library", std::nullopt},  // an earlier one is not looked for
      {"QHV Library/LIVE", std::nullopt},                 // nothing before the library folder
      {"E:/Games/QHV", std::nullopt},
      {"D:/QHV Library2/LIVE", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(split_at_library_folder(c.path), c.split) << c.path;
}

TEST(WinPath, shortcut_folder_text_drops_a_last_launcher_folder) {
  // The comparison ignores case but needs the whole last name, so "QHV Launcher2" stays. A
  // trailing separator also stops the cut, and that text comes back unchanged.
  const std::pair<std::string, std::string> cases[] = {
      {"C:\\Games\\QHV\\QHV Launcher", "C:\\Games\\QHV"},
      {"C:\\Games\\QHV\\qhv launcher", "C:\\Games\\QHV"},
      {"C:/Games/QHV/QHV Launcher", "C:\\Games\\QHV"},
      {"C:\\Games\\QHV\\QHV Launcher\\", "C:\\Games\\QHV\\QHV Launcher\\"},
      {"QHV Launcher", ""},
      {"..\\..\\QHV Launcher", "..\\.."},
      {"C:\\QHV Launcher2", "C:\\QHV Launcher2"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(shortcut_folder_text(in), out) << in;
}

TEST(WinPath, dedup_key_lowers_ascii_and_unifies_separators_only) {
  EXPECT_EQ(path_dedup_key("D:/QHV Library/LIVE"), "d:\\qhv library\\live");
  EXPECT_EQ(path_dedup_key("d:\\qhv library\\live"), "d:\\qhv library\\live");
  // Only ASCII letters are lowered, so "Ä" stays, and "." and the trailing separator are kept as
  // well.
  EXPECT_EQ(path_dedup_key("D:/Ä/./x/"), "d:\\Ä\\.\\x\\");
  std::set<std::string> seen;
  // The set is filled by these calls, so their order matters: the second spelling has the key of
  // the first, and the third differs by its trailing separator.
  EXPECT_TRUE(first_seen_path(seen, "d:/qhv library/live"));
  EXPECT_FALSE(first_seen_path(seen, "D:\\QHV Library\\LIVE"));
  EXPECT_TRUE(first_seen_path(seen, "D:\\QHV Library\\LIVE\\"));
}

TEST(WinPath, display_icon_names_its_folder) {
  // The icon index after the comma is cut off, then the parent is taken and written with forward
  // slashes. A bare file name gives an empty folder. With no closing quote, the text runs to the
  // end.
  const std::pair<std::string, std::string> cases[] = {
      {"C:\\Games\\QHV\\QHV Launcher\\launcher.exe,0", "C:/Games/QHV/QHV Launcher"},
      {"C:\\Games\\QHV\\launcher.exe", "C:/Games/QHV"},
      {"qvgame.exe,0", ""},
      {"C:\\,0", "C:\\"},  // no parent: the cut text itself
      // A quoted file name ends at its quote, commas and all.
      {"\"C:\\Games, Old\\QHV\\launcher.exe\",0", "C:/Games, Old/QHV"},
      {"\"C:\\Games\\launcher.exe", "C:/Games"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(display_icon_folder(in), out) << in;
}

TEST(WinPath, verbatim_prefix_is_dropped_where_the_path_can_do_without) {
  // The prefix goes only if the plain path would mean the same. Ordinary Windows parsing strips
  // the dot of "Games.", resolves "..", takes CON for a device and limits the length, so those
  // paths keep it, as does a volume name, which has no drive letter to fall back on.
  const std::pair<std::string, std::string> cases[] = {
      {"\\\\?\\C:\\Games\\QHV", "C:\\Games\\QHV"},
      {"\\\\?\\C:\\", "C:\\"},
      {"\\\\?\\UNC\\s\\x", "\\\\s\\x"},
      {"\\\\?\\UNC\\s\\x\\Games", "\\\\s\\x\\Games"},
      {"\\\\?\\Volume{1234}\\Games", "\\\\?\\Volume{1234}\\Games"},
      {"\\\\?\\C:\\Games.\\QHV", "\\\\?\\C:\\Games.\\QHV"},
      {"\\\\?\\C:\\a\\..\\b", "\\\\?\\C:\\a\\..\\b"},
      {"\\\\?\\C:\\CON", "\\\\?\\C:\\CON"},
      {"\\\\?\\C:\\" + std::string(300, 'a'), "\\\\?\\C:\\" + std::string(300, 'a')},
      {"C:\\plain", "C:\\plain"},
      {"/home/u", "/home/u"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(without_verbatim_prefix(in), out) << in;
}

}  // namespace
}  // namespace qhv::detect
