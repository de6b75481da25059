// Name lookups that never end: run through in_silent_dns_namespace.sh, every lookup that
// reaches DNS goes to a server on loopback that takes the query and never answers. Such a
// lookup may fail its own request at its own limit and must hold up nothing else.
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/ip/udp.hpp>
#include <asio/use_future.hpp>
#include <fmt/format.h>

#include "http/http_state.h"
#include "net/probes.h"
#include "platform/Environment.h"
#include "state/app_state.h"
#include "support/eventually.h"
#include "support/fake_platform.h"
#include "support/fake_registry.h"
#include "support/loopback_server.h"
#include "support/temp_dir.h"
#include "http_test_util.h"

namespace qhv {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Far below the 30 s that a lookup hangs in the namespace, and far above what the requests
// take when nothing holds them up, so a loaded machine does not fail them.
constexpr auto kPrompt = 2500ms;

std::chrono::milliseconds since(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
}

class SilentDns : public ::testing::Test {
 protected:
  void SetUp() override {
    if (platform::make_system_environment()->get("QHV_SILENT_DNS") != "1") {
      GTEST_SKIP() << "needs the namespaces that in_silent_dns_namespace.sh makes";
    }
    // The name server of the namespace's resolv.conf: queries wait in this socket for good.
    name_server_.open(asio::ip::udp::v4());
    name_server_.bind(asio::ip::udp::endpoint(asio::ip::make_address("127.0.0.1"), 53));
  }

  asio::io_context io_;
  asio::ip::udp::socket name_server_{io_};
  async::Runtime rt;
};

TEST_F(SilentDns, a_request_whose_lookup_hangs_holds_up_no_other_request) {
  test::LoopbackServer server;
  test::Route slow;
  slow.body = "late";
  slow.head_delay = 400ms;  // long enough for the other request to give up meanwhile
  server.route("/slow", slow);
  auto client = test::make_client();

  struct Case {
    const char* host;
    bool cancelled;  // else it reaches its own time limit
  };
  std::size_t answered = 0;
  for (const auto& c : {Case{"stuck-limit.example", false}, Case{"stuck-cancel.example", true}}) {
    SCOPED_TRACE(c.host);
    async::CancellationToken token;
    http::Request stuck;
    stuck.url = fmt::format("https://{}/file", c.host);
    if (c.cancelled) {
      stuck.cancel = token;
    } else {
      stuck.total_timeout = 100ms;
    }
    auto gave_up = std::async(std::launch::async, [&] { return test::fetch(rt, client, std::move(stuck)); });
    http::Request loopback;
    loopback.url = server.url("/slow");
    auto other = std::async(std::launch::async, [&] { return test::fetch(rt, client, std::move(loopback)); });
    if (c.cancelled) {
      // Both are running: the stuck one was handed over first and is looking its name up.
      ASSERT_TRUE(test::eventually([&] { return server.request_count("/slow") > answered; }));
      token.cancel();
    }
    auto failed = gave_up.get();
    auto got = other.get();
    ++answered;
    ASSERT_FALSE(failed.status.has_value());
    EXPECT_EQ(failed.status.error().kind, c.cancelled ? http::ErrorKind::Cancelled : http::ErrorKind::Timeout);
    EXPECT_LT(failed.took, kPrompt);
    EXPECT_EQ(got.body.value_or("(failed)"), "late");
    EXPECT_LT(got.took, kPrompt);
  }
}

TEST_F(SilentDns, a_proxy_test_to_a_name_that_never_resolves_answers_within_its_limit) {
  test::TempDir dir;
  test::LoopbackServer server;
  struct Case {
    const char* what;
    ProxyMode mode;
    std::string domain;
  };
  const std::vector<Case> cases = {
      {"direct", ProxyMode::none(), "stuck-mirror.example"},
      {"through a proxy named by such a name", ProxyMode::custom("http://stuck-proxy.example:3128"),
       "127.0.0.1:" + std::to_string(server.port())},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HttpClientContext context;
    context.registry = std::make_shared<test::FakeRegistry>();
    context.environment = std::make_shared<test::FakeEnvironment>();
    context.ca_file = test::shared_test_ca().ca_file;
    auto http = new_http_client_state("QHV-Launcher-CN/0.36.8", c.mode, context);
    ASSERT_TRUE(http.has_value());
    auto state = new_app_state(default_launcher_settings(), std::move(*http), dir.path());
    const auto start = Clock::now();
    auto got = rt.block_on(net::test_proxy(state, c.domain, net::ProxyTestOptions{"fallback.example", 1000ms}));
    EXPECT_LT(since(start), 1000ms + kPrompt);
    EXPECT_FALSE(got.ok);
    EXPECT_EQ(got.status, std::nullopt);
    EXPECT_TRUE(got.error.has_value());
    EXPECT_LT(got.latency_ms, 1000u + kPrompt.count());
  }
}

asio::awaitable<std::pair<net::PingResult, std::chrono::milliseconds>> timed_ping(std::string host,
                                                                                 std::uint16_t port,
                                                                                 std::uint64_t limit_ms) {
  const auto start = Clock::now();
  // Named: g++ 12 destroys a class temporary written inside a co_await operand twice.
  net::PingOptions options;
  auto ping = net::ping_host(options, std::move(host), port, limit_ms);
  auto result = co_await std::move(ping);
  co_return std::pair(std::move(result), since(start));
}

TEST_F(SilentDns, pings_whose_lookups_hang_answer_at_their_limit_and_hold_up_no_other_ping) {
  asio::ip::tcp::acceptor listener(io_, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  const auto port = listener.local_endpoint().port();
  // More than the page sends at once.
  std::vector<std::future<std::pair<net::PingResult, std::chrono::milliseconds>>> stuck;
  for (int i = 0; i < 12; ++i) {
    stuck.push_back(asio::co_spawn(rt.executor(), timed_ping(fmt::format("stuck-{}.example", i), 80, 800),
                                   asio::use_future));
  }
  auto local = asio::co_spawn(rt.executor(), timed_ping("localhost", port, 2000), asio::use_future).get();
  EXPECT_TRUE(local.first.ok) << local.first.error.value_or("");
  EXPECT_LT(local.second, kPrompt);
  for (auto& f : stuck) {
    auto [result, took] = f.get();
    EXPECT_EQ(result, (net::PingResult{false, std::nullopt, "timeout"}));
    EXPECT_GE(took, 800ms);
    EXPECT_LT(took, 800ms + kPrompt);
  }
}

}  // namespace
}  // namespace qhv
