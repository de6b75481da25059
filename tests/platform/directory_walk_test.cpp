// The folder walk on every system: every item once, folders before their contents, names in
// any script intact, a file start and a missing start.
#include "platform/DirectoryWalk.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "support/test_child.h"
#include "support/walk_all.h"

namespace qhv::platform {
namespace {

namespace fs = std::filesystem;
using qhv::test::utf8_path;
using qhv::test::put_walk_file;
using qhv::test::walk_all;

// A tree below its starting folder: each file holds "x", each folder is made even when empty.
struct TreeCase {
  const char* name;
  std::string root;  // UTF-8
  std::map<std::string, WalkItemKind> tree;
};

TEST(DirectoryWalk, yields_the_tree_once_folders_before_their_contents) {
  using enum WalkItemKind;
  const TreeCase cases[] = {
      {"latin names",
       "tree",
       {{"a.txt", File},
        {"sub", Folder},
        {"sub/b.txt", File},
        {"sub/deeper", Folder},
        {"sub/deeper/c.txt", File},
        {"empty", Folder}}},
      {"chinese names",
       "\u6e38\u620f",  // 游戏
       {{"a.txt", File},
        {"\u5b58\u6863", Folder},  // 存档
        {"\u5b58\u6863/b.txt", File},
        {"\u5b58\u6863/deeper", Folder},
        {"\u5b58\u6863/deeper/\u8bbe\u7f6e.ini", File},  // 设置.ini
        {"\u5b58\u6863/\u7a7a", Folder},                  // 空
        {"empty", Folder}}},
  };
  for (const TreeCase& c : cases) {
    SCOPED_TRACE(c.name);
    qhv::test::TempDir dir;
    const fs::path root = qhv::test::below(dir.path(), c.root);
    for (const auto& [rel, kind] : c.tree) {
      if (kind == File) put_walk_file(qhv::test::below(root, rel));
      if (kind == Folder) fs::create_directories(qhv::test::below(root, rel));
    }
    EXPECT_EQ(qhv::test::walk_tree(root, 1).kinds, c.tree);
  }
}

TEST(DirectoryWalk, a_file_start_is_itself_and_a_missing_start_is_an_error_naming_it) {
  qhv::test::TempDir dir;
  put_walk_file(dir.path() / "only.txt");
  const std::vector<WalkItem> file = walk_all(dir.path() / "only.txt");
  ASSERT_EQ(file.size(), 1u);
  EXPECT_EQ(file[0].path, dir.path() / "only.txt");
  EXPECT_EQ(file[0].kind, WalkItemKind::File);

  // The second name: 缺失.
  for (const fs::path& missing : {dir.path() / "missing", qhv::test::below(dir.path(), "\u7f3a\u5931")}) {
    auto walk = walk_directory(missing);
    auto item = walk->next();
    ASSERT_FALSE(item);
    EXPECT_EQ(item.error().kind(), ErrorKind::Io);
    EXPECT_NE(item.error().text().find(utf8_path(missing)), std::string::npos) << item.error().text();
    auto after = walk->next();
    ASSERT_TRUE(after);
    EXPECT_FALSE(*after);
  }
}

}  // namespace
}  // namespace qhv::platform
