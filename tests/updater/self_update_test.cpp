// download_and_apply_update through the command table, against a loopback dashboard and
// installer server: the address checks, the hand-over, and one update at a time.
#include <gtest/gtest.h>

#include <fstream>
#include <future>

#include "commands/command_fixture.h"
#include "core/sha256.h"
#include "http/messages.h"
#include "support/eventually.h"
#include "support/file_text.h"
#include "support/loopback_server.h"
#include "support/recording_events.h"
#include "support/recording_exit.h"
#include "support/test_ca.h"
#include "updater/update_script.h"

namespace qhv::updater {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::LoopbackServer;
using test::Route;

// Builds the dashboard's answer. An empty sha256 leaves the key out altogether, which stands for a
// dashboard that gives no digest, while an empty update_url is still written as an empty string.
std::string dashboard(std::string_view update_url, std::string_view sha256 = "") {
  nlohmann::json data = {{"launcher_version", "0.37.0"}, {"launcher_update_url", update_url}};
  if (!sha256.empty()) data["launcher_update_sha256"] = sha256;
  return nlohmann::json{{"code", "0000"}, {"msg", ""}, {"data", data}}.dump();
}

// The .exe and .msi routes serve these same bytes, because the launcher goes by the file name and
// not by the content.
const std::string kInstaller = LoopbackServer::pattern(90'000);

// Made first and gone last: the run time and the clients end before the server, so the
// server is not left waiting on their idle connections.
struct WithServer {
  LoopbackServer server;
  // Serves the cases where the installer or the dashboard itself is reached without TLS.
  LoopbackServer plain{LoopbackServer::Scheme::Http};
};

// Runs the command as the page would call it. offer() sets what the dashboard says and start()
// dispatches the call. A refused update is read through rejection(); a successful one shows only
// as a request on the recording exit, so those tests wait on exit and not on the answer.
class SelfUpdate : public WithServer, public test::CommandFixture {
 protected:
  SelfUpdate() {
    folders->temp = dir.path() / "tmp";
    folders->folders[platform::KnownFolder::System] = "/windows/system32";
    fs::create_directories(folders->temp);
    // The handle is copied, changed and then put in place of the old one. Assigning the spawner or
    // exit member later does not reach the handle, so a test that swaps them has to repeat these
    // steps.
    auto handle = std::make_shared<commands::AppHandle>(*app);
    handle->platform.spawner = spawner;
    handle->events = events;
    handle->exit = exit;
    app = handle;
    reset_state();
    server.route("/files/Setup-2.0.exe", Route{.body = kInstaller});
    server.route("/files/setup.msi", Route{.body = kInstaller});
  }
  ~SelfUpdate() override {
    // This body runs before any member or base is destroyed, so stalled answers on both servers
    // are let go while the command fixture still exists.
    server.release();
    plain.release();
  }

  // A fresh application state: an update that handed over keeps its state busy for good.
  void reset_state() {
    HttpClientContext context;
    // The loopback server's certificate comes from the test authority, so the client has to be
    // given its CA file or every https request would fail.
    context.ca_file = test::shared_test_ca().ca_file;
    auto http = new_http_client_state(std::string(http::messages::kUserAgent), ProxyMode{}, context);
    EXPECT_TRUE(http.has_value());
    LauncherSettings settings = default_launcher_settings();
    settings.dashboard_api_url = server.url("/dashboard");
    // Only the state is new. The servers, the folders and the files already on disk stay, so a
    // test can check what a second update does to the results of the first.
    state = std::make_shared<AppState>(new_app_state(std::move(settings), std::move(*http), dir.path() / "config"));
  }

  void offer(std::string_view update_url, std::string_view sha256 = "") {
    // A later offer takes the place of the earlier one, which the loops over several cases rely
    // on.
    server.route("/dashboard", Route{.body = dashboard(update_url, sha256)});
  }

  // Starts the call without waiting: a successful update never answers.
  std::future<commands::CommandAnswer> start(std::string_view url) {
    // The callback shares ownership of the promise, so the future stays open as long as the
    // command keeps the callback. If the callback were dropped unanswered, the future would become
    // ready with a broken promise, so a future that is still waiting means the call is pending.
    auto promise = std::make_shared<std::promise<commands::CommandAnswer>>();
    auto future = promise->get_future();
    commands::CommandCall call;
    call.name = "download_and_apply_update";
    call.args = args_of(nlohmann::json{{"url", url}}.dump());
    call.respond = [promise](commands::CommandAnswer a) { promise->set_value(std::move(a)); };
    EXPECT_TRUE(commands::dispatch_command(env(), std::move(call)));
    return future;
  }

  // The rejection's {"kind","message"}.
  nlohmann::json rejection(std::string_view url) {
    auto future = start(url);
    // The wait has a limit because an update that wrongly succeeds would never answer. The null
    // value returned then differs from every expected rejection, so the caller's comparison fails
    // as well.
    if (future.wait_for(test::kPatience) != std::future_status::ready) {
      ADD_FAILURE() << "no answer";
      return {};
    }
    auto answer = future.get();
    EXPECT_FALSE(answer.ok) << answer.json;
    return nlohmann::json::parse(answer.json);
  }

  // Worked out from the temp folder at each call, so a test that changes folders->temp gets the
  // new place. The script lies next to the download folder, not inside it.
  fs::path download_folder() const { return folders->temp / "qhv-cn-launcher-update"; }
  fs::path script() const { return folders->temp / "qhv-cn-launcher-update.vbs"; }

  std::shared_ptr<test::FakeSpawner> spawner = std::make_shared<test::FakeSpawner>();
  std::shared_ptr<test::RecordingEventSink> events = std::make_shared<test::RecordingEventSink>();
  std::shared_ptr<test::RecordingAppExit> exit = std::make_shared<test::RecordingAppExit>();
};

TEST_F(SelfUpdate, an_empty_url_is_refused_before_anything_happens) {
  offer(server.url("/files/Setup-2.0.exe"));
  EXPECT_EQ(rejection(""), (nlohmann::json{{"kind", "other"}, {"message", "更新链接为空，无法执行自动更新"}}));
  // The offer was valid, yet not even the dashboard was asked: the empty address is refused before
  // any request.
  EXPECT_TRUE(server.requests().empty());
  EXPECT_TRUE(events->events().empty());
  EXPECT_FALSE(fs::exists(download_folder()));
}

TEST_F(SelfUpdate, only_the_dashboards_https_address_is_downloaded) {
  plain.route("/files/Setup-2.0.exe", Route{.body = kInstaller});
  const std::string https_url = server.url("/files/Setup-2.0.exe");
  const std::string http_url = plain.url("/files/Setup-2.0.exe");
  // The address must equal the dashboard's as text. Localhost on the same port is refused although
  // it names the same machine, and one trailing blank is enough to differ. The http case passes
  // this comparison and fails at the scheme. A digest of "abc" makes the whole dashboard answer
  // invalid; it is not treated as if no digest had been given.
  const struct {
    const char* name;
    std::optional<std::string> dashboard_body;  // none: the dashboard answers 500
    std::string page_url;
    std::string kind, message;
  } cases[] = {
      {"another address", dashboard(https_url), server.url("/files/setup.msi"), "other",
       "更新链接与数据面板提供的地址不一致"},
      {"another host", dashboard(https_url), "https://localhost:" + std::to_string(server.port()) +
       "/files/Setup-2.0.exe", "other", "更新链接与数据面板提供的地址不一致"},
      {"differs by a trailing blank", dashboard(https_url), https_url + " ", "other",
       "更新链接与数据面板提供的地址不一致"},
      {"http without a digest", dashboard(http_url), http_url, "other", "自动更新只接受 https 链接"},
      {"dashboard down", std::nullopt, https_url, "http", "网络错误: 数据面板返回 HTTP 500"},
      {"dashboard names no update", dashboard(""), https_url, "other", "更新链接与数据面板提供的地址不一致"},
      {"unreadable digest", dashboard(https_url, "abc"), https_url, "http",
       "网络错误: 解析数据面板响应失败: launcher_update_sha256 is not a SHA-256"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.dashboard_body) {
      server.route("/dashboard", Route{.body = *c.dashboard_body});
    } else {
      server.route("/dashboard", Route{.statuses = {500}});
    }
    EXPECT_EQ(rejection(c.page_url), (nlohmann::json{{"kind", c.kind}, {"message", c.message}}));
    // The counts of both servers are added up, so the installer must not have been requested from
    // either one, whichever address the case used.
    EXPECT_EQ(server.request_count("/files/Setup-2.0.exe") + server.request_count("/files/setup.msi") +
                  plain.request_count("/files/Setup-2.0.exe"),
              0u);
    EXPECT_FALSE(fs::exists(download_folder()));
  }
  EXPECT_TRUE(spawner->started().empty());
  EXPECT_TRUE(exit->statuses().empty());
}

TEST_F(SelfUpdate, an_installer_named_by_an_http_dashboard_needs_its_digest) {
  const std::string url = server.url("/files/Setup-2.0.exe");
  // The installer's address is https here, but the dashboard's answer came over plain http, and
  // the address is only as reliable as that answer. A digest is therefore needed as well.
  plain.route("/dashboard", Route{.body = dashboard(url)});
  // Changes the settings of the running state, which shows that the dashboard address is read
  // again for each update.
  state->settings->update([&](LauncherSettings& s) { s.dashboard_api_url = plain.url("/dashboard"); });
  EXPECT_EQ(rejection(url), (nlohmann::json{{"kind", "other"}, {"message", "自动更新只接受 https 链接"}}));
  EXPECT_EQ(server.request_count("/files/Setup-2.0.exe"), 0u);

  // The same state takes this second call, because an update that was refused frees it again. With
  // the digest the same address is accepted.
  plain.route("/dashboard", Route{.body = dashboard(url, sha256_hex(kInstaller))});
  auto call = start(url);
  ASSERT_TRUE(exit->wait_request(test::kPatience));
  EXPECT_EQ(test::read_text(download_folder() / "Setup-2.0.exe"), kInstaller);
}

TEST_F(SelfUpdate, an_http_address_with_the_dashboards_digest_is_downloaded_and_checked) {
  plain.route("/files/Setup-2.0.exe", Route{.body = kInstaller});
  std::string digest = sha256_hex(kInstaller);
  // Turns the digest into capitals to show that the comparison ignores case. The cast to unsigned
  // char is needed because toupper is undefined for negative values.
  for (auto& c : digest) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  offer(plain.url("/files/Setup-2.0.exe"), digest);
  auto call = start(plain.url("/files/Setup-2.0.exe"));
  ASSERT_TRUE(exit->wait_request(test::kPatience));
  EXPECT_EQ(test::read_text(download_folder() / "Setup-2.0.exe"), kInstaller);

  // The same server giving other bytes: refused, and the file is gone.
  plain.route("/files/Setup-2.0.exe", Route{.body = "not the installer"});
  // The first update handed over and its state stays busy. Without a new one this call would join
  // the finished update and get no answer.
  reset_state();
  EXPECT_EQ(rejection(plain.url("/files/Setup-2.0.exe")),
            (nlohmann::json{{"kind", "verification"}, {"message", "校验失败: 更新安装包 SHA-256 不匹配"}}));
  EXPECT_FALSE(fs::exists(download_folder() / "Setup-2.0.exe"));
  // The one start belongs to the first update; the refused one added none.
  EXPECT_EQ(spawner->started().size(), 1u);
}

TEST_F(SelfUpdate, the_hand_over_starts_the_script_host_and_asks_for_exit_status_0) {
  // An .exe is run directly, so its script gets no msiexec path. An .msi needs the full path of
  // msiexec in the system folder.
  const struct {
    std::string file;
    std::optional<std::string> msiexec;
  } cases[] = {{"Setup-2.0.exe", std::nullopt},
               // Joined by the system's separator, as the launcher joins the system folder.
               {"setup.msi", (fs::path("/windows/system32") / "msiexec.exe").string()}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    exit = std::make_shared<test::RecordingAppExit>();
    spawner = std::make_shared<test::FakeSpawner>();
    // Each round needs its own spawner and exit, because both keep what they recorded. With the
    // old exit the wait below would be satisfied by the first round's request.
    auto handle = std::make_shared<commands::AppHandle>(*app);
    handle->platform.spawner = spawner;
    handle->exit = exit;
    app = handle;
    reset_state();
    const std::string url = server.url("/files/" + c.file);
    offer(url);
    auto call = start(url);
    ASSERT_TRUE(exit->wait_request(test::kPatience));
    EXPECT_EQ(exit->statuses(), std::vector<int>{0});

    const fs::path installer = download_folder() / c.file;
    EXPECT_EQ(test::read_text(installer), kInstaller);
    // The script is given the installer, the launcher's own path so that it can start it again,
    // and msiexec where needed. The exact bytes are checked in the script's own tests; here it
    // matters which paths were passed in.
    EXPECT_EQ(test::read_text(script()), utf16le_with_bom(update_script_text(
                                       {installer.string(), spawner->exe.string(), c.msiexec})));
    const auto started = spawner->started();
    ASSERT_EQ(started.size(), 1u);
    EXPECT_TRUE(started[0].detached);
    // The script host is named by its full path in the system folder, and its only argument is the
    // script.
    EXPECT_EQ(started[0].request.program, fs::path("/windows/system32/wscript.exe"));
    EXPECT_EQ(started[0].request.args, std::vector<std::string>{script().string()});
    EXPECT_EQ(started[0].request.creation_flags, 0x08000000u);
    EXPECT_TRUE(started[0].request.hide_console);
    // No answer: the process is on its way out.
    EXPECT_EQ(call.wait_for(0ms), std::future_status::timeout);
    const auto payloads = events->payloads("update://progress");
    ASSERT_FALSE(payloads.empty());
    EXPECT_EQ(payloads.back()["phase"], "installing");
  }
}

TEST_F(SelfUpdate, a_failed_start_keeps_the_launcher_running_and_the_verified_installer) {
  // The spawner now reports this error for a start, and the text must reach the page unchanged
  // behind the launcher's own prefix.
  spawner->failure = "The system cannot find the file specified. (os error 2)";
  offer(server.url("/files/Setup-2.0.exe"));
  EXPECT_EQ(rejection(server.url("/files/Setup-2.0.exe")),
            (nlohmann::json{{"kind", "other"},
                            {"message", "启动更新助手失败: The system cannot find the file specified. (os error 2)"}}));
  EXPECT_TRUE(exit->statuses().empty());
  // The download had passed its checks before the start failed, so the installer and the script
  // both stay on disk. Only the exit is not requested.
  EXPECT_EQ(test::read_text(download_folder() / "Setup-2.0.exe"), kInstaller);
  EXPECT_TRUE(fs::exists(script()));
}

TEST_F(SelfUpdate, without_a_system_folder_there_is_no_script_host) {
  folders->folders.erase(platform::KnownFolder::System);
  // Both end with the same message, but at different points. The .exe script needs no system path,
  // so it is written before the missing host is noticed. The .msi script needs the path of msiexec
  // and fails before anything is written.
  const struct {
    std::string file;
    bool script_written;
  } cases[] = {{"Setup-2.0.exe", true}, {"setup.msi", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    // Removes the script of the round before, which would otherwise make the .msi case look as if
    // it had written one.
    fs::remove(script());
    offer(server.url("/files/" + c.file));
    EXPECT_EQ(rejection(server.url("/files/" + c.file)),
              (nlohmann::json{{"kind", "other"}, {"message", "启动更新助手失败: 此系统没有 Windows Script Host"}}));
    EXPECT_EQ(fs::exists(script()), c.script_written);
    EXPECT_TRUE(fs::exists(download_folder() / c.file));
  }
  EXPECT_TRUE(spawner->started().empty());
  EXPECT_TRUE(exit->statuses().empty());
}

TEST_F(SelfUpdate, a_path_the_script_cannot_hold_is_refused_before_the_download) {
  // Both paths that go into the script are checked, the installer's and the launcher's. The first
  // case has a percent sign in the temp folder, the others a quote and a carriage return in the
  // launcher's path. The message shows the path that was refused.
  const struct {
    fs::path temp, exe, shown;
  } cases[] = {
      {dir.path() / "100%", "/opt/qhv/qhv-launcher", dir.path() / "100%" / "qhv-cn-launcher-update" / "Setup-2.0.exe"},
      {dir.path() / "tmp", "/opt/q\"hv/launcher", "/opt/q\"hv/launcher"},
      {dir.path() / "tmp", "/opt/q\rhv/launcher", "/opt/q\rhv/launcher"},
  };
  offer(server.url("/files/Setup-2.0.exe"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown.string());
    folders->temp = c.temp;
    spawner->exe = c.exe;
    EXPECT_EQ(rejection(server.url("/files/Setup-2.0.exe")),
              (nlohmann::json{{"kind", "other"},
                              {"message", "写入更新助手脚本失败: 路径含有脚本无法安全表示的字符: " + c.shown.string()}}));
  }
  EXPECT_EQ(server.request_count("/files/Setup-2.0.exe"), 0u);
  EXPECT_FALSE(fs::exists(download_folder()));
}

TEST_F(SelfUpdate, a_second_call_while_one_runs_joins_it) {
  server.route("/files/Setup-2.0.exe", Route{.body = kInstaller, .stall_after = 20'000});
  offer(server.url("/files/Setup-2.0.exe"));
  auto first = start(server.url("/files/Setup-2.0.exe"));
  // The first download must be under way, with its body stalled after 20000 of 90000 bytes, before
  // the second call is made.
  ASSERT_TRUE(test::eventually([&] { return server.request_count("/files/Setup-2.0.exe") == 1; }));
  auto second = start(server.url("/files/Setup-2.0.exe"));
  // Waits until the second call has really joined. Releasing the server earlier could end the
  // first update too soon, and the second call would then start a download of its own.
  ASSERT_TRUE(test::eventually([&] { return state->self_update->joined() == 1; }));
  server.release();  // the stalled body ends by dropping its connection
  ASSERT_EQ(first.wait_for(test::kPatience), std::future_status::ready);
  ASSERT_EQ(second.wait_for(test::kPatience), std::future_status::ready);
  const auto a = first.get();
  const auto b = second.get();
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.json, b.json);
  EXPECT_NE(a.json.find("读取更新流失败"), std::string::npos) << a.json;
  EXPECT_EQ(server.request_count("/files/Setup-2.0.exe"), 1u);
  // The joined call asks neither the dashboard nor the installer server again; it takes the first
  // call's result, error text included.
  EXPECT_EQ(server.request_count("/dashboard"), 1u);
}

}  // namespace
}  // namespace qhv::updater
