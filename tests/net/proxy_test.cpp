// test_proxy against the loopback HTTPS server and proxy, and set_proxy_mode on a real
// application state.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <list>

#include <fmt/format.h>

#include "net/probes.h"
#include "net/proxy_switch.h"
#include "settings/settings_file.h"
#include "state/app_state.h"
#include "state/settings_change.h"
#include "support/eventually.h"
#include "support/fake_platform.h"
#include "support/fake_registry.h"
#include "support/loopback_proxy.h"
#include "support/loopback_server.h"
#include "support/recording_events.h"
#include "support/temp_dir.h"

namespace qhv::net {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Runs the proxy test and the proxy switch on an application state with a real HTTP client, a
// temporary settings folder and loopback servers. A probe chooses a domain, sends a HEAD request
// through the client now in the state and turns the outcome into a record. A switch rebuilds that
// client and updates the settings in memory, then writes the settings file, and sends its event
// last, so a failed write leaves the earlier steps in place. The fixture reads the mode from
// client, memory and file separately, because the switch tests check whether the three agree.
constexpr std::string_view kChecksums = "/launcher/live_game/checksums.json";
// A name under the reserved .example domain, so tests that fall back to it expect no response,
// only the attempt.
constexpr std::string_view kFallback = "mirror-fallback.qhv-cn.example";

class NetState : public ::testing::Test {
 protected:
  NetState() {
    HttpClientContext context;
    context.registry = std::make_shared<test::FakeRegistry>();
    context.environment = std::make_shared<test::FakeEnvironment>();
    // Makes the client accept the certificates of the loopback HTTPS servers; without it a probe
    // of them would end in an error.
    context.ca_file = test::shared_test_ca().ca_file;
    auto http = new_http_client_state("QHV-Launcher-CN/0.36.8", ProxyMode::none(), context);
    EXPECT_TRUE(http.has_value());
    auto settings = default_launcher_settings();
    // With no mirror set, a blank or absent override leads to the fallback, unless a test sets a
    // mirror itself.
    settings.mirror_domain = "";
    state = new_app_state(settings, std::move(*http), dir.path());
  }

  ProxyTestResult probe(std::optional<std::string> override_domain, std::chrono::milliseconds limit = 5s) {
    ProxyTestOptions options{std::string(kFallback), limit};
    return rt.block_on(test_proxy(state, std::move(override_domain), std::move(options)));
  }
  Status switch_to(ProxyMode mode) {
    return rt.block_on(set_proxy_mode(state, rt.blocking_executor(), events, std::move(mode)));
  }
  http::HttpClient client() { return rt.block_on(current_http_client(state)); }
  ProxyMode client_mode() {
    // The state is passed as a parameter, which is copied into the coroutine's frame, so the
    // coroutine does not depend on captures of the lambda object.
    return rt.block_on([](AppState s) -> asio::awaitable<ProxyMode> {
      auto view = co_await s.http->read();
      co_return view->proxy_mode;
    }(state));
  }
  ProxyMode memory_mode() { return state.settings->snapshot().proxy_mode; }
  std::optional<ProxyMode> file_mode() {
    auto loaded = load_settings_file(dir.path());
    // An unreadable file gives nullopt, which equals no mode, so a comparison with the expected
    // mode fails.
    if (!loaded) return std::nullopt;
    return loaded->proxy_mode;
  }
  std::string authority(const test::LoopbackServer& server) {
    return "127.0.0.1:" + std::to_string(server.port());
  }

  // A loopback HTTPS server that outlives the client (and its pooled connections), so that
  // it need not wait for them when it stops.
  test::LoopbackServer& server() { return servers.emplace_back(); }

  // A list keeps references from server() valid when a test adds a second server. It is declared
  // before state so that it is destroyed after it.
  std::list<test::LoopbackServer> servers;
  test::TempDir dir;
  async::Runtime rt;
  std::shared_ptr<test::RecordingEventSink> events = std::make_shared<test::RecordingEventSink>();
  AppState state;
};

TEST_F(NetState, the_domain_is_the_trimmed_override_then_the_mirror_then_the_fallback) {
  struct Case {
    std::optional<std::string> override_domain;
    std::string mirror;
    std::string expected;
  };
  // Blanks are trimmed before slashes: in " m.example/\t" the slash is last only once the tab has
  // gone. A value that is blank after trimming counts as absent, so the choice moves on to the
  // next source.
  const std::vector<Case> cases = {
      {" a.example// ", "m.example", "a.example"},
      {"\u3000", " m.example/\t", "m.example"},
      {std::nullopt, "", std::string(kFallback)},
      {"  ", "\u3000", std::string(kFallback)},
      {"https://a.example:8443/x/", "", "https://a.example:8443/x"},  // nothing but slashes is removed
  };
  for (const auto& c : cases) {
    EXPECT_EQ(proxy_test_domain(c.override_domain, c.mirror, std::string(kFallback)), c.expected) << c.expected;
  }
}

TEST_F(NetState, a_head_request_reaches_the_checksums_file_and_reports_its_status) {
  auto& live = server();
  live.route(std::string(kChecksums), {.statuses = {200}, .body = std::string(100000, 'x')});
  auto got = probe(" " + authority(live) + "/// ");
  EXPECT_TRUE(got.ok) << got.error.value_or("");
  EXPECT_EQ(got.status, 200);
  EXPECT_EQ(got.error, std::nullopt);
  ASSERT_EQ(live.requests().size(), 1u);
  EXPECT_EQ(live.requests()[0].method, "HEAD");
  EXPECT_EQ(live.requests()[0].path, kChecksums);  // no double slash

  auto& missing = server();  // the settings' mirror, when the override is absent
  // No route is set on this server, so it answers 404. A response did arrive, hence a status and a
  // null error although ok is false.
  state.settings->update([&](LauncherSettings& s) { s.mirror_domain = authority(missing); });
  got = probe(std::nullopt);
  // The latency differs from run to run, so the expected text takes it from the result itself;
  // what is pinned is the rest and the key order.
  EXPECT_EQ(nlohmann::ordered_json(got).dump(),
            fmt::format(R"({{"ok":false,"status":404,"latency_ms":{},"error":null}})", got.latency_ms));
}

TEST_F(NetState, no_response_within_the_limit_is_the_clients_error) {
  auto& silent = server();
  silent.route(std::string(kChecksums), {.never_answer = true});
  auto got = probe(authority(silent), 300ms);
  // Lets go of the request that the server is holding, now that the probe has given up on it.
  silent.release();
  EXPECT_FALSE(got.ok);
  EXPECT_EQ(got.status, std::nullopt);
  EXPECT_FALSE(got.error.value_or("").empty());
  // The client's library times the limit on its own clock, and whole milliseconds are cut
  // off here: the wait seen here may be under a millisecond short of the limit.
  EXPECT_GE(got.latency_ms, 299u);
  EXPECT_LT(got.latency_ms, 5000u);
}

TEST_F(NetState, the_fallback_host_is_tested_through_the_proxy_in_force) {
  test::LoopbackProxy proxy;
  ASSERT_TRUE(switch_to(ProxyMode::custom(proxy.url())).has_value());
  auto got = probe("  ", 3s);
  EXPECT_FALSE(got.ok);
  EXPECT_EQ(got.status, std::nullopt);
  EXPECT_FALSE(got.error.value_or("").empty());
  auto log = proxy.log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].method, "CONNECT");
  // The probe fails, but the CONNECT line shows that the request went to the proxy and used port
  // 443, since the fallback names no port.
  EXPECT_EQ(log[0].target, std::string(kFallback) + ":443");
}

TEST_F(NetState, switching_to_the_mode_in_force_rebuilds_stores_and_announces) {
  auto before = client();
  ASSERT_TRUE(switch_to(ProxyMode::none()).has_value());
  // The mode is none before and after, so only the identity of the client can show that it was
  // rebuilt.
  EXPECT_FALSE(client().same_as(before));
  EXPECT_EQ(file_mode(), ProxyMode::none());
  auto sent = events->events();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].name, "proxy://changed");
  EXPECT_TRUE(sent[0].payload.is_null());
}

TEST_F(NetState, a_proxy_url_the_client_refuses_changes_nothing) {
  test::LoopbackProxy proxy;
  // Starts from a custom mode, so that a refused switch falling back to the default would be
  // noticed in client, memory or file.
  ASSERT_TRUE(switch_to(ProxyMode::custom(proxy.url())).has_value());
  const auto kept = client();
  for (std::string url : {"", "ftp://127.0.0.1:21"}) {
    auto refused = switch_to(ProxyMode::custom(url));
    ASSERT_FALSE(refused.has_value()) << url;
    EXPECT_EQ(refused.error().kind(), ErrorKind::Http);
    EXPECT_TRUE(refused.error().display().starts_with("网络错误: 代理 URL 无效: ")) << refused.error().display();
  }
  EXPECT_TRUE(client().same_as(kept));
  EXPECT_EQ(memory_mode(), ProxyMode::custom(proxy.url()));
  EXPECT_EQ(file_mode(), ProxyMode::custom(proxy.url()));
  // The one event belongs to the first switch; neither refused URL added another.
  EXPECT_EQ(events->events().size(), 1u);
}

TEST_F(NetState, from_custom_to_none_the_next_test_goes_direct) {
  auto& live = server();
  live.route(std::string(kChecksums), {});
  test::LoopbackProxy proxy;
  ASSERT_TRUE(switch_to(ProxyMode::custom(proxy.url())).has_value());
  EXPECT_TRUE(probe(authority(live)).ok);
  EXPECT_EQ(proxy.log().size(), 1u);
  ASSERT_TRUE(switch_to(ProxyMode::none()).has_value());
  EXPECT_TRUE(probe(authority(live)).ok);
  // The proxy's count stays at 1 while the server's rises to 2, so the second probe reached the
  // server without the proxy.
  EXPECT_EQ(proxy.log().size(), 1u);
  EXPECT_EQ(live.requests().size(), 2u);
}

TEST_F(NetState, a_settings_file_that_cannot_be_written_leaves_the_switch_in_memory) {
  fs::create_directories(dir.path() / "settings.json.tmp");  // the temporary file's place is taken
  auto& live = server();
  live.route(std::string(kChecksums), {});
  test::LoopbackProxy proxy;
  auto failed = switch_to(ProxyMode::custom(proxy.url()));
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().kind(), ErrorKind::Io);
  EXPECT_TRUE(failed.error().display().starts_with("IO 错误: ")) << failed.error().display();
  // The failed write does not undo the switch: client and memory both hold the new mode, while no
  // file exists and no event is sent.
  EXPECT_EQ(client_mode(), ProxyMode::custom(proxy.url()));
  EXPECT_EQ(memory_mode(), ProxyMode::custom(proxy.url()));
  EXPECT_FALSE(fs::exists(dir.path() / "settings.json"));
  EXPECT_TRUE(events->events().empty());
  EXPECT_TRUE(probe(authority(live)).ok);
  EXPECT_EQ(proxy.log().size(), 1u);  // the test already went through the new proxy
}

// A switch held in its settings write, on the blocking pool, until the test lets it go: a
// second switch must wait for it rather than rebuild the client under it.
TEST_F(NetState, a_switch_waits_for_the_one_in_progress_so_client_settings_and_file_agree) {
  std::promise<void> entered;
  std::promise<void> go;
  // A shared future can be copied, so the writer lambda can hold it by value and remain copyable.
  auto go_future = go.get_future().share();
  std::atomic<int> writes{0};
  SettingsFileWriter held = [&, go_future](const fs::path& folder, const LauncherSettings& settings,
                                           PreviousSettings previous) {
    // Holds the first write alone. Later writes must pass straight through, also because a promise
    // may be set only once.
    if (writes++ == 0) {
      entered.set_value();
      go_future.wait();
    }
    // Still writes the real file, so that it can be compared with client and memory at the end.
    return save_settings_file(folder, settings, previous);
  };
  // Must be replaced before the first switch, so that both switches write through the holding
  // writer. The snapshot carries the current settings over.
  state.settings = std::make_shared<SettingsStore>(state.settings->snapshot(), dir.path(), held);

  test::LoopbackProxy proxy;
  auto first = std::async(std::launch::async, [&] { return switch_to(ProxyMode::custom(proxy.url())); });
  // Returns once the first switch is inside its write, which settles which of the two came first.
  entered.get_future().wait();
  auto second = std::async(std::launch::async, [&] { return switch_to(ProxyMode::none()); });
  // The second switch either waits for the first or (without the serialisation) runs through
  // to its own write, which queues behind the held one.
  ASSERT_TRUE(test::eventually([&] {
    return state.proxy_change->waiting() == 1 || state.settings->persists_waiting() == 1;
  }));
  // The wait above accepts either outcome so that the test cannot hang on the wrong one; this line
  // demands the right one, a second switch waiting for its turn.
  EXPECT_EQ(state.proxy_change->waiting(), 1u);
  EXPECT_EQ(client_mode(), ProxyMode::custom(proxy.url()));  // not rebuilt under the first
  go.set_value();
  ASSERT_TRUE(first.get().has_value());
  ASSERT_TRUE(second.get().has_value());
  // The second switch ran after the first had finished, so its mode is the final one in all three
  // places.
  EXPECT_EQ(client_mode(), ProxyMode::none());
  EXPECT_EQ(memory_mode(), ProxyMode::none());
  EXPECT_EQ(file_mode(), ProxyMode::none());
}

TEST_F(NetState, many_concurrent_switches_end_in_agreement) {
  test::LoopbackProxy proxy;
  std::vector<std::future<Status>> calls;
  for (int i = 0; i < 24; ++i) {
    // Every third switch, 8 of the 24, sets none; the other 16 carry differing URLs such as "/1"
    // and "/2". If client and memory came from different switches, their modes would therefore
    // usually differ.
    auto mode = i % 3 == 0 ? ProxyMode::none() : ProxyMode::custom(proxy.url() + "/" + std::to_string(i));
    calls.push_back(std::async(std::launch::async, [this, mode] { return switch_to(mode); }));
  }
  for (auto& c : calls) ASSERT_TRUE(c.get().has_value());
  // Which switch comes last is left open, so the checks ask for agreement and not for a particular
  // mode.
  EXPECT_EQ(client_mode(), memory_mode());
  EXPECT_EQ(file_mode(), memory_mode());
  // One event for each switch, including those that set a mode already in force.
  EXPECT_EQ(events->events().size(), 24u);
}

}  // namespace
}  // namespace qhv::net
