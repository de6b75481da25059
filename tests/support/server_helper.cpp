/*
 * Starts a test server process and exchanges JSON lines with it over a loopback TCP connection.
 * start() listens, launches the program with the port number and accepts its connection; after
 * that call() sends one request through exchange() and waits for its answer. Each wait runs on the
 * calling thread in run_timed(), bounded by the time limit. The first failure of the connection is
 * kept in broken_, and later calls return it without trying again. must_start() and must() end the
 * test process instead of returning an error.
 */
#include "support/server_helper.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <utility>

#include <asio/read_until.hpp>
#include <asio/write.hpp>
#include <fmt/format.h>

#include "platform/Spawner.h"
#include "support/helper_paths.h"
#include "support/loopback_wire.h"

namespace qhv::test {

namespace {

using asio::ip::tcp;

// Reports only a failure to launch. A program that starts and then ends early shows up in start()
// as a connection that never came.
std::expected<void, std::string> spawn_helper(std::uint16_t control_port) {
  const std::filesystem::path program = server_helper_program();
  platform::SpawnRequest request;
  request.program = program;
  request.args = {"--control", std::to_string(control_port)};
  auto started = platform::make_system_spawner()->spawn_detached(request);
  if (!started) return std::unexpected("cannot start " + program.string() + ": " + started.error().debug());
  return {};
}

// Counts in double to keep fractions: 1500 ms reads "1.5 s".
std::string seconds_text(std::chrono::milliseconds limit) {
  return fmt::format("{} s", std::chrono::duration<double>(limit).count());
}

}  // namespace

std::filesystem::path server_helper_program() { return local_path(QHV_TEST_SERVER_EXE); }

// The buffer's cap is what ends an overlong answer: the read then stops with not_found.
ServerHelper::ServerHelper(std::chrono::milliseconds limit) : limit_(limit), input_(wire::kMaxLine) {}

ServerHelper::~ServerHelper() {
  // The overloads taking an error code do not throw, so this also works on a socket that never
  // connected or is already closed.
  std::error_code ignored;
  socket_.shutdown(tcp::socket::shutdown_both, ignored);
  socket_.close(ignored);
  acceptor_.close(ignored);
}

// Runs one asynchronous operation on this thread for at most the time limit; an operation
// still pending then is cancelled by closing the connection, and its handler runs before
// this returns (it refers to this frame).
template <class Start>
std::error_code ServerHelper::run_timed(Start start) {
  // Empty until the handler has run, which tells a pending operation from one that finished
  // without error.
  std::optional<std::error_code> result;
  // A context that ran out of work stays stopped; without this, run_for() would return at once on
  // the next operation.
  io_.restart();
  start([&result](std::error_code ec, auto&&...) { result = ec; });
  io_.run_for(limit_);
  if (result) return *result;
  std::error_code ignored;
  socket_.close(ignored);
  acceptor_.close(ignored);
  io_.restart();
  io_.run();
  return asio::error::timed_out;
}

std::expected<std::unique_ptr<ServerHelper>, std::string> ServerHelper::start(Options options) {
  std::unique_ptr<ServerHelper> helper(new ServerHelper(options.limit));
  std::error_code ec;
  // Port 0 lets the system pick a free one, which is read back below.
  const tcp::endpoint loopback(asio::ip::make_address_v4("127.0.0.1"), 0);
  helper->acceptor_.open(loopback.protocol(), ec);
  if (!ec) helper->acceptor_.bind(loopback, ec);
  // Listening comes before the launch, so the program can connect as soon as it runs, even before
  // the accept begins.
  if (!ec) helper->acceptor_.listen(1, ec);
  if (ec) return std::unexpected("cannot listen for the test server: " + ec.message());
  const std::uint16_t port = helper->acceptor_.local_endpoint().port();

  auto launched = options.launch ? options.launch(port) : spawn_helper(port);
  if (!launched) return std::unexpected(launched.error());
  ec = helper->run_timed([&](auto handler) { helper->acceptor_.async_accept(helper->socket_, handler); });
  if (ec == asio::error::timed_out) {
    return std::unexpected("the test server did not connect within " + seconds_text(options.limit));
  }
  if (ec) return std::unexpected("the test server did not connect: " + ec.message());
  // Only the one helper may connect.
  helper->acceptor_.close(ec);
  // Sends short lines at once instead of holding them back to be joined; an error here is ignored.
  helper->socket_.set_option(tcp::no_delay(true), ec);
  return helper;
}

std::expected<nlohmann::json, std::string> ServerHelper::call(const nlohmann::json& request) {
  // Held for the whole exchange: threads share one socket and one buffer, and an answer is matched
  // to its request only by order.
  std::lock_guard lock(mutex_);
  if (!broken_.empty()) return std::unexpected(broken_);
  auto answer = exchange(request);
  if (!answer) {
    if (broken_.empty()) return answer;  // the helper refused: the connection still works
    std::error_code ignored;
    socket_.close(ignored);
  }
  return answer;
}

// Fails in two ways. fail() fills broken_, which makes call() close the socket; a plain error, for
// a request that cannot be encoded or that was refused, leaves the connection in use.
std::expected<nlohmann::json, std::string> ServerHelper::exchange(const nlohmann::json& request) {
  const std::string op = request.value("op", std::string("?"));
  auto text = wire::line(request);
  if (!text) return std::unexpected(op + ": " + text.error());
  const auto fail = [this, &op](std::string why) -> std::unexpected<std::string> {
    broken_ = "the test server's connection broke at `" + op + "`: " + why;
    return std::unexpected(broken_);
  };

  std::error_code ec = run_timed([&](auto handler) { asio::async_write(socket_, asio::buffer(*text), handler); });
  if (ec) return fail(ec == asio::error::timed_out ? "the request was not taken within " + seconds_text(limit_) : ec.message());
  std::size_t size = 0;
  ec = run_timed([&](auto handler) {
    // The count runs through the newline; the buffer may already hold bytes beyond it.
    asio::async_read_until(socket_, input_, '\n', [&size, handler](std::error_code e, std::size_t n) {
      size = n;
      handler(e);
    });
  });
  if (ec == asio::error::timed_out) return fail("no answer within " + seconds_text(limit_));
  if (ec == asio::error::eof) return fail("it ended");
  if (ec == asio::error::not_found) return fail("an answer longer than the limit");
  if (ec) return fail(ec.message());

  const auto* data = static_cast<const char*>(input_.data().data());
  // Leaves out the newline: {"ok":true} arrives as 12 bytes and 11 are parsed.
  std::string_view line(data, size - 1);
  // With exceptions off, bad JSON gives a discarded value, which is checked below.
  nlohmann::json answer = nlohmann::json::parse(line, nullptr, false);
  // Only after parsing, because the view points into this buffer.
  input_.consume(size);
  if (answer.is_discarded() || !answer.is_object() || !answer.contains("ok") || !answer["ok"].is_boolean()) {
    return fail("an answer that is not one of its messages");
  }
  if (!answer["ok"].get<bool>()) {
    return std::unexpected(op + ": " + answer.value("error", std::string("refused without a reason")));
  }
  return answer;
}

std::unique_ptr<ServerHelper> ServerHelper::must_start() {
  auto helper = start(Options{});
  if (!helper) give_up(helper.error());
  return std::move(*helper);
}

nlohmann::json ServerHelper::must(const nlohmann::json& request) {
  auto answer = call(request);
  if (!answer) give_up(answer.error());
  return std::move(*answer);
}

// Must not return: its callers go on to use the value whose absence brought them here.
void ServerHelper::give_up(const std::string& why) {
  std::fprintf(stderr, "native test server: %s\n", why.c_str());
  std::abort();
}

}  // namespace qhv::test
