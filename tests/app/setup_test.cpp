/*
 * Runs try_setup_app against a temporary folder tree and checks what a start leaves behind: the
 * application state, the log, the settings file and the targets of an interrupted configuration
 * write. The fixture stands in for the known folders, the environment and the HTTP client builder,
 * so a test shapes a start by writing settings.json, erasing a known folder or setting a refuse
 * flag before it calls run(). run() flushes the log before it returns, because the tests then read
 * the log text back from disk.
 */
#include "app/setup.h"

#include <gtest/gtest.h>

#include <asio/thread_pool.hpp>
#include <fstream>
#include <future>

#include "config_sync/journal.h"
#include "config_sync/writer.h"
#include "settings/settings_file.h"
#include "core/build_version.h"
#include "support/eventually.h"
#include "support/fake_file_system.h"
#include "support/fake_platform.h"
#include "support/file_text.h"
#include "support/host_system.h"
#include "support/recording_exit.h"
#include "support/temp_dir.h"

namespace qhv::app {
namespace {

namespace fs = std::filesystem;
using qhv::test::read_text;

// The one log file written in `folder`, whatever day it is.
std::string log_text(const fs::path& folder) {
  // Joins the text of all entries, so callers need no file name. A missing folder makes
  // directory_iterator throw, which fails the test instead of passing as an empty log.
  std::string text;
  for (const auto& entry : fs::directory_iterator(folder)) text += read_text(entry.path());
  return text;
}

class Setup : public ::testing::Test {
 protected:
  Setup() {
    // Configuration is looked up under the roaming folder and logs under the local one, so a test
    // can take away either of them alone.
    folders->folders[platform::KnownFolder::RoamingAppData] = dir.path() / "roaming";
    folders->folders[platform::KnownFolder::LocalAppData] = dir.path() / "local";
    app.handle = std::make_shared<commands::AppHandle>(blocking_pool.get_executor(),
                                                       std::make_shared<test::RecordingAppExit>());
    app.handle->identifier = "com.qhv-cn.launcher";
    app.handle->platform.environment = std::make_shared<test::FakeEnvironment>();
    app.handle->platform.known_folders = folders;
    hooks.build_http = [this](std::string user_agent, ProxyMode mode,
                              HttpClientContext) -> Result<HttpClientState> {
      // Recorded before the refusal below, so http_modes counts refused attempts as well as
      // successful ones.
      http_modes.push_back(mode);
      EXPECT_EQ(user_agent, "QHV-Launcher-CN/" + std::string(build_version::kVersion));
      // refuse_custom lets a retry with another mode through, while refuse_all turns down the
      // retry too.
      if (refuse_all || (refuse_custom && mode.kind == ProxyMode::Kind::Custom)) {
        return fail(LauncherError::http("代理 URL 无效: bad"));
      }
      return new_http_client_state(user_agent, mode);
    };
  }

  // Both paths repeat the identifier given to the handle in the constructor; the three must change
  // together.
  fs::path config_dir() const { return dir.path() / "roaming" / "com.qhv-cn.launcher"; }
  fs::path log_dir() const { return dir.path() / "local" / "com.qhv-cn.launcher" / "logs"; }

  // The folder is made first because ofstream creates no directories. The unnamed stream closes at
  // the end of its statement, so the text is on disk before run() reads it.
  void write_settings(std::string_view text) {
    fs::create_directories(config_dir());
    std::ofstream(config_dir() / "settings.json", std::ios::binary) << text;
  }

  std::expected<void, StartupFailure> run() {
    auto done = try_setup_app(app, hooks);
    // A start that fails early may leave no guard, hence the check.
    if (app.log_guard) app.log_guard->flush();
    return done;
  }

  // Needs a successful run() first, since it dereferences app.state. The client state is read
  // through an awaitable, so a small runtime drives it to the end. The shared pointer goes in as a
  // parameter, which the coroutine frame keeps, rather than as a capture, which would live only as
  // long as the lambda.
  ProxyMode client_mode() {
    async::Runtime runtime{{.worker_threads = 1, .blocking_threads = 1}};
    auto http = app.state->http;
    return runtime.block_on([](auto guarded) -> asio::awaitable<ProxyMode> {
      auto view = co_await guarded->read();
      co_return view->proxy_mode;
    }(http));
  }

  // Declared first and so destroyed last: app and the log guard it holds are gone before the
  // folder they write to.
  test::TempDir dir;
  std::shared_ptr<test::FakeKnownFolders> folders = std::make_shared<test::FakeKnownFolders>();
  asio::thread_pool blocking_pool{1};  // outlives the handle that names it
  Application app;
  SetupHooks hooks;
  std::vector<ProxyMode> http_modes;
  bool refuse_custom = false;
  bool refuse_all = false;
};

TEST_F(Setup, a_first_start_uses_the_defaults_logs_only_the_start_line_and_writes_nothing) {
  ASSERT_TRUE(run().has_value());
  ASSERT_TRUE(app.state);
  EXPECT_EQ(app.state->settings->snapshot(), default_launcher_settings());
  EXPECT_EQ(app.state->settings->config_dir(), config_dir());
  EXPECT_TRUE(fs::is_directory(config_dir()));
  // The folder is created but the defaults are not saved into it.
  EXPECT_FALSE(fs::exists(config_dir() / "settings.json"));
  const std::string log = log_text(log_dir());
  // The timestamp in front of the Z changes with each run, so only the end of the line is
  // compared; the count below then rules out further lines.
  EXPECT_TRUE(log.ends_with("Z  INFO launcher: QHV-CN launcher v0.36.8 starting\n")) << log;
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
}

TEST_F(Setup, an_unreadable_settings_file_is_reported_once_and_left_untouched) {
  // Cut off after the colon, so the text cannot parse as JSON.
  const std::string broken = "{\"mirror_domain\": ";
  write_settings(broken);
  ASSERT_TRUE(run().has_value());
  EXPECT_EQ(app.state->settings->snapshot(), default_launcher_settings());
  EXPECT_EQ(read_text(config_dir() / "settings.json"), broken);
  const std::string log = log_text(log_dir());
  // Loads the same file again to learn the parser's message. This works because start-up left the
  // broken text in place, as checked above.
  const auto expected_error = load_settings_file(config_dir()).error().display();
  EXPECT_NE(log.find(" WARN launcher_app_lib: 加载 settings.json 失败，使用默认值: " +
                     expected_error + "\n"),
            std::string::npos)
      << log;
  EXPECT_TRUE(expected_error.starts_with("设置错误: 解析 settings.json 失败: ")) << expected_error;
}

// What stands at settings.json may be no file at all: start-up neither waits on it nor takes
// it whole into memory, but warns and goes on with the defaults.
TEST_F(Setup, a_settings_path_that_is_no_regular_file_gives_the_defaults_and_a_warning) {
  const fs::path at = config_dir() / "settings.json";
  fs::create_directories(config_dir());
  if (!test::make_fifo(at)) GTEST_SKIP() << "no FIFO on this system";
  // Opening a FIFO for reading can block until a writer comes. The start runs on its own thread so
  // that the test can notice this after kPatience instead of hanging.
  auto started = std::async(std::launch::async, [&] { return run(); });
  // The failure is not fatal on purpose: the writer must still open the FIFO, or get() below would
  // wait forever.
  if (started.wait_for(test::kPatience) != std::future_status::ready) {
    ADD_FAILURE() << "start-up waits on the FIFO";
    std::ofstream(at, std::ios::binary) << "{}";  // a writer lets the read go
  }
  ASSERT_TRUE(started.get().has_value());
  EXPECT_EQ(app.state->settings->snapshot(), default_launcher_settings());
  const std::string log = log_text(log_dir());
  // Only the fixed start of the message is compared, since the reason that follows comes from the
  // system.
  EXPECT_NE(log.find(" WARN launcher_app_lib: 加载 settings.json 失败，使用默认值: IO 错误: "), std::string::npos)
      << log;
}

TEST_F(Setup, a_settings_link_to_an_endless_device_gives_the_defaults_and_a_warning) {
  fs::create_directories(config_dir());
  std::error_code ec;
  // The device never reports an end of file, so a loader that reads until the end would not
  // return.
  fs::create_symlink("/dev/zero", config_dir() / "settings.json", ec);
  if (ec || !fs::exists("/dev/zero")) GTEST_SKIP() << "no /dev/zero to link to on this system";
  ASSERT_TRUE(run().has_value());
  EXPECT_EQ(app.state->settings->snapshot(), default_launcher_settings());
  const std::string log = log_text(log_dir());
  EXPECT_NE(log.find(" WARN launcher_app_lib: 加载 settings.json 失败，使用默认值: IO 错误: "), std::string::npos)
      << log;
}

TEST_F(Setup, a_custom_proxy_the_client_refuses_falls_back_to_no_proxy_without_a_word) {
  write_settings(R"({"proxy_mode":{"kind":"custom","url":"http://bad"}})");
  refuse_custom = true;
  ASSERT_TRUE(run().has_value());
  // Two attempts: the custom mode is refused, then the mode without a proxy is accepted.
  ASSERT_EQ(http_modes.size(), 2u);
  EXPECT_EQ(http_modes[0], ProxyMode::custom("http://bad"));
  EXPECT_EQ(http_modes[1], ProxyMode::none());
  EXPECT_EQ(client_mode(), ProxyMode::none());
  // The settings keep the mode the user chose.
  EXPECT_EQ(app.state->settings->snapshot().proxy_mode, ProxyMode::custom("http://bad"));
  const std::string log = log_text(log_dir());
  // The single line is the usual start line, so the fallback added nothing to the log.
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
}

TEST_F(Setup, start_up_ends_when_no_client_can_be_built_or_no_config_folder_found) {
  refuse_all = true;
  auto no_client = run();
  ASSERT_FALSE(no_client.has_value());
  EXPECT_EQ(no_client.error().message, "HTTP 客户端构建彻底失败: Http(\"代理 URL 无效: bad\")");
  EXPECT_FALSE(app.state);

  // The second start shares the handle and so the folder map. refuse_all is still set, yet the
  // error names the configuration folder: the folder is resolved before a client is attempted.
  Application fresh;
  fresh.handle = app.handle;
  folders->folders.erase(platform::KnownFolder::RoamingAppData);
  auto no_folder = try_setup_app(fresh, hooks);
  ASSERT_FALSE(no_folder.has_value());
  EXPECT_EQ(no_folder.error().message, "无法获取应用配置目录");
}

TEST_F(Setup, logs_go_into_the_config_folder_when_local_app_data_is_unknown) {
  // Without this entry the logs folder moves under config_dir(), not under log_dir().
  folders->folders.erase(platform::KnownFolder::LocalAppData);
  ASSERT_TRUE(run().has_value());
  EXPECT_NE(log_text(config_dir() / "logs").find("QHV-CN launcher v0.36.8 starting"),
            std::string::npos);
}

TEST_F(Setup, steps_run_in_order_and_the_ea_app_task_only_when_the_settings_ask) {
  for (bool via_ea : {true, false}) {
    SCOPED_TRACE(via_ea);
    Application fresh;
    // Each round gets its own copy of the handle, so the secrets check below cannot pass on a
    // store that the earlier round left.
    fresh.handle = std::make_shared<commands::AppHandle>(*app.handle);
    // An empty object leaves the option at its default, which starts the EA app task; the second
    // round overwrites the file and turns it off.
    write_settings(via_ea ? "{}" : R"({"launch_via_ea_app": false})");
    // Each hook pushes its plain name only when what it relies on is ready. A step that comes too
    // early pushes another text, so one comparison of the list covers both order and readiness.
    std::vector<std::string> steps;
    SetupHooks ordered = hooks;
    ordered.build_http = [&](std::string ua, ProxyMode mode, HttpClientContext ctx) {
      // Logging is up, the state is not built yet.
      steps.push_back(fresh.log_guard && !fresh.state ? "http" : "http out of order");
      // Calls the fixture's hook rather than ordered.build_http, which would call itself.
      return hooks.build_http(std::move(ua), std::move(mode), std::move(ctx));
    };
    ordered.make_secrets =
        [&](const fs::path& folder) -> Result<std::unique_ptr<platform::SecretStore>> {
      steps.push_back(folder == config_dir() && fresh.state ? "secrets" : "secrets out of order");
      return std::unique_ptr<platform::SecretStore>(platform::make_file_secret_store(folder));
    };
    ordered.open_ea_app = [&](Application& a) {
      steps.push_back(a.state && a.state->settings->config_dir() == config_dir() ? "ea"
                                                                             : "ea out of order");
    };
    ordered.watch_accelerators = [&](Application& a) {
      steps.push_back(a.state ? "watch" : "watch out of order");
    };
    ASSERT_TRUE(try_setup_app(fresh, ordered).has_value());
    EXPECT_TRUE(fresh.handle->secrets);
    const std::vector<std::string> expected =
        via_ea ? std::vector<std::string>{"http", "secrets", "ea", "watch"}
               : std::vector<std::string>{"http", "secrets", "watch"};
    EXPECT_EQ(steps, expected);
  }
}

TEST_F(Setup, a_configuration_write_a_crash_cut_short_is_rolled_back_at_start) {
  const fs::path a = dir.path() / "game" / "a.cfg";
  const fs::path b = dir.path() / "game" / "b.cfg";
  fs::create_directories(a.parent_path());
  std::ofstream(a, std::ios::binary) << "old a";
  std::ofstream(b, std::ios::binary) << "old b";
  test::FailingFileSystem crashing;
  crashing.crash_after(12);  // a is new, b not yet
  ASSERT_FALSE(config_sync::write_config_files_atomically(crashing, config_dir(), {{a, "new a"}, {b, "new b"}}));
  // Proves that the crash fell between the two replacements. Were a still old here, the roll-back
  // checks below would hold without anything having been undone.
  ASSERT_EQ(read_text(a), "new a");
  ASSERT_TRUE(run().has_value());
  EXPECT_EQ(read_text(a), "old a");
  EXPECT_EQ(read_text(b), "old b");
  // Just a.cfg and b.cfg remain, so neither the writer nor the roll-back left helper files beside
  // them.
  EXPECT_EQ(std::distance(fs::directory_iterator(a.parent_path()), {}), 2);
  // With the journal gone, a later start has nothing to roll back again.
  EXPECT_FALSE(fs::exists(config_sync::journal_path(config_dir())));
}

}  // namespace
}  // namespace qhv::app
