// The folder walk on Windows: every item once, folders before their contents, Chinese names
// intact, and a missing start named in its error.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <vector>

#include "platform/DirectoryWalk.h"
#include "platform/windows/text_windows.h"
#include "support/temp_dir.h"
#include "support/walk_all.h"
#include "windows_test_support.h"

namespace qhv::platform {
namespace {

namespace fs = std::filesystem;

// Writes exactly one byte, which the size check in the tree test relies on, and creates the parent
// folders as needed.
void touch(const fs::path& p) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << "x";
}

using qhv::test::walk_all;

TEST(WindowsDirectoryWalk, yields_the_tree_once_folders_before_their_contents) {
  qhv::test::TempDir dir;
  const fs::path root = dir.path() / L"\u6e38\u620f";  // 游戏
  touch(root / "a.txt");
  touch(root / L"\u5b58\u6863" / "b.txt");              // 存档
  touch(root / L"\u5b58\u6863" / "deeper" / L"\u8bbe\u7f6e.ini");  // 设置.ini
  fs::create_directories(root / "empty");

  const std::vector<WalkItem> items = walk_all(root);
  ASSERT_FALSE(items.empty());
  // The start folder is itself the first item. It is checked here and the loop below begins at 1,
  // since its path relative to itself would only be ".".
  EXPECT_EQ(items[0].path, root);
  EXPECT_EQ(items[0].kind, WalkItemKind::Folder);
  std::map<std::string, WalkItemKind> kinds;
  std::map<std::string, std::size_t> order;
  for (std::size_t i = 1; i < items.size(); ++i) {
    // Keys are relative to the root and use forward slashes, so the expected table does not depend
    // on the temporary folder or on the Windows separator.
    const std::string rel = win::path_text(items[i].path.lexically_relative(root).generic_wstring());
    // Checked before the assignment, because the map would otherwise overwrite a repeated item
    // without a trace.
    EXPECT_FALSE(kinds.contains(rel)) << rel << " twice";
    kinds[rel] = items[i].kind;
    order[rel] = i;
  }
  // Comparing the whole map catches missing and surplus items as well as wrong kinds.
  EXPECT_EQ(kinds, (std::map<std::string, WalkItemKind>{
                       {"a.txt", WalkItemKind::File},
                       {"\u5b58\u6863", WalkItemKind::Folder},
                       {"\u5b58\u6863/b.txt", WalkItemKind::File},
                       {"\u5b58\u6863/deeper", WalkItemKind::Folder},
                       {"\u5b58\u6863/deeper/\u8bbe\u7f6e.ini", WalkItemKind::File},
                       {"empty", WalkItemKind::Folder},
                   }));
  for (const WalkItem& item : items) {
    // Every file's length comes with it from the listing: "x" is one byte.
    if (item.kind == WalkItemKind::File) {
      EXPECT_EQ(item.size, std::optional<std::uint64_t>(1)) << win::path_text(item.path);
    } else {
      EXPECT_FALSE(item.size.has_value()) << win::path_text(item.path);
    }
  }
  // Only a folder against its own contents is compared; the order among siblings is left open.
  EXPECT_LT(order["\u5b58\u6863"], order["\u5b58\u6863/b.txt"]);
  EXPECT_LT(order["\u5b58\u6863"], order["\u5b58\u6863/deeper"]);
  EXPECT_LT(order["\u5b58\u6863/deeper"], order["\u5b58\u6863/deeper/\u8bbe\u7f6e.ini"]);
}

TEST(WindowsDirectoryWalk, a_file_start_is_itself_and_a_missing_start_is_an_error_naming_it) {
  qhv::test::TempDir dir;
  touch(dir.path() / "only.txt");
  const std::vector<WalkItem> file = walk_all(dir.path() / "only.txt");
  // A walk started on a file yields that file and then ends.
  ASSERT_EQ(file.size(), 1u);
  EXPECT_EQ(file[0].kind, WalkItemKind::File);

  const fs::path missing = dir.path() / L"\u7f3a\u5931";  // 缺失
  // Opening the walk reports nothing yet: the missing start surfaces from the first next().
  auto walk = walk_directory(missing);
  auto item = walk->next();
  ASSERT_FALSE(item);
  EXPECT_EQ(item.error().kind(), ErrorKind::Io);
  EXPECT_NE(item.error().text().find(win::path_text(missing)), std::string::npos) << item.error().text();
  // After the error the walk is over: next() succeeds with an empty optional, the same signal as a
  // normal end, so a caller that carries on past errors still terminates.
  auto after = walk->next();
  ASSERT_TRUE(after);
  EXPECT_FALSE(*after);
}

}  // namespace
}  // namespace qhv::platform
