// ping_host against loopback listeners, with injected resolvers and a manual clock where
// the time limit itself is what is tested.
#include <gtest/gtest.h>

#include <future>
#include <limits>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/thread_pool.hpp>

#include "net/probes.h"
#include "platform/Network.h"
#include "support/eventually.h"
#include "support/fake_platform.h"
#include "support/manual_clock.h"

namespace qhv::net {
namespace {

using namespace std::chrono_literals;
using asio::ip::tcp;

// A port that accepts connections (the system completes them; nobody needs to accept).
class Listener {
 public:
  // Binding to port 0 lets the system pick a free port, which port() reads back, so no test
  // depends on a fixed number.
  explicit Listener(int backlog = 64) {
    tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
    acceptor_.open(endpoint.protocol());
    acceptor_.bind(endpoint);
    acceptor_.listen(backlog);
  }
  std::uint16_t port() const { return acceptor_.local_endpoint().port(); }

 protected:
  asio::io_context io_;
  // Constructed on io_, so io_ must stay declared before it.
  tcp::acceptor acceptor_{io_};
};

// A listener whose queue is full: further connection attempts get no answer.
class FullListener : public Listener {
 public:
  // Asks for the smallest queue and then takes it up with a connection that is never accepted.
  // filler_ stays open as long as the listener does, which keeps the queue full.
  FullListener() : Listener(0) {
    filler_.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port()));
  }

 private:
  tcp::socket filler_{io_};
};

// A port where nothing listens.
std::uint16_t closed_port() {
  asio::io_context io;
  // The acceptor closes when the function returns, and from then on a connection to the returned
  // port is refused.
  tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  return acceptor.local_endpoint().port();
}

class Ping : public ::testing::Test {
 protected:
  // With no resolver given, ping_host uses its own lookup; the "localhost" case depends on that.
  // Tests that pass a FakeResolver can also ask which names were looked up.
  PingResult ping(std::string host, std::uint16_t port, std::optional<std::uint64_t> timeout_ms = 2000,
                  std::shared_ptr<const platform::Resolver> resolver = nullptr) {
    return rt.block_on(ping_host(options(std::move(resolver)), std::move(host), port, timeout_ms));
  }
  PingOptions options(std::shared_ptr<const platform::Resolver> resolver,
                      std::shared_ptr<const async::AsyncClock> clock = async::steady_async_clock()) {
    PingOptions o;
    o.resolver = std::move(resolver);
    // Pings made with these options share the fixture's pool, so a lookup stuck in one test step
    // still holds its thread in the next.
    o.lookups = lookups;
    o.clock = std::move(clock);
    return o;
  }
  // Runs the ping on its own thread, because block_on would otherwise keep the test from moving
  // the manual clock. A future from std::async waits in its destructor, so a test must let the
  // ping end, by answer or by limit, before the future goes out of scope.
  std::future<PingResult> ping_later(PingOptions o, std::string host, std::uint16_t port,
                                     std::optional<std::uint64_t> timeout_ms) {
    return std::async(std::launch::async, [this, o = std::move(o), host = std::move(host), port, timeout_ms] {
      return rt.block_on(ping_host(o, host, port, timeout_ms));
    });
  }
  // A wait of zero only asks for the state: timeout means that no result is there yet.
  static bool pending(std::future<PingResult>& f) { return f.wait_for(0s) == std::future_status::timeout; }

  async::Runtime rt;
  // Two threads, so one stuck lookup leaves one free. The test of queued lookups replaces this
  // pool with a single-thread one.
  std::shared_ptr<LookupPool> lookups = std::make_shared<LookupPool>(2);
};

PingResult failure(std::string text) { return {false, std::nullopt, std::move(text)}; }

TEST_F(Ping, connects_to_what_the_trimmed_host_names) {
  Listener listener;
  // The third host is wrapped in an ideographic space, a tab, a no-break space and a newline, so
  // trimming has to cover Unicode blanks as well as ASCII ones.
  for (std::string host : {"127.0.0.1", " 127.0.0.1 ", "\u3000\t127.0.0.1\u00A0\n", "localhost"}) {
    auto got = ping(host, listener.port());
    EXPECT_TRUE(got.ok) << host << ": " << got.error.value_or("");
    EXPECT_TRUE(got.latency_ms.has_value()) << host;
    EXPECT_LT(got.latency_ms.value_or(99999), 2000u) << host;
    EXPECT_EQ(got.error, std::nullopt) << host;
  }
  // A limit past the clock's range is no limit, not a deadline in the past.
  EXPECT_TRUE(ping("127.0.0.1", listener.port(), std::numeric_limits<std::uint64_t>::max()).ok);
  // This value still fits a signed 64-bit count of milliseconds, but would overflow when scaled to
  // finer ticks or added to the current time.
  EXPECT_TRUE(ping("127.0.0.1", listener.port(), std::numeric_limits<std::int64_t>::max()).ok);
}

TEST_F(Ping, blank_hosts_and_port_0_are_refused_without_a_lookup) {
  auto resolver = std::make_shared<test::FakeResolver>();
  for (std::string host : {"", "   ", "\u3000", "\t\r\n"}) {
    EXPECT_EQ(ping(host, 80, 2000, resolver), failure("invalid host or port")) << host;
  }
  EXPECT_EQ(ping("game.example", 0, 2000, resolver), failure("invalid host or port"));
  // An address that needs no lookup is refused for port 0 too, so the port check does not depend
  // on how the host is written.
  EXPECT_EQ(ping("127.0.0.1", 0, 2000, resolver), failure("invalid host or port"));
  EXPECT_TRUE(resolver->asked().empty());
}

TEST_F(Ping, failures_carry_the_system_or_resolver_text) {
  Listener listener;
  const auto closed = closed_port();
  std::string long_host(5000, 'a');
  auto resolver = std::make_shared<test::FakeResolver>(std::map<std::string, Result<std::vector<std::string>>>{
      {"empty.example", std::vector<std::string>{}},
      {"two.example", std::vector<std::string>{"::1", "127.0.0.1"}},
      {"refused.example", std::vector<std::string>{"127.0.0.1"}},
      {"broken.example",
       fail(LauncherError::io_message("failed to lookup address information: Temporary failure (os error -3)"))},
  });
  // The system's own words for a refusal, as the platform gives them with their code.
  const std::string refused = platform::network_error_text(asio::error::make_error_code(asio::error::connection_refused));
  struct Case {
    std::string host;
    std::uint16_t port;
    PingResult expected;
  };
  // An empty address list and a failed lookup are different outcomes: the first has a text of its
  // own, the second passes on the resolver's text. A name missing from the fake's map gets "no
  // such host (test)".
  const std::vector<Case> cases = {
      {"127.0.0.1", closed, failure(refused)},
      {"refused.example", closed, failure(refused)},
      {"empty.example", 80, failure("could not resolve to any address")},
      {"broken.example", 80, failure("failed to lookup address information: Temporary failure (os error -3)")},
      {"nowhere.example", 80, failure("no such host (test)")},
      // The command adds its own port: "127.0.0.1:80:80" is looked up as the name "127.0.0.1:80".
      {"127.0.0.1:80", 80, failure("no such host (test)")},
      {"[::1]:80", 80, failure("no such host (test)")},
      {"游戏服务器.example", 80, failure("no such host (test)")},
      {long_host, 80, failure("no such host (test)")},
  };
  // The name is cut to 40 characters so that the 5000-character host does not flood a failure
  // message.
  for (const auto& c : cases) EXPECT_EQ(ping(c.host, c.port, 2000, resolver), c.expected) << c.host.substr(0, 40);
  auto asked = resolver->asked();
  EXPECT_NE(std::find(asked.begin(), asked.end(), "127.0.0.1:80"), asked.end());

  // Addresses are tried in the resolver's order until one connects.
  auto got = ping("two.example", listener.port(), 2000, resolver);
  EXPECT_TRUE(got.ok) << got.error.value_or("");
}

TEST_F(Ping, a_host_with_a_nul_byte_is_not_looked_up_as_its_first_part) {
  using namespace std::string_literals;
  // The system's lookup takes C text: "localhost\0x" would otherwise reach localhost.
  Listener listener;
  // The s suffix keeps the whole literal, NUL included; converted from a plain C string, it would
  // end after "localhost" and the test would check nothing.
  EXPECT_EQ(ping("localhost\0.evil.example"s, listener.port()), failure("host name contains a NUL byte"));
}

TEST_F(Ping, the_default_limit_is_2000_ms_and_0_is_already_over) {
  FullListener full;
  auto clock = std::make_shared<test::ManualClock>();
  auto pinged = ping_later(options(nullptr, clock), "127.0.0.1", full.port(), std::nullopt);
  // The ping must be asleep on the clock before time moves. If the clock advanced 1999 ms before
  // the ping began, its limit would run out at 3999 ms and the steps below would no longer fit.
  ASSERT_TRUE(test::eventually([&] { return clock->sleepers() == 1; }));
  clock->advance(1999ms);
  EXPECT_EQ(clock->sleepers(), 1u);
  EXPECT_TRUE(pending(pinged));
  clock->advance(1ms);
  EXPECT_EQ(pinged.get(), failure("timeout"));

  // No one advances the clock here, so the call can return only if a limit of 0 counts as over at
  // once.
  EXPECT_EQ(rt.block_on(ping_host(options(nullptr, clock), "127.0.0.1", full.port(), 0)), failure("timeout"));
}

TEST_F(Ping, a_lookup_that_outlives_its_ping_is_dropped_and_holds_up_no_later_ping) {
  Listener listener;
  auto clock = std::make_shared<test::ManualClock>();
  // The map holds names that are answered; the set holds names whose lookup blocks until
  // release().
  auto resolver = std::make_shared<test::FakeResolver>(
      std::map<std::string, Result<std::vector<std::string>>>{{"fast.example", std::vector<std::string>{"127.0.0.1"}}},
      std::set<std::string>{"slow.example"});
  auto slow = ping_later(options(resolver, clock), "slow.example", listener.port(), 100);
  // Makes sure that the slow lookup has taken its thread before the time limit is let run out.
  resolver->wait_asked(1);
  ASSERT_TRUE(test::eventually([&] { return clock->sleepers() == 1; }));
  clock->advance(100ms);
  EXPECT_EQ(slow.get(), failure("timeout"));  // answered while its lookup still runs

  // The stuck lookup keeps its thread; the next ping's lookup gets one of its own.
  auto got = rt.block_on(ping_host(options(resolver, clock), "fast.example", listener.port(), 100));
  EXPECT_TRUE(got.ok) << got.error.value_or("");
  EXPECT_EQ(got.latency_ms, 0u);  // the manual clock did not move during the probe
  // Lets the blocked lookup finish, so that its thread is not still stuck when the pool is torn
  // down.
  resolver->release();
}

TEST_F(Ping, the_limit_covers_the_wait_for_a_lookup_thread) {
  Listener listener;
  auto one = std::make_shared<LookupPool>(1);
  auto clock = std::make_shared<test::ManualClock>();
  auto resolver = std::make_shared<test::FakeResolver>(
      std::map<std::string, Result<std::vector<std::string>>>{{"fast.example", std::vector<std::string>{"127.0.0.1"}}},
      std::set<std::string>{"slow.example"});
  auto opts = [&] {
    auto o = options(resolver, clock);
    o.lookups = one;
    return o;
  };
  auto slow = ping_later(opts(), "slow.example", listener.port(), 1000);
  resolver->wait_asked(1);
  // The only thread is stuck: this lookup waits in the queue, and the ping's time runs.
  auto queued = ping_later(opts(), "fast.example", listener.port(), 100);
  // Two sleepers are the limits of both pings, 1000 ms and 100 ms. Both must be running before the
  // clock moves, so that 100 ms ends the queued ping alone.
  ASSERT_TRUE(test::eventually([&] { return clock->sleepers() == 2; }));
  clock->advance(100ms);
  EXPECT_EQ(queued.get(), failure("timeout"));
  EXPECT_EQ(resolver->asked(), std::vector<std::string>{"slow.example"});  // it never started
  EXPECT_TRUE(pending(slow));
  // 100 + 900 ms reaches the slow ping's limit of 1000 ms, which has been running since before the
  // queued ping began.
  clock->advance(900ms);
  EXPECT_EQ(slow.get(), failure("timeout"));
  resolver->release();
}

TEST_F(Ping, results_are_written_with_their_keys_in_order) {
  EXPECT_EQ(nlohmann::ordered_json(PingResult{true, 12, std::nullopt}).dump(),
            R"({"ok":true,"latency_ms":12,"error":null})");
  EXPECT_EQ(nlohmann::ordered_json(failure("timeout")).dump(), R"({"ok":false,"latency_ms":null,"error":"timeout"})");
}

}  // namespace
}  // namespace qhv::net
