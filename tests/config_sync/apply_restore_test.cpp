// Apply and restore on a temporary Saved Games tree: the in-place splice, the confirmed
// preview, the checks made before any backup, and restoring backups.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <optional>

#include "config_sync/apply.h"
#include "config_sync/backups.h"
#include "config_sync/preview.h"
#include "config_sync/restore.h"
#include "config_tree.h"
#include "support/links.h"
#include "support/fake_file_system.h"

namespace qhv::test {
namespace {

namespace fs = std::filesystem;
using namespace config_sync;

// Works on a temporary tree: tests write game files, take a preview or a backup, run apply or
// restore, and compare the files and the listed backups with what was there before.
class ApplyRestore : public ::testing::Test {
 protected:
  // The default member initialisers have run by now, so processes is already set. The platform
  // shares the object, so a test that later fills processes->running changes what apply and
  // restore see.
  ApplyRestore() { tree.platform.processes = processes; }

  // Nothing in the fixture creates this folder. A test can therefore check that it does not exist
  // to show that no backup was started.
  fs::path base() const { return tree.dir.path() / "config"; }
  fs::path file(ConfigGame game, std::string_view relative) const { return tree.edition(game) / relative; }

  // Runs the real preview on the files as they are now and stores it as the confirmed one. Write
  // the game files before calling this: a change made afterwards makes the preview stale, which is
  // how the refusal cases work. A failed preview is reported here, and expected_preview then keeps
  // its default value.
  ApplyConfigRequest request(std::string content, std::vector<ConfigGame> games, std::string label = "") {
    ApplyConfigRequest r;
    r.content = std::move(content);
    r.selected_keys = {"mouse_sensitivity", "cl_fovScale"};
    r.target_games = std::move(games);
    r.source_label = std::move(label);
    auto preview = preview_game_config_apply(tree.platform, r.content, r.selected_keys, r.target_games);
    EXPECT_TRUE(preview) << preview.error().display();
    if (preview) r.expected_preview = *preview;
    return r;
  }

  // No game filter, so the counts in the tests cover the backups of both games.
  std::vector<ConfigBackupRecord> backups() const {
    return list_game_config_backups(tree.platform, base(), std::nullopt);
  }

  ConfigTree tree;
  std::shared_ptr<FakeProcesses> processes = std::make_shared<FakeProcesses>();
};

// The tests count on these values: a file that already holds 2.5 and 1.2 has nothing to change,
// and any other value for these keys is replaced.
constexpr std::string_view kProfile = "mouse_sensitivity \"2.5\"\ncl_fovScale \"1.2\"";

// Looks at the writes that write_target_config returns, not at the file on disk. Everything
// outside the quoted value must come back byte for byte.
TEST_F(ApplyRestore, only_the_bytes_between_the_quotes_change) {
  struct Case {
    std::string before;
    std::string after;  // empty: the file gets no write
  };
  // In order: a byte order mark and CRLF stay; tabs, a // comment and an unselected key stay; a
  // key that occurs twice is corrected at its second place too, though the first already matches;
  // text after the value that is not a // comment keeps the line from being edited; an equal value
  // needs no write. Keys absent from the file are not added: the first row gains no
  // mouse_sensitivity.
  const std::vector<Case> cases = {
      {"\xEF\xBB\xBF" "cl_fovScale \"1.1\"\r\n", "\xEF\xBB\xBF" "cl_fovScale \"1.2\"\r\n"},
      {"//c\r\n\tcl_fovScale\t \"9\"  // fov\r\nother \"1\"", "//c\r\n\tcl_fovScale\t \"1.2\"  // fov\r\nother \"1\""},
      {"cl_fovScale \"1.2\"\ncl_fovScale \"1.0\"\nmouse_sensitivity \"3\"",
       "cl_fovScale \"1.2\"\ncl_fovScale \"1.2\"\nmouse_sensitivity \"2.5\""},
      {"cl_fovScale \"1.1\" # kept\n", ""},
      {"cl_fovScale \"1.2\"\n", ""},
  };
  auto entries = parse_profile_content(kProfile, {"mouse_sensitivity", "cl_fovScale"});
  ASSERT_TRUE(entries);
  for (const auto& c : cases) {
    // Each case overwrites the same file, and local/settings.cfg is not written in this test, so
    // one changed file means exactly one write.
    tree.write(ConfigGame::Qv, "profile/profile.cfg", c.before);
    auto writes = write_target_config(tree.platform, ConfigGame::Qv, *entries);
    ASSERT_TRUE(writes) << c.before;
    if (c.after.empty()) {
      EXPECT_TRUE(writes->empty()) << c.before;
      continue;
    }
    // Stops the test before the indexing below, which needs one element.
    ASSERT_EQ(writes->size(), 1u);
    EXPECT_EQ((*writes)[0].target, file(ConfigGame::Qv, "profile/profile.cfg"));
    EXPECT_EQ((*writes)[0].content, c.after);
  }
}

TEST_F(ApplyRestore, apply_backs_up_writes_and_answers_the_counts) {
  tree.write(ConfigGame::Vorn, "local/settings.cfg", "mouse_sensitivity \"1\"\r\n");
  // Both values already equal the profile, so this target has nothing to write and, as checked
  // below, gets no backup.
  tree.write(ConfigGame::Qv, "local/settings.cfg", "mouse_sensitivity \"2.5\"\ncl_fovScale \"1.2\"\n");
  // The source label is padded with a plain space and an ideographic space (U+3000). The backup's
  // label and source below must carry the trimmed text.
  auto result = apply_game_config(tree.platform, base(), request(std::string(kProfile),
                                                                 {ConfigGame::Vorn, ConfigGame::Qv}, " \u3000网站 "));
  ASSERT_TRUE(result) << result.error().display();
  ASSERT_EQ(result->targets.size(), 2u);
  const TargetApplyResult& vorn = result->targets[0];
  // Of the two selected keys, mouse_sensitivity goes from 1 to 2.5 and counts as replaced, while
  // cl_fovScale is not in the Vorn file and counts as missing.
  EXPECT_EQ(std::tie(vorn.replaced, vorn.unchanged, vorn.missing), std::make_tuple(1u, 0u, 1u));
  ASSERT_TRUE(vorn.backup_id);
  EXPECT_EQ(result->targets[1].backup_id, std::nullopt);
  // The CRLF ending survives, and the missing key was not appended.
  EXPECT_EQ(read_text(file(ConfigGame::Vorn, "local/settings.cfg")), "mouse_sensitivity \"2.5\"\r\n");

  const auto listed = backups();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].id, *vorn.backup_id);
  EXPECT_EQ(listed[0].label, "应用前自动备份：网站");
  EXPECT_EQ(listed[0].operation_source, "apply:网站");
}

// Each case changes one thing between the confirmed preview and the apply, then expects its own
// message, no backup folder and an untouched settings file.
TEST_F(ApplyRestore, refusals_come_before_any_backup_or_write) {
  // The value differs from the profile's 1.2, so an apply that went ahead would show up as a
  // changed file.
  tree.write(ConfigGame::Qv, "local/settings.cfg", "cl_fovScale \"1.1\"\n");
  // Holds none of the selected keys, so the apply has nothing to change here. The read-only case
  // below is refused on account of this file all the same.
  tree.write(ConfigGame::Qv, "profile/profile.cfg", "x \"1\"\n");
  const fs::path settings = file(ConfigGame::Qv, "local/settings.cfg");
  struct Case {
    std::string name;
    // Runs after request() has taken its preview, so it plays the part of whatever happens before
    // the user confirms.
    std::function<void(ApplyConfigRequest&)> change;
    std::string display;
  };
  // The running process is found although its name is in capitals. In the changed-file case 1.1
  // becomes 1.0; both would end up as 1.2, yet the apply is refused, because the file is no longer
  // the one previewed. The changed content and the swapped preview target get separate messages.
  const std::vector<Case> cases = {
      {"game running", [&](auto&) { processes->running = {{1, "QVGAME.EXE", ""}}; },
       "检测到 qvgame.exe 正在运行，请退出游戏后再修改配置"},
      {"list fails", [&](auto&) { processes->failure = "no /proc"; },
       LauncherError::io_message("no /proc").display()},
      {"file changed", [&](auto&) { tree.write(ConfigGame::Qv, "local/settings.cfg", "cl_fovScale \"1.0\"\n"); },
       "Vorn_fnf 配置文件已变化，请重新预览"},
      {"content changed", [](auto& r) { r.content = "mouse_sensitivity \"2.5\"\ncl_fovScale \"1.3\""; },
       "配置内容或目标已变化，请重新预览"},
      {"target missing", [](auto& r) { r.expected_preview.targets[0].game = ConfigGame::Vorn; },
       "预览中缺少目标游戏"},
      {"read-only", [&](auto&) { fs::permissions(file(ConfigGame::Qv, "profile/profile.cfg"), fs::perms::owner_write, fs::perm_options::remove); },
       "配置文件为只读，无法修改：" + file(ConfigGame::Qv, "profile/profile.cfg").string()},
  };
  for (const auto& c : cases) {
    // Must come before change(): the preview has to see the normal state, or the case would fail
    // in request() or confirm the changed file.
    ApplyConfigRequest r = request(std::string(kProfile), {ConfigGame::Qv});
    c.change(r);
    // Read after the change, since one case rewrites this file itself. The comparison below then
    // covers just what the apply did.
    const std::string before = read_text(settings);
    auto result = apply_game_config(tree.platform, base(), r);
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error().display(), c.display) << c.name;
    // Holds from case to case as long as no earlier refusal created the folder, so a single stray
    // backup is noticed.
    EXPECT_FALSE(fs::exists(base())) << c.name;
    EXPECT_EQ(read_text(settings), before);
    // Undoes every kind of change the cases make: processes, listing failure, permission and
    // content. A leftover would make the next case fail for the wrong reason.
    processes->running.clear();
    processes->failure.reset();
    fs::permissions(file(ConfigGame::Qv, "profile/profile.cfg"), fs::perms::owner_write, fs::perm_options::add);
    tree.write(ConfigGame::Qv, "local/settings.cfg", "cl_fovScale \"1.1\"\n");
  }
  // Only the whole name counts.
  processes->running = {{1, "xqvgame.exe", ""}, {2, "qvgame.exe.bak", ""}};
  // The same request now goes through, so the refusals above came from their cases and not from
  // the set-up.
  EXPECT_TRUE(apply_game_config(tree.platform, base(), request(std::string(kProfile), {ConfigGame::Qv})));
}

// The automatic backup would hold a manifest the listing cannot read back: it fails, and with
// it the apply, before anything is written, so no undo is promised that does not exist.
TEST_F(ApplyRestore, an_apply_whose_backup_would_be_unreadable_changes_nothing) {
  tree.write(ConfigGame::Qv, "local/settings.cfg", "cl_fovScale \"1.1\"\n");
  std::string label;
  // The character takes three bytes in UTF-8, so the label is 1,110,000 bytes long. An apply puts
  // its label into both the label and the operation_source of the backup, which takes the manifest
  // past its cap.
  for (int i = 0; i < 370000; ++i) label += "备";
  auto result = apply_game_config(tree.platform, base(), request(std::string(kProfile), {ConfigGame::Qv}, label));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind(), ErrorKind::Other);
  // Cut to 200 bytes so that an error repeating the huge label does not flood the test output.
  EXPECT_TRUE(result.error().display().starts_with("备份记录过大")) << result.error().display().substr(0, 200);
  EXPECT_EQ(read_text(file(ConfigGame::Qv, "local/settings.cfg")), "cl_fovScale \"1.1\"\n");
  EXPECT_FALSE(fs::exists(base()));
}

// The failure comes after the automatic backup is complete and while the game file is being put in
// place. The old file must survive, and so must the backup.
TEST_F(ApplyRestore, a_failing_write_keeps_the_files_and_the_new_backup) {
  tree.write(ConfigGame::Qv, "local/settings.cfg", "cl_fovScale \"1.1\"\n");
  auto failing = std::make_shared<FailingFileSystem>();
  failing->fail_call(FailingFileSystem::Op::Replace, 2);  // the manifest's rename is the first
  tree.platform.files = failing;
  auto result = apply_game_config(tree.platform, base(), request(std::string(kProfile), {ConfigGame::Qv}));
  ASSERT_FALSE(result);
  EXPECT_EQ(read_text(file(ConfigGame::Qv, "local/settings.cfg")), "cl_fovScale \"1.1\"\n");
  // One entry in the folder means that settings.cfg is alone there and the side file of the failed
  // write is gone.
  EXPECT_EQ(std::distance(fs::directory_iterator(file(ConfigGame::Qv, "local")), {}), 1);
  EXPECT_EQ(backups().size(), 1u);
}

// A restore first backs up the present files, so restoring the latest backup a second time undoes
// the first restore.
TEST_F(ApplyRestore, restore_latest_twice_brings_back_the_files_of_before) {
  tree.write(ConfigGame::Vorn, "local/settings.cfg", "a \"1\"\r\n");
  auto first = create_game_config_backup(tree.platform, base(), ConfigGame::Vorn, "one");
  ASSERT_TRUE(first);
  // The second state differs in two ways: one file has new bytes, and one file did not exist when
  // the backup was made.
  tree.write(ConfigGame::Vorn, "local/settings.cfg", "a \"2\"");
  tree.write(ConfigGame::Vorn, "profile/profile.cfg", "b \"2\"");

  auto restored = restore_latest_game_config_backup(tree.platform, base(), ConfigGame::Vorn);
  ASSERT_TRUE(restored) << restored.error().display();
  // The answer is the record that was restored, not the automatic backup made on the way.
  EXPECT_EQ(*restored, *first);
  EXPECT_EQ(read_text(file(ConfigGame::Vorn, "local/settings.cfg")), "a \"1\"\r\n");
  // The backup has no copy of this file, so the restore deletes it to bring back the edition as it
  // was.
  EXPECT_FALSE(fs::exists(file(ConfigGame::Vorn, "profile/profile.cfg")));
  // The manual backup and the automatic one.
  ASSERT_EQ(backups().size(), 2u);

  // The newest is now the automatic backup made by the restore (equal times keep order, so
  // give it a later clock).
  tree.platform.clock = [] { return std::chrono::system_clock::now() + std::chrono::hours(1); };
  auto again = restore_latest_game_config_backup(tree.platform, base(), ConfigGame::Vorn);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->label, "恢复前自动备份：one");
  // Names the first backup's id, which shows that the record restored this time is the automatic
  // one.
  EXPECT_EQ(again->operation_source, "restore:" + first->id);
  EXPECT_EQ(read_text(file(ConfigGame::Vorn, "local/settings.cfg")), "a \"2\"");
  // The automatic backup was taken before the first restore deleted this file, so the file can
  // come back.
  EXPECT_EQ(read_text(file(ConfigGame::Vorn, "profile/profile.cfg")), "b \"2\"");
}

// With the game running and no backup in the store, the answer is that there is nothing to
// restore; the running game is reported once there is a backup.
TEST_F(ApplyRestore, restore_latest_without_backups_is_checked_before_the_game) {
  processes->running = {{1, "qvgame.exe", ""}};
  auto none = restore_latest_game_config_backup(tree.platform, base(), ConfigGame::Qv);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().display(), "未找到: 没有可恢复的备份");
  tree.write(ConfigGame::Qv, "local/settings.cfg", "a \"1\"");
  // Emptied while the backup is made and filled again afterwards, so that the second restore meets
  // both a backup and a running game.
  processes->running.clear();
  ASSERT_TRUE(create_game_config_backup(tree.platform, base(), ConfigGame::Qv, ""));
  processes->running = {{1, "qvgame.exe", ""}};
  auto running = restore_latest_game_config_backup(tree.platform, base(), ConfigGame::Qv);
  ASSERT_FALSE(running);
  EXPECT_EQ(running.error().display(), "检测到 qvgame.exe 正在运行，请退出游戏后再修改配置");
}

// A planted backup gets a new manifest for each case. The path rules, the digest check and a
// missing copy must each stop the restore with the game file unchanged.
TEST_F(ApplyRestore, backup_entry_paths_are_checked_and_the_files_stay_as_they_were) {
  tree.write(ConfigGame::Qv, "local/settings.cfg", "a \"1\"");
  auto made = create_game_config_backup(tree.platform, base(), ConfigGame::Qv, "x");
  ASSERT_TRUE(made);
  // The folder name does not follow the time-and-id form of created backups. The restores below
  // still find it, by the id inside its manifest.
  const fs::path folder = config_backup_dir(base(), ConfigGame::Qv) / ("m");
  fs::create_directories(folder / "files" / "local");
  // A real copy under the allowed name, with its true digest below, so that a bad path is refused
  // for the path and not for missing or wrong bytes.
  fs::copy_file(config_backup_dir(base(), ConfigGame::Qv) / (std::to_string(made->created_at_ms) + "-" + made->id) /
                    "files" / "local" / "settings.cfg",
                folder / "files" / "local" / "settings.cfg");
  const std::string sha = made->files[0].sha256;
  std::string upper = sha;
  // The cast to unsigned char is needed because std::toupper is undefined for negative values
  // other than EOF.
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  struct Case {
    std::vector<std::pair<std::string, std::string>> files;
    std::string display;
  };
  // The first five paths are malformed: absolute, climbing out, starting with a dot, with a drive
  // prefix, or with .. inside. The next two are well formed but not on the allowed list, where
  // case counts. The duplicate pair differs just in its separator: four backslashes here are two
  // in the JSON and one in the path. Inner // and /./ are accepted, so the ninth row gets as far
  // as the digest, which must match in lower case.
  const std::vector<Case> cases = {
      // Paths as JSON text.
      {{{"/local/settings.cfg", sha}}, "路径无效: 备份文件路径无效"},
      {{{"../local/settings.cfg", sha}}, "路径无效: 备份文件路径无效"},
      {{{"./local/settings.cfg", sha}}, "路径无效: 备份文件路径无效"},
      {{{"C:local/settings.cfg", sha}}, "路径无效: 备份文件路径无效"},
      {{{"local/../local/settings.cfg", sha}}, "路径无效: 备份文件路径无效"},
      {{{"Local/settings.cfg", sha}}, "路径无效: 备份包含不允许恢复的文件"},
      {{{"local/other.cfg", sha}}, "路径无效: 备份包含不允许恢复的文件"},
      {{{"local/settings.cfg", sha}, {"local\\\\settings.cfg", sha}}, "路径无效: 备份包含重复文件"},
      {{{"local//./settings.cfg", upper}}, "备份文件校验失败：local//./settings.cfg"},
      {{{"profile/profile.cfg", sha}}, ""},  // the copy is missing: an io error
  };
  constexpr std::string_view kRestoredId = "11111111-2222-4333-8444-555555555555";
  for (const auto& c : cases) {
    std::string files;
    for (const auto& [path, digest] : c.files) {
      if (!files.empty()) files += ',';
      // Pastes the path into the JSON unescaped, so a case has to write its backslashes already
      // escaped for JSON.
      files += fmt::format(R"({{"relative_path":"{}","sha256":"{}","size":99}})", path, digest);
    }
    // The temporary stream is destroyed at the end of this statement, which flushes the manifest
    // before the restore reads it.
    std::ofstream(folder / "manifest.json", std::ios::binary | std::ios::trunc)
        << fmt::format(R"({{"id":"{}","game":"qv","created_at_ms":0,"label":"m","operation_source":"manual","files":[{}],"total_size":5}})",
                       kRestoredId, files);
    auto restored = restore_game_config_backup(tree.platform, base(), kRestoredId);
    ASSERT_FALSE(restored) << c.display;
    // An empty display means that just the kind of error is checked.
    if (c.display.empty()) {
      EXPECT_EQ(restored.error().kind(), ErrorKind::Io);
    } else {
      EXPECT_EQ(restored.error().display(), c.display);
    }
    EXPECT_EQ(read_text(file(ConfigGame::Qv, "local/settings.cfg")), "a \"1\"");
  }
  // Each refused restore still left its automatic backup.
  EXPECT_EQ(backups().size(), 2 + cases.size());

  // Backslashes and extra separators name the allowed file; the other file is removed.
  tree.write(ConfigGame::Qv, "local/settings.cfg", "changed");
  tree.write(ConfigGame::Qv, "profile/profile.cfg", "gone");
  // In the raw string the two backslashes are JSON's escape for one. The sizes of 1 do not match
  // the five bytes of the copy and the restore still succeeds: the digest decides, not the size.
  std::ofstream(folder / "manifest.json", std::ios::binary | std::ios::trunc)
      << fmt::format(R"({{"id":"{}","game":"qv","created_at_ms":0,"label":"m","operation_source":"manual","files":[{{"relative_path":"local\\settings.cfg/","sha256":"{}","size":1}}],"total_size":1}})",
                     kRestoredId, sha);
  auto restored = restore_game_config_backup(tree.platform, base(), kRestoredId);
  ASSERT_TRUE(restored) << restored.error().display();
  EXPECT_EQ(read_text(file(ConfigGame::Qv, "local/settings.cfg")), "a \"1\"");
  EXPECT_FALSE(fs::exists(file(ConfigGame::Qv, "profile/profile.cfg")));
}

// The link makes an outside folder look like a backup. Its manifest is found by id, so the refusal
// is about where the folder really lies, not about an unknown id.
TEST_F(ApplyRestore, a_linked_backup_folder_is_refused_before_the_automatic_backup) {
  tree.write(ConfigGame::Vorn, "local/settings.cfg", "a \"1\"");
  const fs::path outside = tree.dir.path() / "outside";
  fs::create_directories(outside);
  // The file list is empty, so a restore that went ahead would delete settings.cfg, and the last
  // check would notice.
  std::ofstream(outside / "manifest.json")
      << R"({"id":"0f8fad5b-d9cb-469f-a165-70867728950e","game":"vorn","created_at_ms":0,"label":"m","operation_source":"manual","files":[],"total_size":0})";
  fs::create_directories(config_backup_dir(base(), ConfigGame::Vorn));
  QHV_MAKE_LINK(outside, config_backup_dir(base(), ConfigGame::Vorn) / "l");
  auto restored = restore_game_config_backup(tree.platform, base(), "0f8fad5b-d9cb-469f-a165-70867728950e");
  ASSERT_FALSE(restored);
  EXPECT_EQ(restored.error().display(), "路径无效: 备份目录越界");
  EXPECT_EQ(backups().size(), 1u);  // only the linked one, listed as its manifest says
  EXPECT_EQ(read_text(file(ConfigGame::Vorn, "local/settings.cfg")), "a \"1\"");
}

TEST_F(ApplyRestore, a_disk_full_during_a_write_leaves_no_side_file) {
  // Both files of the edition change, so the write has an entry 0 and an entry 1.
  const std::string settings = "mouse_sensitivity \"1\"\r\n";
  const std::string profile = "cl_fovScale \"1.1\"\n";
  struct Case {
    std::string operation;
    std::string entry;  // the side-file ending of the write that runs out of room
  };
  // Runs out of room on either entry of an apply and of a restore. Whichever entry fails, both
  // game files must keep their old bytes, not just the one concerned.
  for (const Case& c : std::vector<Case>{{"apply", ".0.tmp"}, {"apply", ".1.tmp"},
                                         {"restore", ".0.tmp"}, {"restore", ".1.tmp"}}) {
    SCOPED_TRACE(c.operation + c.entry);
    tree.write(ConfigGame::Vorn, "local/settings.cfg", settings);
    tree.write(ConfigGame::Vorn, "profile/profile.cfg", profile);
    // The previous round left a failing file system in place; the preview and the backup below
    // need a working one.
    tree.platform.files = platform::make_system_file_system();
    // One of the two is filled per round, and that decides further down which operation runs.
    std::optional<ApplyConfigRequest> apply;
    std::optional<ConfigBackupRecord> backup;
    if (c.operation == "apply") {
      apply = request(std::string(kProfile), {ConfigGame::Vorn});
    } else {
      backup = create_game_config_backup(tree.platform, base(), ConfigGame::Vorn, "b").value();
      // Appending a character makes both files differ from the backup, so the restore has two
      // entries to write.
      tree.write(ConfigGame::Vorn, "local/settings.cfg", settings + "x");
      tree.write(ConfigGame::Vorn, "profile/profile.cfg", profile + "x");
    }
    // Read after the set-up, so in the restore rounds the expected bytes include the appended
    // character.
    const std::string old_settings = read_text(file(ConfigGame::Vorn, "local/settings.cfg"));
    const std::string old_profile = read_text(file(ConfigGame::Vorn, "profile/profile.cfg"));

    auto failing = std::make_shared<FailingFileSystem>();
    // Matches by the end of the path. The automatic backup's manifest.json.tmp does not end in
    // .0.tmp or .1.tmp, so the failure hits the write to the game files and not the backup.
    failing->fill_disk_on([&](const fs::path& path) { return path.string().ends_with(c.entry); });
    tree.platform.files = failing;
    const bool ok = apply ? apply_game_config(tree.platform, base(), *apply).has_value()
                          : restore_game_config_backup(tree.platform, base(), backup->id).has_value();
    EXPECT_FALSE(ok);
    const std::vector<fs::path> left = {file(ConfigGame::Vorn, "local/settings.cfg"),
                                        file(ConfigGame::Vorn, "profile/profile.cfg")};
    std::vector<fs::path> found;
    // Walks the whole edition, so a side file left in any subfolder would make the lists differ.
    for (const auto& entry : fs::recursive_directory_iterator(tree.edition(ConfigGame::Vorn))) {
      if (!entry.is_directory()) found.push_back(entry.path());
    }
    // Directory iteration has no fixed order; the expected list is already in path order, local
    // before profile.
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, left);
    EXPECT_EQ(read_text(left[0]), old_settings);
    EXPECT_EQ(read_text(left[1]), old_profile);
  }
}

// Copies are read from inside the store only: a files folder or a copy that is a link out of
// it is refused before the automatic backup, and the outside bytes never reach the game.
TEST_F(ApplyRestore, a_backup_whose_copies_lead_out_of_the_store_is_refused_and_nothing_written) {
  tree.write(ConfigGame::Qv, "local/settings.cfg", "a \"1\"");
  auto made = create_game_config_backup(tree.platform, base(), ConfigGame::Qv, "x");
  ASSERT_TRUE(made);
  const fs::path folder = config_backup_dir(base(), ConfigGame::Qv) / (std::to_string(made->created_at_ms) + "-" + made->id);
  const fs::path kept = tree.dir.path() / "kept";
  // Moves the true copies aside, so that each case can lay out its own files folder and the last
  // part can still use the real bytes.
  fs::rename(folder / "files", kept);
  const fs::path outside = tree.dir.path() / "outside";
  fs::create_directories(outside / "local");
  // With equal bytes the digest would match, so the refusal can come just from where the copy
  // lies.
  fs::copy_file(kept / "local" / "settings.cfg", outside / "local" / "settings.cfg");  // the same bytes
  struct Case {
    std::string name;
    std::function<LinkAttempt()> lay_out;  // builds files/ in the backup folder
  };
  // Puts the link at each level of the path in turn: the files folder, the copy itself, and the
  // folder between them.
  const std::vector<Case> cases = {
      {"files folder links out", [&] { return make_link(outside, folder / "files"); }},
      {"copy links out",
       [&] {
         fs::create_directories(folder / "files" / "local");
         return make_link(outside / "local" / "settings.cfg", folder / "files" / "local" / "settings.cfg");
       }},
      {"folder of the copy links out",
       [&] {
         fs::create_directories(folder / "files");
         return make_link(outside / "local", folder / "files" / "local");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes a link without following it, so the outside and kept folders survive for the next
    // case.
    fs::remove_all(folder / "files");
    QHV_SKIP_UNLESS_LINKED(c.lay_out());
    // Differs from the backed-up text, so outside bytes that reached the game would be seen.
    tree.write(ConfigGame::Qv, "local/settings.cfg", "changed");
    auto restored = restore_game_config_backup(tree.platform, base(), made->id);
    ASSERT_FALSE(restored);
    EXPECT_EQ(restored.error().display(), "路径无效: 备份文件路径无效");
    EXPECT_EQ(read_text(file(ConfigGame::Qv, "local/settings.cfg")), "changed");
    EXPECT_EQ(backups().size(), 1u);  // no automatic backup either
  }

  // A copy linked to another place inside the store is read as usual.
  fs::remove_all(folder / "files");
  fs::create_directories(folder / "files" / "local");
  // Outside this backup's own folder but still within the store, which shows that the store is the
  // boundary and not the single backup.
  const fs::path elsewhere = config_backup_dir(base(), ConfigGame::Qv) / "elsewhere.cfg";
  fs::copy_file(kept / "local" / "settings.cfg", elsewhere);
  QHV_MAKE_LINK(elsewhere, folder / "files" / "local" / "settings.cfg");
  auto restored = restore_game_config_backup(tree.platform, base(), made->id);
  ASSERT_TRUE(restored) << restored.error().display();
  EXPECT_EQ(read_text(file(ConfigGame::Qv, "local/settings.cfg")), "a \"1\"");
}

}  // namespace
}  // namespace qhv::test
