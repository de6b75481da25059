// The folder walk: every item once, folders before their contents, links reported and never entered.
#include "platform/DirectoryWalk.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <vector>

#include "support/temp_dir.h"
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

}  // namespace
}  // namespace qhv::platform
