// The native test server and its control client: the real program where the suites need
// it, and scripted peers for what a broken one may do.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include <asio/read_until.hpp>
#include <asio/write.hpp>
#include <curl/curl.h>

#include "support/eventually.h"
#include "support/helper_paths.h"
#include "support/loopback_wire.h"
#include "support/server_helper.h"
#include "support/test_ca.h"

namespace qhv::test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Checks ServerHelper against the real server program and against peers that misbehave. Tests with
// the real program call must_start(), get a port from listen(), and then compare two views:
// fetch() or accepts() look at that port from outside, while must() and call() ask over the
// control connection. The failure tests replace Options::launch instead, with a lambda that starts
// nothing or with ScriptedPeer, a thread in this process that follows a script, and check the
// error text that comes back.
struct Fetched {
  CURLcode code = CURLE_OK;
  long status = 0;
  std::string body;
};

// curl takes any return value other than the number of bytes offered as a write error and aborts
// the transfer, so the full product is returned.
std::size_t collect(char* data, std::size_t size, std::size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

// A transport failure shows in the code, while an HTTP error status such as 404 still gives
// CURLE_OK, because CURLOPT_FAILONERROR is not set. Tests that care about the status have to read
// it separately.
Fetched fetch(const std::string& url) {
  Fetched out;
  CURL* curl = curl_easy_init();
  if (curl == nullptr) return {CURLE_FAILED_INIT, 0, {}};
  const std::string ca = shared_test_ca().ca_file.string();
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_CAINFO, ca.c_str());
  curl_easy_setopt(curl, CURLOPT_USERAGENT, "helper-test");
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &out.body);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 60L);
  out.code = curl_easy_perform(curl);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &out.status);
  curl_easy_cleanup(curl);
  return out;
}

// Whether something accepts connections on 127.0.0.1:port now.
bool accepts(std::uint16_t port) {
  asio::io_context io;
  asio::ip::tcp::socket socket(io);
  std::error_code ec;
  socket.connect({asio::ip::make_address_v4("127.0.0.1"), port}, ec);
  return !ec;
}

// The certificate and key are sent for http as well, since the helper's listen reads both fields
// whatever the scheme. must() ends the whole test program if the helper refuses.
json listen(ServerHelper& helper, const char* scheme) {
  const TestCa& ca = shared_test_ca();
  return helper.must({{"op", "listen"},
                      {"scheme", scheme},
                      {"cert_file", native_path(ca.cert_file)},
                      {"key_file", native_path(ca.key_file)},
                      {"threads", 4}});
}

TEST(ServerHelper, serves_a_route_set_over_the_connection_and_logs_the_request) {
  auto helper = ServerHelper::must_start();
  const auto port = listen(*helper, "https").at("port").get<std::uint16_t>();
  Route route{.statuses = {201}, .body = "hello from the helper", .headers = {{"X-Route", "set"}}};
  // The route has to follow listen: the helper keeps its routes in the listening server and
  // refuses this operation without one.
  helper->must({{"op", "route"}, {"path", "/greeting"}, {"route", wire::route_json(route)}});

  const auto got = fetch("https://127.0.0.1:" + std::to_string(port) + "/greeting");
  ASSERT_EQ(got.code, CURLE_OK) << curl_easy_strerror(got.code);
  EXPECT_EQ(got.status, 201);
  EXPECT_EQ(got.body, "hello from the helper");

  const auto log = helper->must({{"op", "requests"}}).at("requests");
  // Only one fetch has been made, so exactly one record is expected and log[0] is that request.
  ASSERT_EQ(log.size(), 1u);
  const auto record = wire::record_from_json(log[0]);
  ASSERT_TRUE(record.has_value()) << record.error();
  EXPECT_EQ(record->path, "/greeting");
  // This is the user agent fetch() sets, so a match shows that request headers survive the trip
  // through the JSON record.
  EXPECT_EQ(record->header("user-agent"), "helper-test");
  EXPECT_GT(record->remote_port, 0);
  EXPECT_EQ(helper->must({{"op", "request_count"}, {"path", "/greeting"}}).at("value"), 1);
  EXPECT_EQ(helper->must({{"op", "max_in_flight"}}).at("value"), 1);
  // The server counts a request done just after its last byte went out.
  EXPECT_TRUE(eventually([&] { return helper->must({{"op", "in_flight"}}).at("value") == 0; }));
}

TEST(ServerHelper, refuses_what_it_cannot_do_and_stays_usable) {
  auto helper = ServerHelper::must_start();
  // No server is listening yet, which the first row depends on. The last row has a valid scheme
  // but no cert_file, so the helper's at() throws and the exception's message, which names the
  // missing key, becomes the error.
  const struct {
    json request;
    const char* error;
  } refused[] = {
      {{{"op", "route"}, {"path", "/x"}, {"route", wire::route_json(Route{})}}, "`route` before `listen`"},
      {{{"op", "twirl"}}, "unknown operation `twirl`"},
      {{{"op", "listen"}, {"scheme", "gopher"}}, "unknown scheme `gopher`"},
      {{{"op", "listen"}, {"scheme", "http"}}, "cert_file"},
  };
  // The rows share one helper, so each row also shows that the refusal before it left the
  // connection working.
  for (const auto& c : refused) {
    SCOPED_TRACE(c.request.dump());
    auto answer = helper->call(c.request);
    ASSERT_FALSE(answer.has_value());
    EXPECT_NE(answer.error().find(c.error), std::string::npos) << answer.error();
  }
  const auto port = listen(*helper, "http").at("port").get<std::uint16_t>();
  auto bad_route = wire::route_json(Route{});
  // The helper decodes the route before it touches the server, so a refused body sets nothing and
  // the fetch of /x below finds no route.
  bad_route["body"] = "not base64!";
  EXPECT_FALSE(helper->call({{"op", "route"}, {"path", "/x"}, {"route", bad_route}}).has_value());
  EXPECT_EQ(fetch("http://127.0.0.1:" + std::to_string(port) + "/x").status, 404);
}

TEST(ServerHelper, stop_has_shut_the_port_when_it_answers) {
  auto helper = ServerHelper::must_start();
  const auto port = listen(*helper, "http").at("port").get<std::uint16_t>();
  ASSERT_TRUE(accepts(port));
  helper->must({{"op", "stop"}});
  // Checked once, without polling: the helper destroys its server before it answers stop, so the
  // port must already be shut here.
  EXPECT_FALSE(accepts(port));
}

// What keeps a killed test from leaving a server behind.
TEST(ServerHelper, the_helper_ends_when_its_connection_closes) {
  auto helper = ServerHelper::must_start();
  const auto port = listen(*helper, "http").at("port").get<std::uint16_t>();
  ASSERT_TRUE(accepts(port));
  helper.reset();
  // No reply tells when the process is gone, so the port is polled until it refuses connections.
  EXPECT_TRUE(eventually([port] { return !accepts(port); }));
}

// The launch reports success but starts nothing, so only the time limit can end the wait. The
// lower bound on the elapsed time shows that start() did not give up early.
TEST(ServerHelper, a_helper_that_never_connects_fails_the_start_within_its_limit) {
  const auto started = std::chrono::steady_clock::now();
  auto helper = ServerHelper::start({.launch = [](std::uint16_t) -> std::expected<void, std::string> { return {}; },
                                     .limit = 300ms});
  ASSERT_FALSE(helper.has_value());
  EXPECT_NE(helper.error().find("did not connect within"), std::string::npos) << helper.error();
  EXPECT_GE(std::chrono::steady_clock::now() - started, 300ms);
}

// The launch error must come back unchanged, hence the comparison of the whole text.
TEST(ServerHelper, a_launch_that_fails_is_the_reason_of_the_start) {
  auto helper = ServerHelper::start(
      {.launch = [](std::uint16_t) -> std::expected<void, std::string> { return std::unexpected("no such program"); }});
  ASSERT_FALSE(helper.has_value());
  EXPECT_EQ(helper.error(), "no such program");
}

// A peer in this process that connects like the helper and then does what its script says,
// one step per request it reads: answer with a line, close, or stay silent.
struct Silent {};
// Silent and Close hold no data: which type the variant holds is the whole instruction.
struct Close {};
using Step = std::variant<std::string, Silent, Close>;

// The thread uses this object, so the destructor joins it. That join returns only once the script
// has ended, so the client must be closed first or the peer may wait in a read forever.
class ScriptedPeer {
 public:
  explicit ScriptedPeer(std::vector<Step> script) : script_(std::move(script)) {}
  ~ScriptedPeer() {
    if (thread_.joinable()) thread_.join();
  }

  // The launch only starts the thread and returns, because start() still has to accept the
  // connection. Use one peer for one start: assigning to a thread that is still joinable
  // terminates the program.
  ServerHelper::Options options(std::chrono::milliseconds limit) {
    return {.launch = [this](std::uint16_t port) -> std::expected<void, std::string> {
              thread_ = std::thread([this, port] { run(port); });
              return {};
            },
            .limit = limit};
  }

 private:
  // Each step uses up one request. With a script of two answers, the third request is taken by the
  // read after the loop, and returning then closes the socket, which the client sees as the
  // connection ending.
  void run(std::uint16_t port) {
    asio::io_context io;
    asio::ip::tcp::socket socket(io);
    std::error_code ec;
    socket.connect({asio::ip::make_address_v4("127.0.0.1"), port}, ec);
    asio::streambuf input;
    for (const Step& step : script_) {
      if (ec) return;
      const std::size_t n = asio::read_until(socket, input, '\n', ec);
      if (ec) return;
      input.consume(n);
      if (std::holds_alternative<Close>(step)) return;
      // Silent: the next read ends when the client gives up and closes.
      if (const auto* line = std::get_if<std::string>(&step)) asio::write(socket, asio::buffer(*line), ec);
    }
    // After the script, wait for the client to close.
    asio::read_until(socket, input, '\n', ec);
  }

  std::vector<Step> script_;
  std::thread thread_;
};

TEST(ServerHelper, every_way_a_peer_fails_a_call_is_told_and_a_broken_connection_stays_broken) {
  const struct {
    const char* name;
    std::vector<Step> script;
    // Only the silent peer gets a short limit, because its row has to wait the limit out; the
    // others keep kPatience so that a slow machine does not fail them.
    std::chrono::milliseconds limit;
    // What each of three calls answers: a value, or a text its error holds.
    std::vector<std::variant<int, const char*>> answers;
  } cases[] = {
      {"answers", {R"({"ok":true,"value":1})" "\n", R"({"ok":true,"value":2})" "\n", R"({"ok":true,"value":3})" "\n"},
       kPatience, {1, 2, 3}},
      {"refuses, then answers", {R"({"ok":false,"error":"not now"})" "\n", R"({"ok":true,"value":2})" "\n"},
       kPatience, {"probe: not now", 2, "it ended"}},
      {"says nothing", {Silent{}}, 300ms, {"no answer within", "no answer within", "no answer within"}},
      {"ends", {Close{}}, kPatience, {"it ended", "it ended", "it ended"}},
      {"talks nonsense", {"hello\n"}, kPatience, {"not one of its messages", "not one of its messages",
                                                  "not one of its messages"}},
      {"answers without ok", {R"({"value":1})" "\n"}, kPatience, {"not one of its messages", "not one of its messages",
                                                                  "not one of its messages"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedPeer peer(c.script);
    // Declared after the peer and so destroyed before it, even when an ASSERT leaves the test
    // early; the peer's join relies on that.
    auto helper = ServerHelper::start(peer.options(c.limit));
    ASSERT_TRUE(helper.has_value()) << helper.error();
    // Three calls are made even where the first one breaks the connection, to show that the later
    // ones fail with the same reason.
    for (const auto& want : c.answers) {
      auto got = (*helper)->call({{"op", "probe"}});
      if (const int* value = std::get_if<int>(&want)) {
        ASSERT_TRUE(got.has_value()) << got.error();
        EXPECT_EQ(got->at("value"), *value);
      } else {
        ASSERT_FALSE(got.has_value());
        EXPECT_NE(got.error().find(std::get<const char*>(want)), std::string::npos) << got.error();
      }
    }
    helper->reset();  // closes the connection, which ends the peer's script
  }
}

}  // namespace
}  // namespace qhv::test
