// The four rows of the connectivity tools, through the command table.
#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

#include "commands/command_fixture.h"
#include "support/loopback_server.h"
#include "support/recording_events.h"

namespace qhv::net {
namespace {

using namespace std::chrono_literals;
using asio::ip::tcp;

// Calls the four connectivity commands by name with JSON arguments and checks the JSON they
// answer. The fixture puts a fake process list and a recording event sink into the application
// handle before a test makes its first call. The tests keep two kinds of failure apart: a failed
// scan, ping or proxy test is still a successful call with a plain answer, while a refused proxy
// mode makes the call itself fail.
class NetCommands : public test::CommandFixture {
 protected:
  NetCommands() {
    // Starts from a copy, so the rest of what the base fixture set up stays as it was.
    auto handle = std::make_shared<commands::AppHandle>(*app);
    handle->platform.processes = processes;
    handle->events = events;
    app = handle;
  }
  std::string answer(std::string name, std::string_view args) {
    auto got = call(std::move(name), args);
    EXPECT_TRUE(got.answer.ok) << got.answer.json;
    return got.answer.json;
  }

  std::shared_ptr<test::FakeProcesses> processes = std::make_shared<test::FakeProcesses>();
  std::shared_ptr<test::RecordingEventSink> events = std::make_shared<test::RecordingEventSink>();
};

TEST_F(NetCommands, detect_accelerators_answers_the_scan_and_never_rejects) {
  // The byte 0xC3 opens a two-byte sequence that "(" cannot continue, so it alone becomes U+FFFD
  // and the "(" survives.
  processes->running = {{21, "UUBooster.exe", {}}, {22, "\xC3(jiasuqi", {}}};
  EXPECT_EQ(answer("detect_accelerators_cmd", "{}"),
            R"([{"name":"UU加速器","process_name":"uubooster.exe","pid":21},)"
            "{\"name\":\"未知加速器\",\"process_name\":\"\uFFFD(jiasuqi\",\"pid\":22}]");
  processes->failure = "Permission denied (os error 13)";
  EXPECT_EQ(answer("detect_accelerators_cmd", "{}"), "[]");
  EXPECT_TRUE(events->events().empty());  // a command scan never sends the watcher's event
}

TEST_F(NetCommands, ping_host_answers_a_record_for_any_host) {
  const std::string invalid = R"({"ok":false,"latency_ms":null,"error":"invalid host or port"})";
  EXPECT_EQ(answer("ping_host", R"({"host":"  ","port":80})"), invalid);
  EXPECT_EQ(answer("ping_host", R"({"host":"127.0.0.1","port":0,"timeoutMs":null})"), invalid);

  // A null limit is the default 2000 ms, against a listener that never completes the handshake.
  asio::io_context io;
  tcp::acceptor full(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  // The smallest queue, which the filler connection then occupies, so the ping's own attempt gets
  // no answer and only the limit can end it.
  full.listen(0);
  tcp::socket filler(io);
  filler.connect(full.local_endpoint());
  const auto args = R"({"host":"127.0.0.1","port":)" + std::to_string(full.local_endpoint().port()) +
                    R"(,"timeoutMs":null})";
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(answer("ping_host", args), R"({"ok":false,"latency_ms":null,"error":"timeout"})");
  const auto took = std::chrono::steady_clock::now() - start;
  // This runs on the real clock: the lower bound shows that null meant 2000 ms, and the upper one
  // leaves room for a slow machine.
  EXPECT_GE(took, 2000ms);
  EXPECT_LT(took, 4000ms);
}

TEST_F(NetCommands, test_proxy_answers_the_clients_failure_as_a_record) {
  test::LoopbackServer untrusted;  // this client does not know the test CA
  auto json = answer("test_proxy",
                     R"({"overrideDomain":"127.0.0.1:)" + std::to_string(untrusted.port()) + R"("})");
  auto record = nlohmann::ordered_json::parse(json);
  std::vector<std::string> keys;
  for (const auto& [key, value] : record.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"ok", "status", "latency_ms", "error"}));
  EXPECT_EQ(record["ok"], false);
  EXPECT_TRUE(record["status"].is_null());
  // Elapsed time is reported even for a failure, unlike ping_host, which answers null there.
  EXPECT_TRUE(record["latency_ms"].is_number_unsigned());
  EXPECT_TRUE(record["error"].is_string());
}

TEST_F(NetCommands, set_proxy_mode_answers_null_and_sends_its_event) {
  EXPECT_EQ(answer("set_proxy_mode", R"({"mode":{"kind":"none"}})"), "null");
  ASSERT_EQ(events->events().size(), 1u);
  EXPECT_EQ(events->events()[0].name, "proxy://changed");
  auto refused = call("set_proxy_mode", R"({"mode":{"kind":"custom","url":""}})");
  EXPECT_FALSE(refused.answer.ok);
  EXPECT_EQ(nlohmann::json::parse(refused.answer.json)["kind"], "http");
  // Still the one event of the accepted switch; the refused one sent none.
  EXPECT_EQ(events->events().size(), 1u);
}

}  // namespace
}  // namespace qhv::net
