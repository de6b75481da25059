// qhv-test-server --control PORT: the loopback test server and the test CA for a test program
// that cannot run them in process (the Windows build under Wine; support/server_helper.h is
// its side). Connects to 127.0.0.1:PORT, answers one JSON request per line there
// (support/loopback_wire.h) and ends when that connection closes.
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read_until.hpp>
#include <asio/streambuf.hpp>
#include <asio/write.hpp>
#include <nlohmann/json.hpp>

#include "support/loopback_server.h"
#include "support/loopback_wire.h"
#include "support/test_ca.h"

namespace {

using nlohmann::json;
using qhv::test::LoopbackServer;
namespace wire = qhv::test::wire;

// Runs one test server for a program at the other end of a loopback connection. main() checks the
// port, then serve() connects to it and loops: read a line, parse it, let Session::answer() turn
// it into a reply, write that reply as one line. Session owns at most one LoopbackServer between
// requests, so listen has to come before the operations in kServed. One thread handles the
// requests in turn, and the process ends when a read or write on the connection fails.
class Session {
 public:
  // make_ca, listen and stop are handled ahead of the table because they need no listening server.
  // A missing op becomes an empty string and is answered as an unknown operation; one that is not
  // a string throws, and serve() turns that into an error reply.
  json answer(const json& request) {
    const std::string op = request.value("op", std::string());
    if (op == "make_ca") {
      qhv::test::TestCa::create(request.at("folder").get<std::string>());
      return wire::ok();
    }
    if (op == "listen") return listen(request);
    if (op == "stop") {
      // The server is destroyed before the reply goes out. With no server this does nothing and
      // still answers ok; either way listen may follow.
      server_.reset();
      return wire::ok();
    }
    const auto served = kServed.find(op);
    if (served == kServed.end()) return wire::error("unknown operation `" + op + "`");
    if (server_ == nullptr) return wire::error("`" + op + "` before `listen`");
    return served->second(*server_, request);
  }

 private:
  using Served = json (*)(LoopbackServer&, const json&);
  // The operations on a listening server, one per member of LoopbackServer.
  inline static const std::map<std::string, Served, std::less<>> kServed = {
      {"route",
       [](LoopbackServer& server, const json& request) {
         auto route = wire::route_from_json(request.at("route"));
         if (!route) return wire::error(route.error());
         server.route(request.at("path").get<std::string>(), std::move(*route));
         return wire::ok();
       }},
      {"requests",
       [](LoopbackServer& server, const json&) {
         json list = json::array();
         for (const auto& record : server.requests()) list.push_back(wire::record_json(record));
         return wire::ok({{"requests", std::move(list)}});
       }},
      {"request_count",
       [](LoopbackServer& server, const json& request) {
         return wire::ok({{"value", server.request_count(request.at("path").get<std::string>())}});
       }},
      {"in_flight", [](LoopbackServer& server, const json&) { return wire::ok({{"value", server.in_flight()}}); }},
      {"max_in_flight",
       [](LoopbackServer& server, const json&) { return wire::ok({{"value", server.max_in_flight()}}); }},
      {"open_connections",
       [](LoopbackServer& server, const json&) { return wire::ok({{"value", server.open_connections()}}); }},
      {"release",
       [](LoopbackServer& server, const json&) {
         server.release();
         return wire::ok();
       }},
  };

  // Fields are read with at(), which throws on a missing one. server_ is assigned last, so a
  // failed attempt leaves it null and listen can be tried again.
  json listen(const json& request) {
    if (server_ != nullptr) return wire::error("`listen` twice");
    const std::string scheme = request.at("scheme").get<std::string>();
    if (scheme != "https" && scheme != "http") return wire::error("unknown scheme `" + scheme + "`");
    qhv::test::TestCa ca;
    ca.cert_file = request.at("cert_file").get<std::string>();
    ca.key_file = request.at("key_file").get<std::string>();
    server_ = std::make_unique<LoopbackServer>(
        scheme == "https" ? LoopbackServer::Scheme::Https : LoopbackServer::Scheme::Http, ca,
        request.at("threads").get<unsigned>());
    return wire::ok({{"port", server_->port()}});
  }

  std::unique_ptr<LoopbackServer> server_;
};

// Held requests may still wait in the server's threads: the program ends without waiting for
// them (or for anything else).
[[noreturn]] void finish(int status) {
  // _Exit need not flush stdio buffers and runs no destructors, so the flush has to come first.
  std::fflush(nullptr);
  std::_Exit(status);
}

[[noreturn]] void serve(std::uint16_t port) {
  asio::io_context io;
  asio::ip::tcp::socket control(io);
  std::error_code ec;
  control.connect({asio::ip::make_address_v4("127.0.0.1"), port}, ec);
  if (ec) {
    std::fprintf(stderr, "qhv-test-server: cannot connect to 127.0.0.1:%u: %s\n", unsigned{port}, ec.message().c_str());
    finish(1);
  }
  control.set_option(asio::ip::tcp::no_delay(true), ec);
  asio::streambuf input(wire::kMaxLine);
  Session session;
  for (;;) {
    const std::size_t size = asio::read_until(control, input, '\n', ec);
    if (ec) finish(0);  // the test program closed the connection (or went away): done
    // The size counts the newline: for {"op":"stop"} it is 14 and the text is 13 long. The view
    // points into the buffer, so consume() must wait until the parse is over.
    const std::string_view text(static_cast<const char*>(input.data().data()), size - 1);
    json reply;
    const json request = json::parse(text, nullptr, false);
    input.consume(size);
    if (request.is_discarded() || !request.is_object()) {
      reply = wire::error("a request that is not a JSON object");
    } else {
      try {
        reply = session.answer(request);
      } catch (const std::exception& e) {
        reply = wire::error(e.what());
      }
    }
    auto line = wire::line(reply);
    // A reply that cannot be made into a line is replaced by an error with the reason, so the
    // client is not left waiting for its answer.
    if (!line) line = wire::line(wire::error(line.error()));
    asio::write(control, asio::buffer(*line), ec);
    if (ec) finish(0);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::uint16_t port = 0;
  const std::string_view text = argc == 3 ? argv[2] : "";
  // The whole argument must be a port: 80x leaves parsed.ptr at the x, 70000 does not fit 16 bits,
  // an empty text is invalid, and 0 is refused separately.
  const auto parsed = std::from_chars(text.data(), text.data() + text.size(), port);
  if (argc != 3 || std::string_view(argv[1]) != "--control" || parsed.ec != std::errc() ||
      parsed.ptr != text.data() + text.size() || port == 0) {
    std::fprintf(stderr, "usage: %s --control PORT\n", argv[0]);
    return 2;
  }
  serve(port);
}
