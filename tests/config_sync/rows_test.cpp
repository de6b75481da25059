// The configuration-sync rows through the dispatcher, over a fake Saved Games folder.
#include <gtest/gtest.h>

#include <fstream>

#include "commands/command_fixture.h"
#include "commands/rows.h"

namespace qhv::test {
namespace {

namespace fs = std::filesystem;

class ConfigSyncRows : public CommandFixture {
 protected:
  ConfigSyncRows() { folders->folders[platform::KnownFolder::SavedGames] = saved_games(); }

  fs::path saved_games() const { return dir.path() / "Saved Games"; }
  fs::path qv() const { return saved_games() / "Morvane" / "Vorn_fnf"; }

  void write_qv_settings(std::string_view text) const {
    fs::create_directories(qv() / "local");
    std::ofstream(qv() / "local" / "settings.cfg", std::ios::binary) << text;
  }

  std::string answer(const std::string& name, std::string_view args, bool ok = true) {
    auto got = call(name, args);
    EXPECT_EQ(got.answer.ok, ok) << name << " " << got.answer.json;
    return got.answer.json;
  }
};

TEST_F(ConfigSyncRows, scan_answers_both_editions_in_compact_json) {
  write_qv_settings("cl_fovScale \"1.1\"\n");
  const std::string json = answer("scan_game_configs", "{}");
  const std::string qv_path = (qv() / "local" / "settings.cfg").string();
  EXPECT_TRUE(json.starts_with(R"({"vorn":{"game":"vorn","detected":false,"root_path":")" +
                               (saved_games() / "Morvane" / "Vorn").string() +
                               R"(","files":[],"entries":[{"key":"mouse_sensitivity","label":"鼠标灵敏度","section":"mouse_keyboard","present":false,"value":null,"values":[],"locations":[],"conflict":false},)"))
      << json;
  EXPECT_NE(json.find(R"("qv":{"game":"qv","detected":true,"root_path":")" + qv().string() +
                      R"(","files":[{"path":")" + qv_path + R"(","sha256":")"),
            std::string::npos);
  EXPECT_NE(json.find(R"({"key":"cl_fovScale","label":"视野（FOV）","section":"fov","present":true,"value":"1.1","values":["1.1"],"locations":["local/settings.cfg"],"conflict":false})"),
            std::string::npos);
}

TEST_F(ConfigSyncRows, generate_and_preview_answer_their_records_or_errors) {
  write_qv_settings("cl_fovScale \"1.1\"\nmouse_sensitivity \"2.5\"\n");
  EXPECT_EQ(answer("generate_game_config_content",
                   R"({"sourceGame":"qv","selectedKeys":["cl_fovScale","mouse_sensitivity"]})"),
            R"({"source_game":"qv","content":"mouse_sensitivity \"2.5\"\ncl_fovScale \"1.1\"","keys":["mouse_sensitivity","cl_fovScale"],"has_mouse":true,"has_controller":false,"has_fov":true})");
  EXPECT_EQ(answer("generate_game_config_content", R"({"sourceGame":"vorn","selectedKeys":["cl_fovScale"]})", false),
            R"({"kind":"not_found","message":"未找到: 未检测到 Vorn 配置"})");

  const std::string preview = answer("preview_game_config_apply",
                                     R"({"content":"cl_fovScale \"1.2\"","selectedKeys":["cl_fovScale"],"targetGames":["qv","qv"]})");
  EXPECT_TRUE(preview.starts_with(R"({"content_sha256":")")) << preview;
  EXPECT_NE(preview.find(R"("selected_keys":["cl_fovScale"],"targets":[{"game":"qv","files":[{"path":")"),
            std::string::npos);
  EXPECT_TRUE(preview.ends_with(R"("replace_count":1,"unchanged_count":0,"missing_count":0,"conflict_count":0,"items":[{"key":"cl_fovScale","label":"视野（FOV）","section":"fov","desired":"1.2","current_values":["1.1"],"status":"replace"}]}]})"))
      << preview;
  EXPECT_EQ(answer("preview_game_config_apply", R"({"content":"","selectedKeys":[],"targetGames":[]})", false),
            R"({"kind":"other","message":"请至少选择一个目标游戏"})");
}

TEST_F(ConfigSyncRows, a_wrong_edition_word_is_refused_before_anything_is_read) {
  folders->folders.clear();  // a scan would fail with not_found
  EXPECT_EQ(answer("generate_game_config_content", R"({"sourceGame":"QV","selectedKeys":[]})", false),
            text_rejection("invalid args `sourceGame` for command `generate_game_config_content`: unknown "
                           "variant `QV`, expected `vorn` or `qv`"));
  EXPECT_EQ(answer("preview_game_config_apply", R"({"content":"","selectedKeys":[],"targetGames":["Vorn"]})", false),
            text_rejection("invalid args `targetGames` for command `preview_game_config_apply`: unknown "
                           "variant `Vorn`, expected `vorn` or `qv`"));
  EXPECT_FALSE(fs::exists(saved_games()));
}

TEST_F(ConfigSyncRows, the_writing_side_is_not_open_yet) {
  EXPECT_EQ(answer("list_game_config_backups", "{}", false),
            commands::not_available("list_game_config_backups").to_json_text());
}

}  // namespace
}  // namespace qhv::test
