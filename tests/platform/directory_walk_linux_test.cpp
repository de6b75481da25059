// The folder walk on Linux: links reported and never entered, and trees deeper than the
// folders it keeps open, in little memory.
#include "platform/DirectoryWalk.h"

#include <gtest/gtest.h>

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

using qhv::test::put_walk_file;
using qhv::test::walk_all;

TEST(DirectoryWalk, yields_the_tree_once_with_links_reported_and_not_entered) {
  qhv::test::TempDir dir;
  const fs::path root = dir.path() / "tree";
  put_walk_file(root / "a.txt");
  put_walk_file(root / "sub/b.txt");
  put_walk_file(root / "sub/deeper/c.txt");
  fs::create_directories(root / "empty");
  put_walk_file(dir.path() / "outside/secret.txt");
  fs::create_directory_symlink(dir.path() / "outside", root / "sub/link_dir");
  fs::create_symlink(dir.path() / "outside/secret.txt", root / "link_file");
  fs::create_symlink(dir.path() / "nowhere", root / "dangling");
  fs::create_directory_symlink(root, dir.path() / "alias");

  for (const fs::path& start : {root, dir.path() / "alias"}) {
    SCOPED_TRACE(start);
    EXPECT_EQ(qhv::test::walk_tree(start, 1).kinds, (std::map<std::string, WalkItemKind>{
                                                  {"a.txt", WalkItemKind::File},
                                                  {"sub", WalkItemKind::Folder},
                                                  {"sub/b.txt", WalkItemKind::File},
                                                  {"sub/deeper", WalkItemKind::Folder},
                                                  {"sub/deeper/c.txt", WalkItemKind::File},
                                                  {"sub/link_dir", WalkItemKind::Link},
                                                  {"empty", WalkItemKind::Folder},
                                                  {"link_file", WalkItemKind::Link},
                                                  {"dangling", WalkItemKind::Link},
                                              }));
  }
}

TEST(DirectoryWalk, memory_grows_with_the_depth_not_with_its_square) {
  // Three thousand nested empty folders: a walk that keeps every level's full path (or its
  // stream's buffer) needs hundreds of MiB for them.
  qhv::test::TempDir dir(qhv::test::fast_temp_base());
  qhv::test::TestChild child(qhv::test::ChildStart{
      .argv = {QHV_DEEP_WALK_EXE, qhv::test::utf8_path(dir.path()), "3000"}, .io = qhv::test::ChildIo::Pipes});
  std::string answer;
  for (std::string piece; !(piece = child.read(std::chrono::seconds(60))).empty();) answer += piece;
  const qhv::test::ChildExit exit = child.wait(std::chrono::seconds(60));
  ASSERT_TRUE(exit.ended);
  EXPECT_EQ(exit.code, 0);
  EXPECT_EQ(answer, "3000");
  EXPECT_LT(child.final_peak_memory_bytes(), std::size_t{64} << 20);
}

TEST(DirectoryWalk, a_tree_deeper_than_the_open_folders_is_walked_whole) {
  // Each level holds three files and the next level's folder: whichever files the system
  // lists after that folder are reported once the walk climbs back to their level, far
  // above the levels whose folders it keeps open.
  qhv::test::TempDir dir(qhv::test::fast_temp_base());
  const fs::path root = dir.path() / "tree";
  std::set<std::string> expected = {""};
  fs::path level = root;
  std::string relative;
  for (int i = 0; i < 150; ++i) {
    for (const char* name : {"x", "y", "z"}) {
      put_walk_file(level / name);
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
