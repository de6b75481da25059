// The folder walk: every item once, folders before their contents, links reported and never entered.
#include "platform/DirectoryWalk.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "support/test_child.h"
#include "support/walk_all.h"

namespace qhv::platform {
namespace {

namespace fs = std::filesystem;

void touch(const fs::path& p) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << "x";
}

using qhv::test::walk_all;

TEST(DirectoryWalk, yields_the_tree_once_with_links_reported_and_not_entered) {
  test::TempDir dir;
  const fs::path root = dir.path() / "tree";
  touch(root / "a.txt");
  touch(root / "sub/b.txt");
  touch(root / "sub/deeper/c.txt");
  fs::create_directories(root / "empty");
  touch(dir.path() / "outside/secret.txt");
  fs::create_directory_symlink(dir.path() / "outside", root / "sub/link_dir");
  fs::create_symlink(dir.path() / "outside/secret.txt", root / "link_file");
  fs::create_symlink(dir.path() / "nowhere", root / "dangling");
  fs::create_directory_symlink(root, dir.path() / "alias");

  for (const fs::path& start : {root, dir.path() / "alias"}) {
    const std::vector<WalkItem> items = walk_all(start);
    ASSERT_FALSE(items.empty());
    EXPECT_EQ(items[0].path, start);
    EXPECT_EQ(items[0].kind, WalkItemKind::Folder);
    std::map<std::string, WalkItemKind> kinds;
    std::map<std::string, std::size_t> order;
    for (std::size_t i = 1; i < items.size(); ++i) {
      const std::string rel = items[i].path.lexically_relative(start).generic_string();
      EXPECT_FALSE(kinds.contains(rel)) << rel << " twice";
      kinds[rel] = items[i].kind;
      order[rel] = i;
    }
    EXPECT_EQ(kinds, (std::map<std::string, WalkItemKind>{
                         {"a.txt", WalkItemKind::File},
                         {"sub", WalkItemKind::Folder},
                         {"sub/b.txt", WalkItemKind::File},
                         {"sub/deeper", WalkItemKind::Folder},
                         {"sub/deeper/c.txt", WalkItemKind::File},
                         {"sub/link_dir", WalkItemKind::Link},
                         {"empty", WalkItemKind::Folder},
                         {"link_file", WalkItemKind::Link},
                         {"dangling", WalkItemKind::Link},
                     }))
        << start;
    for (const WalkItem& item : items) {
      // Every file's length comes with it: "x" is one byte.
      if (item.kind == WalkItemKind::File) {
        EXPECT_EQ(item.size, std::optional<std::uint64_t>(1)) << item.path;
      } else {
        EXPECT_FALSE(item.size.has_value()) << item.path;
      }
    }
    EXPECT_LT(order["sub"], order["sub/b.txt"]);
    EXPECT_LT(order["sub"], order["sub/deeper"]);
    EXPECT_LT(order["sub/deeper"], order["sub/deeper/c.txt"]);
  }
}

TEST(DirectoryWalk, a_missing_start_is_an_error_naming_it) {
  test::TempDir dir;
  auto walk = walk_directory(dir.path() / "missing");
  auto item = walk->next();
  ASSERT_FALSE(item);
  EXPECT_EQ(item.error().kind(), ErrorKind::Io);
  EXPECT_NE(item.error().text().find((dir.path() / "missing").string()), std::string::npos) << item.error().text();
  auto after = walk->next();
  ASSERT_TRUE(after);
  EXPECT_FALSE(*after);
}

TEST(DirectoryWalk, memory_grows_with_the_depth_not_with_its_square) {
  // Three thousand nested empty folders: a walk that keeps every level's full path (or its
  // stream's buffer) needs hundreds of MiB for them.
  test::TempDir dir(test::fast_temp_base());
  test::TestChild child(test::ChildStart{
      .argv = {QHV_DEEP_WALK_EXE, test::utf8_path(dir.path()), "3000"}, .io = test::ChildIo::Pipes});
  std::string answer;
  for (std::string piece; !(piece = child.read(std::chrono::seconds(60))).empty();) answer += piece;
  const test::ChildExit exit = child.wait(std::chrono::seconds(60));
  ASSERT_TRUE(exit.ended);
  EXPECT_EQ(exit.code, 0);
  EXPECT_EQ(answer, "3000");
  EXPECT_LT(child.final_peak_memory_bytes(), std::size_t{64} << 20);
}

TEST(DirectoryWalk, a_tree_deeper_than_the_open_folders_is_walked_whole) {
  // Each level holds three files and the next level's folder: whichever files the system
  // lists after that folder are reported once the walk climbs back to their level, far
  // above the levels whose folders it keeps open.
  test::TempDir dir(test::fast_temp_base());
  const fs::path root = dir.path() / "tree";
  std::set<std::string> expected = {""};
  fs::path level = root;
  std::string relative;
  for (int i = 0; i < 150; ++i) {
    for (const char* name : {"x", "y", "z"}) {
      touch(level / name);
      expected.insert(relative + name);
    }
    level /= "d";
    relative += "d";
    expected.insert(relative);
    relative += "/";
  }
  fs::create_directories(level);
  std::set<std::string> walked;
  for (const WalkItem& item : walk_all(root)) {
    const std::string rel = item.path == root ? "" : fs::relative(item.path, root).generic_string();
    EXPECT_TRUE(walked.insert(rel).second) << rel;
  }
  EXPECT_EQ(walked, expected);
}

}  // namespace
}  // namespace qhv::platform
