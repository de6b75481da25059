// The dashboard, manifest and version requests against the loopback server: every error
// text, the time limits and the update decision of check_update.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>


#include "core/log.h"
#include "core/paths.h"
#include "http/http_state.h"
#include "http/messages.h"
#include "install/server/manifest.h"
#include "install/server/update_check.h"
#include "state/app_state.h"
#include "support/dispatch_call.h"
#include "support/eventually.h"
#include "support/loopback_server.h"
#include "support/recording_exit.h"
#include "support/temp_dir.h"
#include "support/test_ca.h"

namespace qhv::install {
namespace {

using namespace std::chrono_literals;
using test::LoopbackServer;
using test::Route;

// Runs the dashboard, manifest, version.txt and update-check requests against a loopback server
// and compares results and error texts. ServerTest builds an AppState whose mirror domain and
// dashboard address point at that server; a test adds routes, changes settings through set() and
// calls small wrappers that block until the coroutine ends. Setting a route again replaces its
// answer. The server's request log shows what was sent, or that nothing was, and the limit tests
// pass shortened timeouts through the options.
constexpr std::string_view kEmptyConfig = R"({"code":"0000","msg":"","data":{}})";

// The version goes into the JSON unescaped, so callers must pass text without quotes or
// backslashes.
std::string dashboard_body(std::string_view game_version) {
  return std::string(R"({"code":"0000","data":{"game_version":")") + std::string(game_version) +
         R"("}})";
}

// Fixture that gives each test its own server, library folder, runtime and application state, so
// routes, settings and request counts do not carry over between tests.
class ServerTest : public ::testing::Test {
 protected:
  ServerTest() {
    HttpClientContext context;
    // The client must trust the test authority, since the loopback server is reached over https.
    context.ca_file = test::shared_test_ca().ca_file;
    auto http = new_http_client_state(std::string(http::messages::kUserAgent), ProxyMode{}, context);
    // The ASSERT macros return from the enclosing function and cannot be used in a constructor,
    // hence EXPECT.
    EXPECT_TRUE(http.has_value());
    LauncherSettings settings;
    settings.mirror_domain = mirror_domain();
    settings.dashboard_api_url = server.url("/config");
    settings.library_root = library.path().string();
    // The configuration folder lies inside the temporary library, so whatever is stored there goes
    // away with the test.
    state = new_app_state(std::move(settings), std::move(*http), library.path() / "config");
  }
  // Lets go of answers that are still being held, such as never_answer and stall_after, before the
  // members are destroyed.
  ~ServerTest() override { server.release(); }

  std::string mirror_domain() const { return fmt::format("127.0.0.1:{}", server.port()); }
  void set(const std::function<void(LauncherSettings&)>& change) { state.settings->update(change); }
  http::HttpClient client() { return rt.block_on(current_http_client(state)); }

  // channel_folder is the folder name on disk, not the channel text: "LIVE" serves the channels
  // "LIVE" and "live". Binary mode keeps bytes such as \xFF as given.
  void write_build_txt(std::string_view channel_folder, std::string_view text) {
    auto dir = library.path() / "QHV Library" / channel_folder;
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "build.txt", std::ios::binary) << text;
  }

  // No url, or an empty one, means the address from the settings.
  Result<DashboardConfig> dashboard_cmd(std::optional<std::string> url = std::nullopt) {
    return rt.block_on(install::fetch_dashboard_config_from(state.settings, state.http, std::move(url)));
  }
  // Goes straight to the mirror endpoint and takes no update strategy into account, unlike check()
  // below.
  Result<GameManifest> manifest(std::string_view channel, std::optional<std::string> version = {},
                                ManifestFetchOptions options = {}) {
    return rt.block_on(
        fetch_manifest(client(), mirror_channel_base(mirror_domain(), channel), version, options));
  }
  Result<UpdateCheckResult> check(std::string channel) {
    return rt.block_on(
        install::check_update(state.settings, state.http, rt.blocking_executor(), std::move(channel)));
  }
  Result<std::string> channel_version(std::string channel, install::ChannelVersionOptions options = {}) {
    return rt.block_on(
        install::get_channel_version(state.settings, state.http, std::move(channel), options));
  }

  // Members are destroyed in reverse order: the state goes first, then the runtime, and the folder
  // and the server they worked with go last.
  LoopbackServer server;
  test::TempDir library;
  async::Runtime rt{async::RuntimeOptions{.worker_threads = 1, .blocking_threads = 1}};
  AppState state;
};

// Compares the whole text. Leaving out status is a check too: the error must then carry no HTTP
// status, which holds for failures of transport, decoding and content.
void expect_error(const auto& result, ErrorKind kind, std::string_view text,
                  std::optional<std::uint16_t> status = std::nullopt) {
  // Returns from this helper only; the calling test goes on with its next line.
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind(), kind) << result.error().display();
  EXPECT_EQ(result.error().text(), text);
  EXPECT_EQ(result.error().http_status(), status);
}

// For texts that end in the HTTP client's or the parser's own words. That part is not fixed, so it
// only has to be present.
void expect_error_prefix(const auto& result, ErrorKind kind, std::string_view prefix) {
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind(), kind) << result.error().display();
  EXPECT_TRUE(result.error().text().starts_with(prefix)) << result.error().text();
  EXPECT_GT(result.error().text().size(), prefix.size()) << "the client's description is missing";
}

// --- dashboard -------------------------------------------------------------------------------

TEST_F(ServerTest, dashboard_command_uses_the_setting_unless_given_a_url) {
  server.route("/config", Route{.body = std::string(kEmptyConfig)});
  server.route("/other", Route{.body = dashboard_body("2.0")});

  // An empty string is treated like a missing argument and falls back to the configured address.
  auto configured = dashboard_cmd(std::string());
  ASSERT_TRUE(configured.has_value()) << configured.error().display();
  EXPECT_EQ(*configured, DashboardConfig{});
  EXPECT_EQ(server.request_count("/config"), 1u);

  auto given = dashboard_cmd(server.url("/other"));
  ASSERT_TRUE(given.has_value()) << given.error().display();
  EXPECT_EQ(given->game_version, "2.0");

  // The address is passed on as given; surrounding spaces do not stop the request.
  auto spaced = dashboard_cmd("  " + server.url("/other") + " ");
  EXPECT_TRUE(spaced.has_value());
  EXPECT_EQ(server.request_count("/other"), 2u);

  set([](LauncherSettings& s) { s.dashboard_api_url.clear(); });
  // With neither an argument nor a setting the call fails before sending: the log stays at three
  // requests, one to /config and two to /other.
  expect_error(dashboard_cmd(), ErrorKind::Settings, "尚未配置数据面板 API 地址");
  EXPECT_EQ(server.requests().size(), 3u);
}

TEST_F(ServerTest, dashboard_failures_have_their_own_texts) {
  // The body is a valid reply, so the expected error shows that the status is judged before the
  // body is read.
  server.route("/404", Route{.statuses = {404}, .body = std::string(kEmptyConfig)});
  server.route("/500", Route{.statuses = {500}});
  // A null where text is expected fails the decoding; it is not taken as an absent field.
  server.route("/bad", Route{.body = R"({"code":"0000","data":{"docs_url":null}})"});
  // The connection closes after 10 body bytes. A cut body gets the same text as malformed JSON.
  server.route("/cut", Route{.body = std::string(kEmptyConfig) + std::string(400, ' '),
                             .close_after = 10});
  // Any answer needs the code "0000"; another code turns the server's msg into the error text. A
  // null data has its own text, because the reply itself decoded without trouble.
  server.route("/code", Route{.body = R"({"code":"0001","msg":"维护"})"});
  server.route("/nodata", Route{.body = R"({"code":"0000","data":null})"});

  auto fetch = [&](std::string_view path) {
    return rt.block_on(fetch_dashboard_config(client(), server.url(path)));
  };
  expect_error(fetch("/404"), ErrorKind::Http, "数据面板返回 HTTP 404", 404);
  expect_error(fetch("/500"), ErrorKind::Http, "数据面板返回 HTTP 500", 500);
  expect_error(fetch("/bad"), ErrorKind::Http, "解析数据面板响应失败: error decoding response body");
  expect_error(fetch("/cut"), ErrorKind::Http, "解析数据面板响应失败: error decoding response body");
  expect_error(fetch("/code"), ErrorKind::Http, "数据面板错误 code=0001 msg=维护");
  expect_error(fetch("/nodata"), ErrorKind::Http, "数据面板响应缺少 data 字段");

  // A long message (within the document's cap) is cut, its line breaks replaced.
  server.route("/long", Route{.body = R"({"code":"0002","msg":")" + std::string(900 * 1024, 'x') + R"(\n"})"});
  // 900 KiB of x are cut to 1024 characters plus an ellipsis, so a server cannot flood the log or
  // the page with its message.
  expect_error(fetch("/long"), ErrorKind::Http, "数据面板错误 code=0002 msg=" + std::string(1024, 'x') + "…");
  server.route("/lf", Route{.body = R"({"code":"0003","msg":"a\nb"})"});
  // A line break inside the message becomes "?", which keeps the error on one line.
  expect_error(fetch("/lf"), ErrorKind::Http, "数据面板错误 code=0003 msg=a?b");

  // Taken from a server that is gone at the end of the block, which gives a well-formed address
  // with nothing listening behind it.
  std::string gone;
  {
    LoopbackServer closed;  // its port is closed again when it goes
    gone = closed.url("/config");
  }
  expect_error_prefix(rt.block_on(fetch_dashboard_config(client(), gone)), ErrorKind::Http,
                      "请求数据面板失败: ");
  expect_error_prefix(rt.block_on(fetch_dashboard_config(client(), "not a url")), ErrorKind::Http,
                      "请求数据面板失败: ");
}

// A silent dashboard ends at its limits with the texts of the head limit; the texts name
// the production limits (15 s, 30 s), the test shortens the limits.
TEST_F(ServerTest, silent_dashboard_ends_at_its_limits) {
  // The first route sends no head at all; the second sends the head and 10 bytes of the body and
  // then goes quiet.
  server.route("/late-head", Route{.body = std::string(kEmptyConfig), .never_answer = true});
  server.route("/stalled-body",
               Route{.body = std::string(kEmptyConfig) + std::string(4000, ' '), .stall_after = 10});
  struct Case {
    std::string path;
    DashboardFetchOptions options;
    std::string_view text;
  };
  // Each case shortens one limit and leaves the other far away, so the seconds in the text tell
  // which one fired. In the last case the head has arrived, so only the total limit can end the
  // request.
  const Case cases[] = {
      {"/late-head", {.head_timeout = 300ms, .total_timeout = 30s}, "GET {}: 服务器无响应 (15s)"},
      {"/late-head", {.head_timeout = 15s, .total_timeout = 300ms}, "GET {}: 服务器无响应 (30s)"},
      {"/stalled-body", {.head_timeout = 15s, .total_timeout = 300ms}, "GET {}: 服务器无响应 (30s)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const std::string url = server.url(c.path);
    DashboardFetchOptions options = c.options;
    const auto start = std::chrono::steady_clock::now();
    // The expected text comes from the table and is no compile-time constant, so fmt needs
    // runtime() to accept it as a format.
    expect_error(rt.block_on(fetch_dashboard_config(client(), url, std::move(options))), ErrorKind::Http,
                 fmt::format(fmt::runtime(c.text), url));
    // Far below the server's own patience (it holds until released); room for a loaded machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  }
}

// The dashboard and version text are checked by nothing afterwards: no redirect to plain http.
TEST_F(ServerTest, small_documents_do_not_follow_a_redirect_to_plain_http) {
  LoopbackServer plain(LoopbackServer::Scheme::Http);
  // The plain server would give a usable answer, so following the redirect would make the calls
  // succeed. The errors and its empty request log show that it was not contacted.
  plain.route("/doc", Route{.body = dashboard_body("9.9")});
  server.route("/config", Route{.statuses = {302}, .location = plain.url("/doc")});
  server.route("/launcher/live_game/version.txt", Route{.statuses = {302}, .location = plain.url("/doc")});

  expect_error_prefix(dashboard_cmd(), ErrorKind::Http, "请求数据面板失败: ");
  expect_error_prefix(channel_version("LIVE"), ErrorKind::Http, "获取 version.txt 失败: ");
  EXPECT_EQ(plain.requests().size(), 0u);
}

// The page's view: the command table reads the arguments and writes the reply.
TEST_F(ServerTest, commands_answer_the_written_forms_and_errors) {
  auto app = std::make_shared<commands::AppHandle>(rt.blocking_executor(),
                                                    std::make_shared<test::RecordingAppExit>());
  app->runtime = rt.executor();
  auto shared_state = std::make_shared<AppState>(state);
  auto call = [&](std::string name, std::string_view args) {
    return test::dispatch_and_wait({app, shared_state}, std::move(name), args);
  };

  // The reply leaves out most fields and has an unknown "x". The unknown key is dropped, and
  // missing ones are written with their defaults, down to the empty to_version and the size 0 of
  // the patch.
  server.route("/config", Route{.body = R"({"code":"0000","data":{"patches":[{"from_version":"1"}],"x":1}})"});
  const std::string written =
      R"({"offline_package_url":"","download_domain":"","docs_url":"","launcher_version":"",)"
      R"("launcher_update_url":"","force_update":false,"game_version":"",)"
      R"("patches":[{"from_version":"1","to_version":"","url":"","checksum":"","size":0}],)"
      R"("announcement":{"title":"","content":""},"rules":[]})";
  // No argument, null and an empty string all lead to the configured address, which accounts for
  // the three requests counted below.
  for (std::string_view args : {"{}", R"({"url":null})", R"({"url":""})"}) {
    auto a = call("fetch_dashboard_config_cmd", args);
    EXPECT_TRUE(a.ok) << a.json;
    EXPECT_EQ(a.json, written);
  }
  // A number is refused while the arguments are read, before any request: the count of /config
  // stays at 3.
  auto wrong_type = call("fetch_dashboard_config_cmd", R"({"url":5})");
  EXPECT_FALSE(wrong_type.ok);
  EXPECT_TRUE(wrong_type.json.starts_with(
      "\"invalid args `url` for command `fetch_dashboard_config_cmd`: "))
      << wrong_type.json;
  EXPECT_EQ(server.request_count("/config"), 3u);

  server.route("/config", Route{.statuses = {404}});
  auto missing = call("fetch_dashboard_config_cmd", "{}");
  EXPECT_FALSE(missing.ok);
  // The page gets the kind and the displayed message, which has a prefix for the kind in front.
  // The bare text() compared in the other tests lacks that prefix.
  EXPECT_EQ(missing.json, R"({"kind":"http","message":"网络错误: 数据面板返回 HTTP 404"})");

  server.route("/launcher/live_game/version.txt", Route{.body = "1.2.3-live\n"});
  auto version = call("get_channel_version", R"({"channel":"live"})");
  EXPECT_TRUE(version.ok);
  // The reply is a JSON string, quotes included, and the line end of version.txt has been trimmed.
  EXPECT_EQ(version.json, R"("1.2.3-live")");

  server.route("/config", Route{.body = dashboard_body("1.0.1")});
  set([](LauncherSettings& s) { s.update_strategy = UpdateStrategy::Patch; });
  // build.txt holds no suffix, so 1.0.0 is shown as 1.0.0-live, matching the remote 1.0.1, which
  // becomes 1.0.1-live.
  write_build_txt("LIVE", "QHV-v1.0.0");
  auto check = call("check_update", R"({"channel":"LIVE"})");
  EXPECT_TRUE(check.ok) << check.json;
  EXPECT_EQ(check.json, R"({"has_update":true,"local_version":"1.0.0-live","remote_version":"1.0.1-live"})");
}

// --- manifest --------------------------------------------------------------------------------

TEST_F(ServerTest, manifest_is_fetched_below_the_channel_folder) {
  server.route("/launcher/live_game/checksums.json",
               Route{.body = R"({"game_version":"1.2.3-live","files":[{"path":"qvgame.exe","size":3}]})"});
  // The version only adds a query, so one route answers both requests.
  for (auto version : {std::optional<std::string>{}, std::optional<std::string>{"1.2 beta"}}) {
    auto m = manifest("LIVE", version);
    ASSERT_TRUE(m.has_value()) << m.error().display();
    EXPECT_EQ(m->game_version, "1.2.3-live");
    ASSERT_EQ(m->files.size(), 1u);
  }
  auto log = server.requests();
  ASSERT_EQ(log.size(), 2u);
  // The logged path does not include the query; the folder is the same with and without a version.
  EXPECT_EQ(log[1].path, "/launcher/live_game/checksums.json");
  // A header that was not sent reads as empty. Mirror endpoints require no key, so none may
  // appear.
  EXPECT_EQ(log[1].header("channel-key"), "");
}

TEST_F(ServerTest, manifest_failures_have_their_own_texts) {
  server.route("/launcher/a/checksums.json", Route{.statuses = {404}});
  server.route("/launcher/b/checksums.json", Route{.statuses = {500}});
  server.route("/launcher/c/checksums.json", Route{.body = R"({"files":null})"});
  server.route("/launcher/d/checksums.json",
               Route{.body = R"({"files":[]})" + std::string(4000, ' '), .stall_after = 12});
  server.route("/launcher/e/checksums.json", Route{.body = "{}", .head_delay = 20s});
  // In JSON the doubled backslash is a single one: the path is ..\x.dll, which climbs out of the
  // game folder through the separator of the other system.
  server.route("/launcher/f/checksums.json", Route{.body = R"({"files":[{"path":"..\\x.dll"}]})"});

  expect_error(manifest("a"), ErrorKind::Http, "checksums.json 返回 HTTP 404", 404);
  expect_error(manifest("b"), ErrorKind::Http, "checksums.json 返回 HTTP 500", 500);
  // A body that cannot be decoded is a Manifest error, while a bad status is an Http error, so
  // callers can tell the two apart by kind.
  expect_error(manifest("c"), ErrorKind::Manifest, "解析 checksums.json 失败: error decoding response body");

  // A stalled body and a late head both end at the 300 ms limit, long before the server
  // would go on (the bound leaves room for a loaded machine, not for a missing limit).
  const ManifestFetchOptions quick{.total_timeout = 300ms, .cancel = std::nullopt};
  auto start = std::chrono::steady_clock::now();
  expect_error(manifest("d", {}, quick), ErrorKind::Manifest,
               "解析 checksums.json 失败: error decoding response body");
  // Here the head itself is late, so the failure belongs to fetching and is an Http error; the
  // stalled body above failed while being parsed.
  expect_error_prefix(manifest("e", {}, quick), ErrorKind::Http, "获取 checksums.json 失败: ");
  // Covers both requests together and lies below the 20 s head delay, so a missing limit would
  // show.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);

  expect_error(manifest("f"), ErrorKind::Manifest, "checksums.json 含有不安全的路径: ..\\x.dll");
  // The refused path is quoted in the error but cut to 1024 characters: the three of "../" and
  // 1021 of the 100000 y.
  server.route("/launcher/g/checksums.json",
               Route{.body = R"({"files":[{"path":"../)" + std::string(100000, 'y') + R"("}]})"});
  expect_error(manifest("g"), ErrorKind::Manifest,
               "checksums.json 含有不安全的路径: ../" + std::string(1021, 'y') + "…");

  // Compared again below: an address that does not parse must fail without a request reaching the
  // server.
  const std::size_t before = server.requests().size();
  auto bad = rt.block_on(fetch_manifest(client(), mirror_channel_base("my mirror", "LIVE"), {}, {}));
  expect_error_prefix(bad, ErrorKind::Manifest, "checksums.json URL 无效: ");
  EXPECT_EQ(server.requests().size(), before);
}

TEST_F(ServerTest, manifest_and_dashboard_requests_stop_when_their_job_is_cancelled) {
  server.route("/launcher/pts/checksums.json", Route{.body = "{}", .never_answer = true});
  server.route("/hangs", Route{.body = "{}", .never_answer = true});
  // Both kinds of request are wrapped to return a Status, so one loop can cancel either of them.
  const std::function<Status(async::CancellationToken)> requests[] = {
      [&](async::CancellationToken token) -> Status {
        // The limit is a fallback: if the token were ignored, the call would end with another
        // error kind instead of waiting on a route that does not answer.
        auto r = manifest("PTS", {}, {.total_timeout = 5000ms, .cancel = token});
        return r ? Status{} : fail(r.error());
      },
      [&](async::CancellationToken token) -> Status {
        auto r = rt.block_on(fetch_dashboard_config(client(), server.url("/hangs"), {.cancel = token}));
        return r ? Status{} : fail(r.error());
      },
  };
  for (const auto& request : requests) {
    async::CancellationToken token;
    // Noted before each round, because the request cancelled in the previous one may still be
    // counted by the server.
    const int in_flight = server.in_flight();
    // The request blocks the test thread, so the cancel has to come from another one. It waits
    // until the server has the request in hand, so the token fires in the middle of it and not
    // before it starts.
    std::thread canceller([&] {
      test::eventually([&] { return server.in_flight() > in_flight; });
      token.cancel();
    });
    Status r = request(token);
    // Joined before the fatal check below: leaving the scope with a joinable std::thread would
    // terminate the process.
    canceller.join();
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind(), ErrorKind::Cancelled);
  }
}

// --- version.txt -----------------------------------------------------------------------------

TEST_F(ServerTest, channel_version_is_the_trimmed_body) {
  server.route("/launcher/live_game/version.txt", Route{.body = "1.2.3-live\n"});
  // Only the ends are trimmed; the line break between the two versions stays in the result.
  server.route("/launcher/pts/version.txt", Route{.body = " 1.0\r\n2.0\t\n"});
  // A byte that is not valid UTF-8 becomes U+FFFD instead of failing the request.
  server.route("/launcher/x/version.txt", Route{.body = "1.\xFF"});
  EXPECT_EQ(channel_version("LIVE").value(), "1.2.3-live");
  EXPECT_EQ(channel_version("PTS").value(), "1.0\r\n2.0");
  EXPECT_EQ(channel_version("x").value(), "1.\uFFFD");
}

TEST_F(ServerTest, channel_version_failures_have_their_own_texts) {
  server.route("/launcher/a/version.txt", Route{.statuses = {404}});
  server.route("/launcher/b/version.txt", Route{.statuses = {500}});
  server.route("/launcher/c/version.txt", Route{.body = std::string(4000, '1'), .stall_after = 5});
  server.route("/launcher/d/version.txt", Route{.body = "1", .never_answer = true});
  expect_error(channel_version("a"), ErrorKind::Http, "version.txt 返回 HTTP 404", 404);
  expect_error(channel_version("b"), ErrorKind::Http, "version.txt 返回 HTTP 500", 500);
  // The same 300 ms limit gives two texts. Here the head and five bytes have arrived, so reading
  // failed; the next route sends no head, so fetching failed.
  expect_error(channel_version("c", {.total_timeout = 300ms}), ErrorKind::Http,
               "读取 version.txt 失败: error decoding response body");
  expect_error_prefix(channel_version("d", {.total_timeout = 300ms}), ErrorKind::Http,
                      "获取 version.txt 失败: ");
}

// --- check_update ----------------------------------------------------------------------------

TEST_F(ServerTest, patch_strategy_completes_the_dashboard_version) {
  // One row is a whole set-up, the dashboard version, the stored version and build.txt, together
  // with the result it must give.
  struct Case {
    std::string channel;
    std::string dashboard_version;
    std::optional<std::string> stored;  // version under the channel's own key
    std::optional<std::string> build_txt;
    std::string remote;
    std::optional<std::string> local;
    bool has_update;
  };
  // The dashboard version loses outer spaces and a leading v. Without a suffix it takes that of
  // the stored version, as 1.0.0-x turns v1.0.1 into 1.0.1-x, and otherwise that of the channel,
  // such as -pts. A build.txt of the form QHV-v1.0.1 wins over the stored version and is completed
  // with the remote suffix; other content is passed over. The comparison is exact, so 1.0.1-Live
  // against 1.0.1-live counts as an update.
  const Case cases[] = {
      {"LIVE", "v1.0.1", "1.0.0-live", "QHV-v1.0.1", "1.0.1-live", "1.0.1-live", false},
      {"LIVE", "1.0.1", std::nullopt, std::nullopt, "1.0.1-live", std::nullopt, true},
      {"PTS", "1.0.1", std::nullopt, std::nullopt, "1.0.1-pts", std::nullopt, true},
      {"LIVE", "1.0.1", "1.0.0", std::nullopt, "1.0.1-live", "1.0.0", true},
      {"LIVE", "1.0.1-beta", "1.0.0-live", std::nullopt, "1.0.1-beta", "1.0.0-live", true},
      {"LIVE", "  v1.0.1 ", "1.0.0-x", "QHV-v1.0.1", "1.0.1-x", "1.0.1-x", false},
      {"LIVE", "1.0.1", "1.0.0-live", "QHV-v1.0.1-Live", "1.0.1-live", "1.0.1-Live", true},
      {"LIVE", "1.0.1", "1.0.0-live", "QHV-v1.0.1 beta", "1.0.1-live", "1.0.0-live", true},
      {"LIVE", "1.0.1", "1.0.0-live", "1.0.1", "1.0.1-live", "1.0.0-live", true},
      {"LIVE", "1.0.1", "1.0.0-live", "\xFF", "1.0.1-live", "1.0.0-live", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.channel + " " + c.dashboard_version);
    server.route("/config", Route{.body = dashboard_body(c.dashboard_version)});
    set([&](LauncherSettings& s) {
      s.update_strategy = UpdateStrategy::Patch;
      // Cleared so that a version stored by an earlier row cannot supply the suffix or the local
      // version of this one.
      s.channels.clear();
      if (c.stored) s.channels[c.channel].version = *c.stored;
    });
    std::error_code ec;
    // Removes the build.txt of the previous row. The overload with an error code does not throw
    // for file system errors.
    std::filesystem::remove_all(library.path() / "QHV Library", ec);
    if (c.build_txt) write_build_txt(c.channel, *c.build_txt);

    auto r = check(c.channel);
    ASSERT_TRUE(r.has_value()) << r.error().display();
    EXPECT_EQ(*r, (UpdateCheckResult{c.has_update, c.local, c.remote}));
  }
  // Across all rows the patch strategy took its version from the dashboard and did not ask the
  // mirror for a manifest.
  EXPECT_EQ(server.request_count("/launcher/live_game/checksums.json"), 0u);
}

TEST_F(ServerTest, patch_strategy_refuses_an_unusable_dashboard_version) {
  // A manifest that would work is in place, so the count of 0 at the end shows that the mirror is
  // not used as a substitute.
  server.route("/launcher/live_game/checksums.json", Route{.body = R"({"game_version":"1.0"})"});
  server.route("/config", Route{.body = dashboard_body("  ")});
  expect_error(check("LIVE"), ErrorKind::Manifest, "社区服版本号为空");
  // After trimming and dropping the V nothing is left. That is reported as a bad format, apart
  // from a version that was blank to begin with.
  server.route("/config", Route{.body = dashboard_body(" V ")});
  expect_error(check("LIVE"), ErrorKind::Manifest, "社区服版本号格式无效");
  // An unreachable dashboard is the answer, even with a mirror that works.
  server.route("/config", Route{.statuses = {503}});
  expect_error(check("LIVE"), ErrorKind::Http, "数据面板返回 HTTP 503", 503);
  EXPECT_EQ(server.request_count("/launcher/live_game/checksums.json"), 0u);
}

TEST_F(ServerTest, verify_strategy_takes_the_manifest_version_as_is) {
  set([](LauncherSettings& s) {
    s.update_strategy = UpdateStrategy::Verify;
    // Differs from build.txt on purpose: the expected local version below can only come from the
    // file.
    s.channels["LIVE"].version = "1.0.0-live";
  });
  server.route("/launcher/live_game/checksums.json", Route{.body = R"({"game_version":" 1.0.1"})"});
  write_build_txt("LIVE", "QHV-v1.0.1");
  auto r = check("LIVE");
  ASSERT_TRUE(r.has_value()) << r.error().display();
  // build.txt is completed from the remote version, which has no suffix here.
  EXPECT_EQ(*r, (UpdateCheckResult{true, "1.0.1", " 1.0.1"}));
  EXPECT_EQ(server.request_count("/config"), 0u);

  server.route("/launcher/pts/checksums.json", Route{.body = "{}"});
  auto empty = check("PTS");
  ASSERT_TRUE(empty.has_value());
  // A manifest without a version gives an empty remote text. With nothing installed this is still
  // an update, not an error.
  EXPECT_EQ(*empty, (UpdateCheckResult{true, std::nullopt, ""}));

  server.route("/launcher/pts/checksums.json", Route{.statuses = {404}});
  expect_error(check("PTS"), ErrorKind::Http, "checksums.json 返回 HTTP 404", 404);
}

TEST_F(ServerTest, stored_version_is_looked_up_by_the_exact_channel_text) {
  server.route("/config", Route{.body = dashboard_body("1.0.1")});
  set([](LauncherSettings& s) { s.channels["live"].version = "1.0.1-live"; });
  auto upper = check("LIVE");
  ASSERT_TRUE(upper.has_value());
  // The only stored entry is under "live", and the lookup does not fold case as the folder name
  // does. Without a folder on disk there is no local version.
  EXPECT_EQ(upper->local_version, std::nullopt);
  auto lower = check("live");
  ASSERT_TRUE(lower.has_value());
  EXPECT_EQ(*lower, (UpdateCheckResult{false, "1.0.1-live", "1.0.1-live"}));

  // Both names share one game folder, whose build.txt wins over the setting.
  write_build_txt("LIVE", "QHV-v1.0.1-rc");
  // The suffix -rc in build.txt is kept and not replaced by that of the remote version.
  EXPECT_EQ(check("LIVE")->local_version, "1.0.1-rc");
  EXPECT_EQ(check("live")->local_version, "1.0.1-rc");

  // Without a library root no folder is read: the stored version decides.
  set([](LauncherSettings& s) { s.library_root.clear(); });
  // build.txt still exists on disk, but its folder can no longer be formed.
  EXPECT_EQ(check("live")->local_version, "1.0.1-live");
}

TEST_F(ServerTest, check_update_logs_what_it_compared) {
  test::TempDir logs;
  // With a log already installed the guard below would be an empty one and the line would
  // go elsewhere: that is a broken test set-up, not a reason to skip.
  ASSERT_FALSE(log::enabled(log::Level::Error)) << "a log is already installed in this process";
  // The guard keeps the log running for this test only. It is flushed after the check, because the
  // lines are read back while it is still alive.
  auto guard = log::start_file_logging({.folder = logs.path(), .filter = std::nullopt});
  ASSERT_TRUE(guard.has_value());
  server.route("/config", Route{.body = dashboard_body("1.0.1")});
  // PTS has neither a stored version nor a folder here, which gives the local_version=None
  // expected in the line below.
  ASSERT_TRUE(check("PTS").has_value());
  (*guard)->flush();

  std::string all;
  // Every file in the folder is read, so the test does not depend on how the log names its files.
  for (const auto& file : std::filesystem::directory_iterator(logs.path())) {
    std::ifstream in(file.path());
    all.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // The line names the folder in its slash form on both systems.
  const std::string dir = path_to_slash_string(library.path() / "QHV Library" / "PTS");
  // Optional values are written as Some("...") or None. The folder is named although nothing
  // exists there, since it follows from the library root and the channel.
  EXPECT_NE(all.find(" INFO update: checked game version channel=PTS install_dir=Some(\"" + dir +
                     "\") local_version=None remote_version=1.0.1-pts"),
            std::string::npos)
      << all;
}

}  // namespace
}  // namespace qhv::install
