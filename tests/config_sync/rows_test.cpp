// The configuration-sync rows through the dispatcher, over a fake Saved Games folder.
#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <vector>

#include "commands/command_fixture.h"
#include "commands/rows.h"
#include "config_sync/journal.h"
#include "config_sync/writer.h"
#include "config_tree.h"
#include "core/paths.h"
#include "support/fake_file_system.h"

namespace qhv::test {
namespace {

namespace fs = std::filesystem;

// Dumping a JSON string adds the quotes and the escapes, so a path can be pasted straight into the
// expected text.
std::string json_string(const std::string& text) { return nlohmann::json(text).dump(); }

class ConfigSyncRows : public CommandFixture {
 protected:
  // The Saved Games lookup is pointed into the test's temporary folder, so the commands never
  // reach the real one.
  ConfigSyncRows() { folders->folders[platform::KnownFolder::SavedGames] = saved_games(); }

  // This only names the folder. It appears on disk with the first written settings, so a test can
  // check that a command left it uncreated.
  fs::path saved_games() const { return dir.path() / "Saved Games"; }
  fs::path qv() const { return saved_games() / "Morvane" / "Vorn_fnf"; }

  void write_qv_settings(std::string_view text) const {
    // Creating folders that already exist is no error, so a test may call this again to reset the
    // settings.
    fs::create_directories(qv() / "local");
    // Opening the stream replaces the old content. Binary mode stops Windows from turning line
    // breaks into CRLF, which would change the bytes later comparisons expect. The temporary
    // stream closes at the end of the statement.
    std::ofstream(qv() / "local" / "settings.cfg", std::ios::binary) << text;
  }

  // Dispatches every call at once over a pool of four threads; the answers in the order
  // they came, as indices of `calls`.
  std::vector<std::size_t> answer_order(const std::vector<std::pair<std::string, std::string>>& calls,
                                        std::vector<commands::CommandAnswer>* answers = nullptr) {
    // With a single thread the calls would be in order anyway. Four threads give them a real
    // chance to overtake one another.
    async::Runtime wide{{.blocking_threads = 4}};
    // The handle is a copy, so the wider executor applies to these calls only and the fixture's
    // own handle keeps its executor.
    auto handle = std::make_shared<commands::AppHandle>(*app);
    handle->blocking = wide.blocking_executor();
    const commands::CommandEnv wide_env{handle, state};
    // Answers can arrive on several threads at once, so this guards both the order and the stored
    // answers.
    std::mutex mutex;
    std::vector<std::size_t> order;
    // The slots exist before the first call, so each answer lands at the index of its call
    // whatever the order of arrival.
    std::vector<commands::CommandAnswer> got(calls.size());
    for (std::size_t i = 0; i < calls.size(); ++i) {
      commands::CommandCall call;
      call.name = calls[i].first;
      call.args = args_of(calls[i].second);
      // The index is captured by value because the loop goes on changing it. All else is captured
      // by reference, so these locals must live until the last answer has come.
      call.respond = [&, i](commands::CommandAnswer a) {
        std::lock_guard lock(mutex);
        got[i] = std::move(a);
        // The position in this list is the moment of answering, which is what the callers compare.
        order.push_back(i);
      };
      EXPECT_TRUE(commands::dispatch_command(wide_env, std::move(call)));
    }
    // The lock is taken for one look at a time. Held over the whole wait, it would block the
    // callbacks that the wait depends on.
    EXPECT_TRUE(eventually([&] {
      std::lock_guard lock(mutex);
      return order.size() == calls.size();
    }));
    std::lock_guard lock(mutex);
    if (answers != nullptr) *answers = got;
    return order;
  }

  // The expected outcome is checked here, and the JSON is returned either way, so error answers
  // can be compared like results.
  std::string answer(const std::string& name, std::string_view args, bool ok = true) {
    auto got = call(name, args);
    EXPECT_EQ(got.answer.ok, ok) << name << " " << got.answer.json;
    return got.answer.json;
  }
};

TEST_F(ConfigSyncRows, scan_answers_both_editions_in_compact_json) {
  write_qv_settings("cl_fovScale \"1.1\"\n");
  const std::string json = answer("scan_game_configs", "{}");
  // The texts as JSON strings: on Windows every backslash is escaped.
  const std::string qv_path = json_string(path_to_utf8(qv()) + kSeparator + "local/settings.cfg");
  // An edition that is not detected still lists the catalogue, each key shown as absent, so the
  // answer keeps its form.
  EXPECT_TRUE(json.starts_with(R"({"vorn":{"game":"vorn","detected":false,"root_path":)" +
                               json_string(path_to_utf8(saved_games() / "Morvane" / "Vorn")) +
                               R"(,"files":[],"entries":[{"key":"mouse_sensitivity","label":"鼠标灵敏度","section":"mouse_keyboard","present":false,"value":null,"values":[],"locations":[],"conflict":false},)"))
      << json;
  // The comparison stops before the hash, so the test does not depend on its value.
  EXPECT_NE(json.find(R"("qv":{"game":"qv","detected":true,"root_path":)" + json_string(path_to_utf8(qv())) +
                      R"(,"files":[{"path":)" + qv_path + R"(,"sha256":")"),
            std::string::npos)
      << json;
  EXPECT_NE(json.find(R"({"key":"cl_fovScale","label":"视野（FOV）","section":"fov","present":true,"value":"1.1","values":["1.1"],"locations":["local/settings.cfg"],"conflict":false})"),
            std::string::npos);
}

TEST_F(ConfigSyncRows, generate_and_preview_answer_their_records_or_errors) {
  write_qv_settings("cl_fovScale \"1.1\"\nmouse_sensitivity \"2.5\"\n");
  // The selection and the file both name cl_fovScale first, and the answer puts mouse_sensitivity
  // first, as the catalogue does.
  EXPECT_EQ(answer("generate_game_config_content",
                   R"({"sourceGame":"qv","selectedKeys":["cl_fovScale","mouse_sensitivity"]})"),
            R"({"source_game":"qv","content":"mouse_sensitivity \"2.5\"\ncl_fovScale \"1.1\"","keys":["mouse_sensitivity","cl_fovScale"],"has_mouse":true,"has_controller":false,"has_fov":true})");
  // Only the Qv folder exists, so the same key gives not_found for Vorn.
  EXPECT_EQ(answer("generate_game_config_content", R"({"sourceGame":"vorn","selectedKeys":["cl_fovScale"]})", false),
            R"({"kind":"not_found","message":"未找到: 未检测到 Vorn 配置"})");

  const std::string preview = answer("preview_game_config_apply",
                                     R"({"content":"cl_fovScale \"1.2\"","selectedKeys":["cl_fovScale"],"targetGames":["qv","qv"]})");
  EXPECT_TRUE(preview.starts_with(R"({"content_sha256":")")) << preview;
  EXPECT_NE(preview.find(R"("selected_keys":["cl_fovScale"],"targets":[{"game":"qv","files":[{"path":")"),
            std::string::npos);
  // The file holds 1.1 and the profile wants 1.2, so the item counts as one replacement, with the
  // old value listed beside the new one.
  EXPECT_TRUE(preview.ends_with(R"("replace_count":1,"unchanged_count":0,"missing_count":0,"conflict_count":0,"items":[{"key":"cl_fovScale","label":"视野（FOV）","section":"fov","desired":"1.2","current_values":["1.1"],"status":"replace"}]}]})"))
      << preview;
  // Content, keys and targets are all empty here, and the answer names the targets: that check
  // comes before those of the profile text.
  EXPECT_EQ(answer("preview_game_config_apply", R"({"content":"","selectedKeys":[],"targetGames":[]})", false),
            R"({"kind":"other","message":"请至少选择一个目标游戏"})");
}

TEST_F(ConfigSyncRows, a_wrong_edition_word_is_refused_before_anything_is_read) {
  folders->folders.clear();  // a scan would fail with not_found
  // The rejection names the argument by its camelCase name and is a plain text, not an object with
  // kind and message.
  EXPECT_EQ(answer("generate_game_config_content", R"({"sourceGame":"QV","selectedKeys":[]})", false),
            text_rejection("invalid args `sourceGame` for command `generate_game_config_content`: unknown "
                           "variant `QV`, expected `vorn` or `qv`"));
  EXPECT_EQ(answer("preview_game_config_apply", R"({"content":"","selectedKeys":[],"targetGames":["Vorn"]})", false),
            text_rejection("invalid args `targetGames` for command `preview_game_config_apply`: unknown "
                           "variant `Vorn`, expected `vorn` or `qv`"));
  // The folder was never created in this test, and the refused calls must not create it.
  EXPECT_FALSE(fs::exists(saved_games()));
}

TEST_F(ConfigSyncRows, backups_are_created_listed_and_deleted_through_their_rows) {
  write_qv_settings("cl_fovScale \"1.1\"\n");
  // With no backup made yet, the list is an empty array and not an error.
  EXPECT_EQ(answer("list_game_config_backups", "{}"), "[]");
  // The blanks around the label are there to be trimmed; the record must show "mine".
  const std::string made = answer("create_game_config_backup", R"({"game":"qv","label":"  mine "})");
  ASSERT_TRUE(made.starts_with(R"({"id":")")) << made;
  // The prefix {"id":" is 7 characters long, and the id after it is a UUID text of 36.
  const std::string id = made.substr(7, 36);
  EXPECT_NE(made.find(R"(","game":"qv","created_at_ms":)"), std::string::npos);
  EXPECT_NE(made.find(R"(,"label":"mine","operation_source":"manual","files":[{"relative_path":"local/settings.cfg","sha256":")"),
            std::string::npos);
  // A null edition means no filter, as does leaving the member out. The listed record must equal,
  // byte for byte, the one returned on creation.
  EXPECT_EQ(answer("list_game_config_backups", R"({"game":null})"), "[" + made + "]");
  EXPECT_EQ(answer("list_game_config_backups", R"({"game":"vorn"})"), "[]");
  EXPECT_EQ(answer("create_game_config_backup", R"({"game":"vorn","label":""})", false),
            R"({"kind":"not_found","message":"未找到: Vorn 没有可备份的配置文件"})");
  // Restoring answers with the record of the backup that was restored, so the text is the same
  // again.
  EXPECT_EQ(answer("restore_game_config_backup", R"({"backupId":")" + id + R"("})"), made);
  EXPECT_EQ(answer("delete_game_config_backup", R"({"backupId":")" + id + R"("})"), "null");
  // An id of the wrong form is refused as an invalid path, before it could count as merely not
  // found.
  EXPECT_EQ(answer("delete_game_config_backup", R"({"backupId":"nope"})", false),
            R"({"kind":"invalid_path","message":"路径无效: 备份 ID 无效"})");
}

TEST_F(ConfigSyncRows, apply_takes_the_whole_request_and_writes_the_previewed_profile) {
  write_qv_settings("cl_fovScale \"1.1\"\n");
  // Here the request argument itself has the wrong type, so the refusal names the argument and the
  // expected record.
  EXPECT_EQ(answer("apply_game_config", R"({"request":[]})", false),
            text_rejection("invalid args `request` for command `apply_game_config`: invalid type: sequence, "
                           "expected struct ApplyConfigRequest"));
  // Applying needs the preview of the current files, so it is fetched first and then sent back
  // untouched as expected_preview.
  const std::string preview = answer("preview_game_config_apply",
                                     R"({"content":"cl_fovScale \"1.2\"","selectedKeys":["cl_fovScale"],"targetGames":["qv"]})");
  const std::string result = answer(
      "apply_game_config",
      R"({"request":{"content":"cl_fovScale \"1.2\"","selected_keys":["cl_fovScale"],"target_games":["qv"],"source_label":"","expected_preview":)" +
          preview + "}}");
  // A file was replaced, so backup_id is a string here. Its value is new on each run and is not
  // compared.
  EXPECT_TRUE(result.starts_with(R"({"targets":[{"game":"qv","replaced":1,"unchanged":0,"missing":0,"backup_id":")"))
      << result;
  // Read and closed at once: Windows replaces no file that is still open.
  EXPECT_EQ(read_text(qv() / "local" / "settings.cfg"), "cl_fovScale \"1.2\"\n");
  // The latest backup is the one the apply made before writing, so restoring it brings back 1.1.
  // Its label ends right after the colon because the request's source label was empty.
  const std::string restored = answer("restore_latest_game_config_backup", R"({"game":"qv"})");
  EXPECT_NE(restored.find(R"("label":"应用前自动备份：","operation_source":"apply:")"), std::string::npos);
  EXPECT_EQ(read_text(qv() / "local" / "settings.cfg"), "cl_fovScale \"1.1\"\n");
}

TEST_F(ConfigSyncRows, back_to_back_calls_run_one_at_a_time_in_the_order_they_came) {
  write_qv_settings("cl_fovScale \"1.1\"\n");
  std::vector<std::pair<std::string, std::string>> calls;
  std::vector<std::size_t> expected;
  // Each backup gets its own number as label. The expected order is simply 0 to 19, the order of
  // dispatch.
  for (std::size_t i = 0; i < 20; ++i) {
    calls.emplace_back("create_game_config_backup", R"({"game":"qv","label":")" + std::to_string(i) + R"("})");
    expected.push_back(i);
  }
  std::vector<commands::CommandAnswer> answers;
  // Only the order of the answers is compared here; the success of each backup is checked after
  // it.
  EXPECT_EQ(answer_order(calls, &answers), expected);
  for (const auto& a : answers) EXPECT_TRUE(a.ok) << a.json;
}

TEST_F(ConfigSyncRows, of_two_applies_sent_together_the_first_applies_and_the_second_finds_its_preview_stale) {
  const auto apply = [&](std::string_view value) {
    // The quotes are already escaped for JSON, because this text is pasted into a JSON string both
    // in the preview call and in the request.
    const std::string content = R"(cl_fovScale \")" + std::string(value) + R"(\")";
    // The preview is fetched while the call is being built, not when it is dispatched, so it shows
    // the file as it was before any of the calls ran.
    const std::string preview = answer("preview_game_config_apply", R"({"content":")" + content +
                                                                         R"(","selectedKeys":["cl_fovScale"],"targetGames":["qv"]})");
    return std::pair<std::string, std::string>(
        "apply_game_config", R"({"request":{"content":")" + content +
                                 R"(","selected_keys":["cl_fovScale"],"target_games":["qv"],"source_label":"","expected_preview":)" +
                                 preview + "}}");
  };
  // A few rounds, each behind a backup that is still being written when the two arrive:
  // calls that overtake one another do not do so every time.
  const std::pair<std::string, std::string> backup{"create_game_config_backup", R"({"game":"qv","label":""})"};
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE(round);
    // The round before left 1.2 in the file, so each round starts again from 1.1.
    write_qv_settings("cl_fovScale \"1.1\"\n");
    // Both previews are taken against 1.1. Once the first apply has written 1.2, the second one's
    // preview no longer matches the file, so it must be refused.
    const std::vector<std::pair<std::string, std::string>> calls = {backup, apply("1.2"), apply("1.3")};
    std::vector<commands::CommandAnswer> answers;
    EXPECT_EQ(answer_order(calls, &answers), (std::vector<std::size_t>{0, 1, 2}));
    EXPECT_TRUE(answers[1].ok) << answers[1].json;
    EXPECT_EQ(answers[2].json, R"({"kind":"other","message":"Vorn_fnf 配置文件已变化，请重新预览"})");
    // The value is that of the first apply, so the refused one wrote nothing.
    EXPECT_EQ(read_text(qv() / "local" / "settings.cfg"), "cl_fovScale \"1.2\"\n");
  }
}

TEST_F(ConfigSyncRows, every_command_first_rolls_back_a_write_a_crash_cut_short) {
  const fs::path settings = qv() / "local" / "settings.cfg";
  const fs::path profile = qv() / "profile" / "profile.cfg";
  // The journal lies under this folder. The writer and the commands must use the same one, or the
  // commands would find nothing to roll back.
  const fs::path config = state->settings->config_dir();
  // One command scans and the other only lists backups. Both must recover first, even though
  // neither is asked to write.
  for (const std::string name : {"scan_game_configs", "list_game_config_backups"}) {
    write_qv_settings("cl_fovScale \"1.1\"\n");
    FailingFileSystem crashing;
    // The count depends on the writer's own steps. If those change it may have to be adjusted, and
    // the assertion on the settings file below shows when the stop falls too early.
    crashing.crash_after(12);  // the settings file is new, the profile not yet written
    ASSERT_FALSE(config_sync::write_config_files_atomically(
        crashing, config, {{settings, "cl_fovScale \"1.2\"\n"}, {profile, "x \"1\"\n"}}));
    // This makes sure the half-finished state really exists; otherwise the checks after the
    // command could pass with nothing rolled back.
    ASSERT_EQ(read_text(settings), "cl_fovScale \"1.2\"\n") << name;
    answer(name, "{}");
    EXPECT_EQ(read_text(settings), "cl_fovScale \"1.1\"\n") << name;
    // The profile did not exist before the interrupted write, so rolling back must leave it
    // absent, not empty.
    EXPECT_FALSE(fs::exists(profile)) << name;
    // A finished rollback removes its journal, so a later command does not undo newer changes.
    EXPECT_FALSE(fs::exists(config_sync::journal_path(config))) << name;
    // Only the settings file may remain in the folder, so no temporary file or saved copy of the
    // interrupted write is left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(qv() / "local"), {}), 1) << name;
  }
}

}  // namespace
}  // namespace qhv::test
