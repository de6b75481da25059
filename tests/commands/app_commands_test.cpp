/*
 * Sends commands by name with JSON arguments and compares two results: the JSON answer, which is
 * "null" on success, and the list of targets that reached the fake opener.
 */
#include "command_fixture.h"

namespace qhv::test {
namespace {

namespace fs = std::filesystem;

class AppCommands : public CommandFixture {
 protected:
  // Builds the expected answer with the same serialiser, so the tests pin the message and not the
  // JSON layout.
  std::string error_of(const std::string& message) {
    return LauncherError::other(message).to_json_text();
  }
};

TEST_F(AppCommands, external_links_must_start_with_an_exact_http_or_https_scheme) {
  // The match is case-sensitive and starts at the first character, so capitals and a leading space
  // are both refused.
  for (std::string url :
       {"HTTP://example.com", "Https://example.com", "ftp://example.com", "mailto:a@b.c",
        " https://example.com", "javascript:alert(1)", "file:///etc/passwd", ""}) {
    auto got = call("open_external_url", nlohmann::json{{"url", url}}.dump());
    EXPECT_EQ(got.answer.json, error_of("仅允许打开 http/https 链接")) << url;
  }
  EXPECT_TRUE(opener->opened.empty());

  for (std::string url : {"http://", "https://example.com/a?b=c d#e"}) {
    auto got = call("open_external_url", nlohmann::json{{"url", url}}.dump());
    EXPECT_EQ(got.answer.json, "null") << url;
  }
  EXPECT_EQ(opener->opened, (std::vector<std::string>{"http://", "https://example.com/a?b=c d#e"}));
}

TEST_F(AppCommands, a_link_the_system_cannot_open_reports_the_openers_reason) {
  opener->failure = "no browser";
  auto got = call("open_external_url", R"({"url":"https://example.com"})");
  EXPECT_EQ(got.answer.json, error_of("打开链接失败: no browser"));
}

TEST_F(AppCommands, the_log_folder_is_created_on_first_use_and_opened) {
  const fs::path logs = dir.path() / "local" / "com.qhv-cn.launcher" / "logs";
  ASSERT_FALSE(fs::exists(logs));
  EXPECT_EQ(call("open_log_folder", "{}").answer.json, "null");
  EXPECT_TRUE(fs::is_directory(logs));
  EXPECT_EQ(opener->opened, (std::vector<std::string>{logs.string()}));
}

TEST_F(AppCommands, the_config_folder_is_resolved_afresh_not_taken_from_the_state) {
  // The state now names a different folder, so an answer taken from it would show in the opened
  // path.
  state->settings = std::make_shared<SettingsStore>(state->settings->snapshot(), "/somewhere/else");
  EXPECT_EQ(call("open_config_folder", "{}").answer.json, "null");
  const fs::path config = dir.path() / "roaming" / "com.qhv-cn.launcher";
  EXPECT_TRUE(fs::is_directory(config));
  EXPECT_EQ(opener->opened, (std::vector<std::string>{config.string()}));
}

TEST_F(AppCommands, folders_that_cannot_be_resolved_or_opened_answer_their_texts) {
  opener->failure = "denied";
  EXPECT_EQ(call("open_log_folder", "{}").answer.json, error_of("打开日志目录失败: denied"));
  EXPECT_EQ(call("open_config_folder", "{}").answer.json, error_of("打开配置目录失败: denied"));

  // opener->failure is still set, yet the answers change to the resolving texts: the lookup fails
  // before the opener is asked.
  folders->folders.clear();
  const std::string reason = LauncherError::not_found("known folder").display();
  EXPECT_EQ(call("open_log_folder", "{}").answer.json, error_of("无法解析日志目录: " + reason));
  EXPECT_EQ(call("open_config_folder", "{}").answer.json, error_of("无法解析配置目录: " + reason));
}

}  // namespace
}  // namespace qhv::test
