// load_settings, save_settings (with the client rebuild on a proxy change) and the job
// commands, on a real AppState.
#include <gtest/gtest.h>

#include <filesystem>

#include "commands/dispatch.h"
#include "commands/settings_commands.h"
#include "settings/settings_file.h"
#include "state/app_state.h"
#include "state/settings_change.h"
#include "async/runtime.h"
#include "support/fake_platform.h"
#include "support/fake_registry.h"
#include "support/file_text.h"
#include "support/recording_exit.h"
#include "support/temp_dir.h"

namespace qhv {
namespace {

namespace fs = std::filesystem;

class SettingsCommandsTest : public ::testing::Test {
 protected:
  SettingsCommandsTest() {
    HttpClientContext context;
    context.registry = std::make_shared<test::FakeRegistry>();
    context.environment = std::make_shared<test::FakeEnvironment>();
    auto http = new_http_client_state(std::string(http::messages::kUserAgent), ProxyMode::none(), context);
    EXPECT_TRUE(http.has_value());
    auto settings = default_launcher_settings();
    settings.channels["LIVE"] = PerChannelState{true, "1.0.0-live", "", {}};
    state = new_app_state(settings, std::move(*http), dir.path());
  }

  http::HttpClient client() { return rt.block_on(current_http_client(state)); }
  ProxyMode client_mode() {
    return rt.block_on([](AppState s) -> asio::awaitable<ProxyMode> {
      auto view = co_await s.http->read();
      co_return view->proxy_mode;
    }(state));
  }
  Status save(LauncherSettings s) {
    return rt.block_on(commands::save_settings(state, rt.blocking_executor(), std::move(s)));
  }
  LauncherSettings load_settings(const AppState& s) { return commands::load_settings(*s.settings); }
  // A UI-thread command of the table, answered before the dispatcher returns.
  std::string call_now(std::string name, std::string_view args) {
    commands::CommandCall call;
    call.name = std::move(name);
    call.args = json::parse(args).value();
    std::string answer = "unanswered";
    call.respond = [&answer](commands::CommandAnswer a) { answer = a.json; };
    auto env = commands::CommandEnv{std::make_shared<commands::AppHandle>(rt.blocking_executor(),
                                                                         std::make_shared<test::RecordingAppExit>()),
                                    std::make_shared<AppState>(state)};
    EXPECT_TRUE(commands::dispatch_command(env, std::move(call)));
    return answer;
  }
  fs::path file() const { return dir.path() / "settings.json"; }

  test::TempDir dir;
  async::Runtime rt;
  AppState state;
};

TEST_F(SettingsCommandsTest, saving_with_the_same_proxy_mode_keeps_the_client_and_writes_the_file) {
  auto before = client();
  auto next = default_launcher_settings();
  next.mirror_domain = "https://mirror.example:8443/path";  // stored as received
  next.concurrent_downloads = 9;  // channels left out: the channel map is emptied

  ASSERT_TRUE(save(next).has_value());
  EXPECT_TRUE(client().same_as(before));
  EXPECT_EQ(load_settings(state), next);
  EXPECT_TRUE(load_settings(state).channels.empty());
  ASSERT_TRUE(fs::exists(file()));
  const std::string text = qhv::test::read_text(file());
  EXPECT_NE(text.find("\"mirror_domain\": \"https://mirror.example:8443/path\""), std::string::npos);
  EXPECT_NE(text.find("\"concurrent_downloads\": 9"), std::string::npos);
}

TEST_F(SettingsCommandsTest, saving_a_new_proxy_mode_rebuilds_the_client_first) {
  auto before = client();
  auto next = load_settings(state);
  next.proxy_mode = ProxyMode::custom("http://127.0.0.1:3128");

  ASSERT_TRUE(save(next).has_value());
  EXPECT_FALSE(client().same_as(before));
  EXPECT_EQ(client_mode(), next.proxy_mode);
  EXPECT_EQ(load_settings(state).proxy_mode, next.proxy_mode);
  auto on_disk = load_settings_file(dir.path());
  ASSERT_TRUE(on_disk.has_value());
  EXPECT_EQ(on_disk->proxy_mode, next.proxy_mode);

  // Same mode again: no second rebuild.
  auto rebuilt = client();
  ASSERT_TRUE(save(next).has_value());
  EXPECT_TRUE(client().same_as(rebuilt));
}

TEST_F(SettingsCommandsTest, a_proxy_url_the_client_refuses_changes_nothing) {
  auto before_client = client();
  auto before = load_settings(state);
  struct Case {
    std::string url;
    std::string reason_part;
  };
  for (const Case& c : {Case{"ftp://127.0.0.1:21", "unsupported proxy scheme"},
                        Case{"http://user:s3cret-pw@bad host:1", ""},
                        Case{"http://127.0.0.1:99999", "Port number"},
                        Case{"", "empty proxy URL"}}) {
    auto next = before;
    next.mirror_domain = "changed.example";
    next.proxy_mode = ProxyMode::custom(c.url);
    auto result = save(next);
    ASSERT_FALSE(result.has_value()) << c.url;
    EXPECT_EQ(result.error().kind(), ErrorKind::Http);
    auto shown = result.error().display();
    EXPECT_TRUE(shown.starts_with("网络错误: 代理 URL 无效: ")) << shown;
    EXPECT_NE(shown.find(c.reason_part), std::string::npos) << shown;
    EXPECT_EQ(shown.find("s3cret"), std::string::npos) << shown;

    EXPECT_EQ(load_settings(state), before);
    EXPECT_TRUE(client().same_as(before_client));
    EXPECT_EQ(client_mode(), ProxyMode::none());
    EXPECT_FALSE(fs::exists(file()));
  }
}

TEST_F(SettingsCommandsTest, a_failed_write_keeps_the_new_settings_in_memory) {
  fs::create_directories(file());  // settings.json is a folder: the rename must fail
  auto next = load_settings(state);
  next.mirror_domain = "after.example";
  next.proxy_mode = ProxyMode::custom("http://127.0.0.1:3128");
  auto result = save(next);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind(), ErrorKind::Io);
  EXPECT_EQ(load_settings(state), next);
  EXPECT_EQ(client_mode(), next.proxy_mode);
  EXPECT_TRUE(fs::is_directory(file()));
  EXPECT_TRUE(fs::exists(dir.path() / "settings.json.tmp"));

  // The next successful save replaces the leftover temporary file.
  fs::remove(file());
  ASSERT_TRUE(save(next).has_value());
  EXPECT_FALSE(fs::exists(dir.path() / "settings.json.tmp"));
  EXPECT_TRUE(fs::is_regular_file(file()));
}

TEST_F(SettingsCommandsTest, persist_writes_what_memory_holds_now) {
  state.settings->update([](LauncherSettings& s) { s.selected_channel = "LIVE"; });
  ASSERT_TRUE(rt.block_on(persist_settings(state, rt.blocking_executor())).has_value());
  auto on_disk = load_settings_file(dir.path());
  ASSERT_TRUE(on_disk.has_value());
  EXPECT_EQ(*on_disk, load_settings(state));
}

TEST_F(SettingsCommandsTest, job_commands_answer_by_registered_id) {
  auto gate = std::make_shared<PauseGate>();
  CancellationToken token;
  register_job(*state.jobs, "8d0c1f32-5b8e-4c55-9e7a-2f1e3b9a6c10", token, gate);
  EXPECT_EQ(call_now("pause_install",
                     R"({"jobId":"8d0c1f32-5b8e-4c55-9e7a-2f1e3b9a6c10","paused":true})"),
            "true");
  EXPECT_TRUE(gate->paused);
  EXPECT_EQ(call_now("cancel_install", R"({"jobId":"8d0c1f32-5b8e-4c55-9e7a-2f1e3b9a6c10"})"),
            "true");
  EXPECT_TRUE(token.is_cancelled());
  EXPECT_FALSE(gate->paused);
  EXPECT_EQ(call_now("pause_install", R"({"jobId":"unknown","paused":true})"), "false");
  EXPECT_EQ(call_now("cancel_install", R"({"jobId":"unknown"})"), "false");
}

// The path set_proxy_mode takes: the client is rebuilt even for the mode in force, and a
// refused mode leaves client, settings and file as they were.
TEST_F(SettingsCommandsTest, a_change_that_always_rebuilds_the_client_does_it_before_the_settings) {
  auto run = [&](ProxyMode mode) {
    std::function<void(SettingsStore&)> store_mode = [mode](SettingsStore& store) {
      store.update([&](LauncherSettings& s) { s.proxy_mode = mode; });
    };
    return rt.block_on(change_settings_with_client(state, rt.blocking_executor(), mode,
                                                   ClientRebuild::Always, std::move(store_mode)));
  };
  auto before = client();
  ASSERT_TRUE(run(ProxyMode::none()).has_value());
  EXPECT_FALSE(client().same_as(before));
  ASSERT_TRUE(fs::exists(file()));
  state.settings->update([](LauncherSettings& s) { s.selected_channel = "LIVE"; });  // not yet on disk
  const auto revision = state.settings->revision();

  auto rebuilt = client();
  auto refused = run(ProxyMode::custom("ftp://127.0.0.1:21"));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind(), ErrorKind::Http);
  EXPECT_TRUE(client().same_as(rebuilt));
  EXPECT_EQ(client_mode(), ProxyMode::none());
  EXPECT_EQ(state.settings->revision(), revision);
  EXPECT_EQ(load_settings(state).proxy_mode, ProxyMode::none());
  EXPECT_EQ(load_settings_file(dir.path()).value().selected_channel, "");  // nothing persisted
}

}  // namespace
}  // namespace qhv
