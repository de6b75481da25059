// The backup store: creation, the manifest's bytes, listing, lookup by id and deletion.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "config_sync/backups.h"
#include "config_tree.h"
#include "support/links.h"
#include "support/fake_file_system.h"

namespace qhv::test {
namespace {

namespace fs = std::filesystem;
using namespace config_sync;
using namespace std::chrono_literals;

// Goes on searching behind the inserted text, so a replacement that contains the searched text is
// not replaced again. The searched text must not be empty, as an empty match is found at every
// position and the loop would not end.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

// Gives the backup store a clock that the tests control, so folder names and creation times are
// known in advance.
class Backups : public ::testing::Test {
 protected:
  Backups() {
    // Reads now at each call instead of copying it, so a test can move the time after the fixture
    // is built.
    tree.platform.clock = [this] { return std::chrono::system_clock::time_point(now); };
  }
  fs::path base() const { return tree.dir.path() / "config"; }

  // A hand-written manifest in its own folder below a game's folder.
  fs::path plant(ConfigGame folder_game, std::string_view name, std::string_view manifest) const {
    // The folder is chosen by folder_game while the manifest text names its own game. The two may
    // disagree, and the listing and lookup tests use that.
    const fs::path folder = config_backup_dir(base(), folder_game) / name;
    write_file(folder / "manifest.json", manifest);
    return folder;
  }

  ConfigTree tree;
  // The extra 999 microseconds show that times are cut and not rounded: folder names must carry
  // 1700000000123, not 1700000000124.
  std::chrono::system_clock::duration now = 1700000000123ms + 999us;
};

// The smallest manifest the listing accepts, with no files. The arguments go in unescaped, so they
// must not contain quotes or backslashes.
std::string manifest(std::string_view id, std::string_view game, std::uint64_t at) {
  return fmt::format(R"({{"id":"{}","game":"{}","created_at_ms":{},"label":"l","operation_source":"manual","files":[],"total_size":0}})",
                     id, game, at);
}

// Contains letters, so that an id differing just in case can be tried against it.
constexpr std::string_view kId = "0f8fad5b-d9cb-469f-a165-70867728950e";

TEST_F(Backups, a_manual_backup_writes_its_copy_and_a_manifest_matching_the_golden_bytes) {
  tree.write(ConfigGame::Qv, "profile/profile.cfg", "cl_fovScale \"1.1\"\r\n//x\n");
  // The label is white space alone, which trims to nothing and is replaced by the default label
  // checked below.
  auto record = create_game_config_backup(tree.platform, base(), ConfigGame::Qv, " \u3000\t");
  ASSERT_TRUE(record) << record.error().display();
  EXPECT_EQ(record->label, "手动备份");
  const fs::path folder = config_backup_dir(base(), ConfigGame::Qv) / ("1700000000123-" + record->id);
  std::string golden = read_text(fs::path(QHV_TEST_DATA) / "manifest.golden.json");
  // The id is new for each backup, so the golden file holds a marker in its place. The time comes
  // from the fixed clock and can stand in the file as it is.
  replace_all(golden, "@ID@", record->id);
  EXPECT_EQ(read_text(folder / "manifest.json"), golden);
  EXPECT_EQ(read_text(folder / "files" / "profile" / "profile.cfg"), "cl_fovScale \"1.1\"\r\n//x\n");
  // The edition had no local/settings.cfg, and no empty folder is made for it.
  EXPECT_FALSE(fs::exists(folder / "files" / "local"));
  // The manifest goes through a side file that is then renamed, so none may be left.
  EXPECT_FALSE(fs::exists(folder / "manifest.json.tmp"));
  EXPECT_TRUE(is_uuid_text(record->id));
  // Pins the form with 32 digits and four hyphens; the lookup test below shows that shorter and
  // longer spellings also count as well-formed ids.
  EXPECT_EQ(record->id.size(), 36u);
}

TEST_F(Backups, labels_are_trimmed_of_unicode_white_space) {
  tree.write(ConfigGame::Vorn, "local/settings.cfg", "a \"1\"");
  // A no-break space in front and a line separator with a newline behind are trimmed, while the
  // space between the words stays.
  auto record = create_game_config_backup(tree.platform, base(), ConfigGame::Vorn, "\u00A0 我的 备份\u2028\n");
  ASSERT_TRUE(record);
  EXPECT_EQ(record->label, "我的 备份");
}

TEST_F(Backups, nothing_to_back_up_is_not_found_and_leaves_no_folder_unless_allowed) {
  // Something with the right name that is not a regular file does not count as a file to back up.
  fs::create_directories(tree.edition(ConfigGame::Vorn) / "local" / "settings.cfg");  // a folder
  auto refused = create_game_config_backup(tree.platform, base(), ConfigGame::Vorn, "x");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), ErrorKind::NotFound);
  EXPECT_EQ(refused.error().display(), "未找到: Vorn 没有可备份的配置文件");
  EXPECT_FALSE(fs::exists(base()));

  // This edition has no files either, but AllowEmpty::Yes turns the refusal into a backup that
  // consists of a manifest with an empty list.
  auto empty = create_config_backup(tree.platform, base(), ConfigGame::Qv, "a", "restore:x", AllowEmpty::Yes);
  ASSERT_TRUE(empty);
  const fs::path folder = config_backup_dir(base(), ConfigGame::Qv) / ("1700000000123-" + empty->id);
  EXPECT_EQ(fs::directory_iterator(folder)->path().filename(), "manifest.json");
  EXPECT_NE(read_text(folder / "manifest.json").find("\"files\": [],\n  \"total_size\": 0\n}"), std::string::npos);
}

// A manifest past the listing's cap would be a backup that is never listed, restored or
// deleted: refused before anything is written; just under the cap it is listed.
TEST_F(Backups, a_backup_whose_manifest_would_pass_the_cap_is_refused_before_any_write) {
  tree.write(ConfigGame::Vorn, "local/settings.cfg", "a \"1\"");
  // The label alone is 1,100,000 bytes and too long, while 1,000,000 bytes plus the other fields
  // still fit, so the cap lies between the two.
  auto refused = create_game_config_backup(tree.platform, base(), ConfigGame::Vorn, std::string(1100000, 'l'));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), ErrorKind::Other);
  EXPECT_TRUE(refused.error().display().starts_with("备份记录过大")) << refused.error().display();
  EXPECT_FALSE(fs::exists(base()));

  auto made = create_game_config_backup(tree.platform, base(), ConfigGame::Vorn, std::string(1000000, 'l'));
  ASSERT_TRUE(made) << made.error().display();
  const auto listed = list_game_config_backups(tree.platform, base(), std::nullopt);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].id, made->id);
}

// Breaks the creation at each of its file writes in turn. A backup must be there whole or not at
// all, so the copies already made have to go as well.
TEST_F(Backups, a_failed_create_removes_its_own_folder) {
  tree.write(ConfigGame::Vorn, "local/settings.cfg", "a \"1\"");
  tree.write(ConfigGame::Vorn, "profile/profile.cfg", "b \"2\"");
  for (std::size_t nth = 1; nth <= 3; ++nth) {  // the two copies and the manifest
    // A new object for each round, so that its count of calls starts from one again.
    auto failing = std::make_shared<FailingFileSystem>();
    failing->fail_call(FailingFileSystem::Op::WriteNew, nth);
    tree.platform.files = failing;
    auto record = create_game_config_backup(tree.platform, base(), ConfigGame::Vorn, "x");
    ASSERT_FALSE(record) << nth;
    EXPECT_EQ(record.error().kind(), ErrorKind::Io);
    // The game's folder in the store may stay; the backup's own folder inside it must be gone.
    EXPECT_TRUE(fs::is_empty(config_backup_dir(base(), ConfigGame::Vorn))) << nth;
  }
  // The store's folder is a file: a clear error.
  tree.platform.files = platform::make_system_file_system();
  fs::remove_all(base());
  // A plain file now stands where the store needs a folder, so the failure comes from the disk
  // itself and not from the failing file system.
  write_file(base() / "game-config-sync", "");
  auto blocked = create_game_config_backup(tree.platform, base(), ConfigGame::Vorn, "x");
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().kind(), ErrorKind::Io);
}

TEST_F(Backups, a_clock_before_1970_is_refused) {
  tree.write(ConfigGame::Vorn, "local/settings.cfg", "a \"1\"");
  // One millisecond before the epoch. The listing below rejects a manifest with a negative time,
  // so such a backup could not be read back.
  now = -1ms;
  auto record = create_game_config_backup(tree.platform, base(), ConfigGame::Vorn, "x");
  ASSERT_FALSE(record);
  EXPECT_EQ(record.error().display(), "系统时间早于 UNIX epoch");
}

TEST_F(Backups, listing_is_newest_first_stable_and_skips_bad_manifests) {
  // A store that does not exist yet gives an empty list, not an error.
  EXPECT_TRUE(list_game_config_backups(tree.platform, base(), std::nullopt).empty());
  plant(ConfigGame::Vorn, "a", manifest("00000000-0000-4000-8000-00000000000a", "vorn", 5));
  // Lies in the Vorn folder but names qv, which tells apart what goes by the folder and what goes
  // by the manifest.
  plant(ConfigGame::Vorn, "b", manifest("00000000-0000-4000-8000-00000000000b", "qv", 9));
  plant(ConfigGame::Qv, "c", manifest("00000000-0000-4000-8000-00000000000c", "qv", 5));
  // In order: a missing field, a repeated field, a game name in the wrong case, a negative time, a
  // time given as text, a byte order mark in front, and text after the end. One bad manifest must
  // not hide the good ones beside it.
  const std::vector<std::string> bad = {
      R"({"id":"x","game":"vorn","created_at_ms":1,"label":"l","operation_source":"manual","files":[]})",
      R"({"id":"x","id":"y","game":"vorn","created_at_ms":1,"label":"l","operation_source":"m","files":[],"total_size":0})",
      R"({"id":"x","game":"Vorn","created_at_ms":1,"label":"l","operation_source":"m","files":[],"total_size":0})",
      R"({"id":"x","game":"vorn","created_at_ms":-1,"label":"l","operation_source":"m","files":[],"total_size":0})",
      R"({"id":"x","game":"vorn","created_at_ms":"1","label":"l","operation_source":"m","files":[],"total_size":0})",
      "\xEF\xBB\xBF" + manifest("x", "vorn", 1),
      manifest("x", "vorn", 1) + "x",
  };
  for (std::size_t i = 0; i < bad.size(); ++i) plant(ConfigGame::Vorn, "bad" + std::to_string(i), bad[i]);
  // A folder without a manifest and a plain file among the backup folders are passed over too.
  fs::create_directories(config_backup_dir(base(), ConfigGame::Vorn) / "no-manifest");
  write_file(config_backup_dir(base(), ConfigGame::Vorn) / "plain-file", manifest("x", "vorn", 1));

  std::vector<std::string> ids;
  for (const auto& record : list_game_config_backups(tree.platform, base(), std::nullopt))
    ids.push_back(record.id.substr(34));
  // b first (newest; listed as its manifest says, qv), then the two of time 5 in collection order.
  EXPECT_EQ(ids, (std::vector<std::string>{"0b", "0a", "0c"}));
  // The filter goes by folder: the record with id ending in 0b says qv, but it lies in the Vorn
  // folder and is left out.
  auto qv_only = list_game_config_backups(tree.platform, base(), ConfigGame::Qv);
  ASSERT_EQ(qv_only.size(), 1u);
  EXPECT_EQ(qv_only[0].id, "00000000-0000-4000-8000-00000000000c");
}

TEST_F(Backups, lookup_checks_the_id_form_compares_exactly_and_checks_the_game) {
  plant(ConfigGame::Vorn, "a", manifest(kId, "vorn", 1));
  plant(ConfigGame::Vorn, "b", manifest("00000000-0000-4000-8000-00000000000b", "qv", 1));
  struct Case {
    std::string id;
    std::string display;
  };
  // The first five are not ids at all: empty, a path, 31 digits, a letter outside hex, and an
  // unclosed brace. The next four are well-formed spellings of kId, but the comparison with the
  // manifest's text is exact, so they are not found. The last is found in the Vorn folder although
  // its manifest says qv.
  const std::vector<Case> cases = {
      {"", "路径无效: 备份 ID 无效"},
      {"../x", "路径无效: 备份 ID 无效"},
      {"0f8fad5bd9cb469fa16570867728950", "路径无效: 备份 ID 无效"},
      {"0f8fad5b-d9cb-469f-a165-70867728950g", "路径无效: 备份 ID 无效"},
      {"{0f8fad5b-d9cb-469f-a165-70867728950e", "路径无效: 备份 ID 无效"},
      {"0F8FAD5B-D9CB-469F-A165-70867728950E", "未找到: 备份不存在"},
      {"{0f8fad5b-d9cb-469f-a165-70867728950e}", "未找到: 备份不存在"},
      {"urn:uuid:0f8fad5b-d9cb-469f-a165-70867728950e", "未找到: 备份不存在"},
      {"0f8fad5bd9cb469fa16570867728950e", "未找到: 备份不存在"},
      {"00000000-0000-4000-8000-00000000000b", "路径无效: 备份目标游戏不匹配"},
  };
  for (const auto& c : cases) {
    auto found = read_backup_manifest(tree.platform, base(), c.id);
    ASSERT_FALSE(found) << c.id;
    EXPECT_EQ(found.error().display(), c.display) << c.id;
    // Deleting must give the same refusals as the lookup, so a bad id or a misplaced backup
    // removes nothing.
    auto deleted = delete_game_config_backup(tree.platform, base(), c.id);
    ASSERT_FALSE(deleted);
    EXPECT_EQ(deleted.error().display(), c.display) << c.id;
  }
  auto found = read_backup_manifest(tree.platform, base(), kId);
  ASSERT_TRUE(found);
  // The folder is the one where the manifest was found, not a name worked out from the time and
  // the id.
  EXPECT_EQ(found->folder, config_backup_dir(base(), ConfigGame::Vorn) / "a");
}

TEST_F(Backups, delete_removes_the_folder_but_never_goes_through_a_link) {
  const fs::path outside = tree.dir.path() / "outside";
  write_file(outside / "manifest.json", manifest(kId, "vorn", 1));
  write_file(outside / "keep.txt", "keep");
  fs::create_directories(config_backup_dir(base(), ConfigGame::Vorn));
  QHV_MAKE_LINK(outside, config_backup_dir(base(), ConfigGame::Vorn) / "linked");
  // The id is found through the link, but the folder really lies outside the store, so the delete
  // is refused and the outside files stay.
  auto refused = delete_game_config_backup(tree.platform, base(), kId);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(), "路径无效: 备份目录越界");
  EXPECT_EQ(read_text(outside / "keep.txt"), "keep");

  // Takes away the link alone. Its manifest has the same id as the one planted next, so leaving it
  // would make the lookup ambiguous.
  fs::remove(config_backup_dir(base(), ConfigGame::Vorn) / "linked");
  const fs::path folder = plant(ConfigGame::Vorn, "real", manifest(kId, "vorn", 1));
  QHV_MAKE_LINK(outside / "keep.txt", folder / "a-link");  // removed as a link
  ASSERT_TRUE(delete_game_config_backup(tree.platform, base(), kId));
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_EQ(read_text(outside / "keep.txt"), "keep");
}

}  // namespace
}  // namespace qhv::test
