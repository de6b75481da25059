// The native test server (qhv-test-server) as a child of a test program that cannot run the
// loopback server in process: the Windows build under Wine starts the Linux program, which
// serves LoopbackServer and makes the test CA there. The helper connects back to a loopback
// port this side listens on (Wine gives no exit status or waitable handle for a Linux child,
// so everything goes over that connection), answers one JSON line per request
// (support/loopback_wire.h), and ends when the connection closes, so a test that dies leaves
// no server behind. Every wait has a time limit.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/streambuf.hpp>
#include <nlohmann/json.hpp>

#include "support/eventually.h"

namespace qhv::test {

// The test server program this build made, in this program's form.
std::filesystem::path server_helper_program();

class ServerHelper {
 public:
  struct Options {
    // Starts the helper, telling it the port to connect to. The default spawns
    // server_helper_program() with `--control PORT`; tests of this class put in a peer of
    // their own.
    std::function<std::expected<void, std::string>(std::uint16_t control_port)> launch{};
    // How long the helper may take to connect, and to answer each request.
    std::chrono::milliseconds limit = kPatience;
  };

  static std::expected<std::unique_ptr<ServerHelper>, std::string> start(Options options);
  // start() with the defaults, ending the test program with the reason when it fails.
  static std::unique_ptr<ServerHelper> must_start();
  // Closing the connection ends the helper.
  ~ServerHelper();
  ServerHelper(const ServerHelper&) = delete;
  ServerHelper& operator=(const ServerHelper&) = delete;

  // Sends `request` and waits for its answer: the answer when its "ok" is true, else why not
  // (the helper's error, no answer in time, a closed connection, a line that is not JSON).
  // Once the connection broke, it is closed and every later call fails.
  std::expected<nlohmann::json, std::string> call(const nlohmann::json& request);
  // call(), ending the test program with the reason when it fails (for the test support's
  // own types, whose members answer plain values).
  nlohmann::json must(const nlohmann::json& request);
  // Ends the test program, saying why on its error output.
  [[noreturn]] static void give_up(const std::string& why);

 private:
  explicit ServerHelper(std::chrono::milliseconds limit);
  template <class Start>
  std::error_code run_timed(Start start);
  std::expected<nlohmann::json, std::string> exchange(const nlohmann::json& request);

  std::chrono::milliseconds limit_;
  // One request at a time: the answers come back in order on the one connection.
  std::mutex mutex_;
  asio::io_context io_;
  asio::ip::tcp::acceptor acceptor_{io_};
  asio::ip::tcp::socket socket_{io_};
  asio::streambuf input_;
  std::string broken_;  // why the connection is unusable, empty while it works
};

}  // namespace qhv::test
