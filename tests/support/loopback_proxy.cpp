#include "support/loopback_proxy.h"

#include <algorithm>
#include <atomic>
#include <istream>
#include <list>

#include <asio/connect.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read_until.hpp>
#include <asio/streambuf.hpp>
#include <asio/write.hpp>

#include "support/socket_wake.h"

namespace qhv::test {

namespace {

using asio::ip::tcp;
using Socket = std::shared_ptr<tcp::socket>;

// Wakes a thread blocked reading the socket.
void shut(const Socket& s) { end_connection(*s); }

// Copies from `from` to `to` until either side ends.
void pump(const Socket& from, const Socket& to) {
  std::array<char, 64 * 1024> buffer{};
  std::error_code ec;
  for (;;) {
    std::size_t n = from->read_some(asio::buffer(buffer), ec);
    if (ec || n == 0) break;
    asio::write(*to, asio::buffer(buffer.data(), n), ec);
    if (ec) break;
  }
  shut(to);
  shut(from);
}

bool split_host_port(const std::string& authority, std::string& host, std::string& port) {
  auto colon = authority.rfind(':');
  if (colon == std::string::npos) return false;
  host = authority.substr(0, colon);
  port = authority.substr(colon + 1);
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  return true;
}

}  // namespace

struct LoopbackProxy::Impl {
  asio::io_context io;
  tcp::acceptor acceptor{io};
  std::thread accept_thread;
  std::atomic<bool> stopping{false};

  mutable std::mutex mutex;
  std::vector<Entry> log;
  std::list<Socket> sockets;
  std::list<std::thread> threads;

  void track(const Socket& s) {
    std::lock_guard lock(mutex);
    sockets.push_back(s);
    if (stopping) shut(s);
  }

  void accept_loop() {
    for (;;) {
      auto client = std::make_shared<tcp::socket>(io);
      std::error_code ec;
      acceptor.accept(*client, ec);
      if (stopping) return;
      if (ec) continue;
      track(client);
      std::lock_guard lock(mutex);
      threads.emplace_back([this, client] { serve(client); });
    }
  }

  void serve(const Socket& client) {
    asio::streambuf head;
    std::error_code ec;
    std::size_t head_size = asio::read_until(*client, head, "\r\n\r\n", ec);
    if (ec) return shut(client);
    std::string text(asio::buffers_begin(head.data()), asio::buffers_begin(head.data()) + head_size);
    head.consume(head_size);

    auto line_end = text.find("\r\n");
    std::string request_line = text.substr(0, line_end);
    auto sp1 = request_line.find(' ');
    auto sp2 = request_line.rfind(' ');
    if (sp1 == std::string::npos || sp2 == sp1) return shut(client);
    Entry entry{request_line.substr(0, sp1), request_line.substr(sp1 + 1, sp2 - sp1 - 1), {}};
    std::string version = request_line.substr(sp2 + 1);

    // Headers, minus the proxy's own.
    std::string forwarded;
    std::size_t pos = line_end + 2;
    while (pos < text.size()) {
      auto end = text.find("\r\n", pos);
      std::string line = text.substr(pos, end - pos);
      pos = end + 2;
      if (line.empty()) break;
      std::string lower = line;
      std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
      if (lower.starts_with("proxy-authorization:")) {
        auto value = line.substr(line.find(':') + 1);
        value.erase(0, value.find_first_not_of(' '));
        entry.proxy_authorization = value;
        continue;
      }
      if (lower.starts_with("proxy-")) continue;
      forwarded += line + "\r\n";
    }
    {
      std::lock_guard lock(mutex);
      log.push_back(entry);
    }

    std::string host, port, path = "/";
    if (entry.method == "CONNECT") {
      if (!split_host_port(entry.target, host, port)) return shut(client);
    } else {
      // Absolute form: http://host:port/path
      auto rest = entry.target;
      if (!rest.starts_with("http://")) return shut(client);
      rest = rest.substr(7);
      auto slash = rest.find('/');
      auto authority = rest.substr(0, slash);
      if (slash != std::string::npos) path = rest.substr(slash);
      if (!split_host_port(authority, host, port)) {
        host = authority;
        port = "80";
      }
    }

    auto upstream = std::make_shared<tcp::socket>(io);
    tcp::resolver resolver(io);
    auto endpoints = resolver.resolve(host, port, ec);
    if (!ec) asio::connect(*upstream, endpoints, ec);
    if (ec) {
      asio::write(*client, asio::buffer(std::string("HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n")), ec);
      return shut(client);
    }
    track(upstream);

    if (entry.method == "CONNECT") {
      asio::write(*client, asio::buffer(std::string("HTTP/1.1 200 Connection established\r\n\r\n")), ec);
    } else {
      std::string request = entry.method + " " + path + " " + version + "\r\n" + forwarded + "\r\n";
      asio::write(*upstream, asio::buffer(request), ec);
    }
    if (head.size() > 0) asio::write(*upstream, head.data(), ec);
    if (ec) {
      shut(client);
      return shut(upstream);
    }
    std::thread back([client, upstream] { pump(upstream, client); });
    pump(client, upstream);
    back.join();
  }
};

LoopbackProxy::LoopbackProxy() : impl_(std::make_unique<Impl>()) {
  tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
  impl_->acceptor.open(endpoint.protocol());
  impl_->acceptor.set_option(tcp::acceptor::reuse_address(true));
  impl_->acceptor.bind(endpoint);
  impl_->acceptor.listen();
  port_ = impl_->acceptor.local_endpoint().port();
  impl_->accept_thread = std::thread([impl = impl_.get()] { impl->accept_loop(); });
}

LoopbackProxy::~LoopbackProxy() {
  impl_->stopping = true;
  {
    // Wake the acceptor with a connection of our own.
    std::error_code ec;
    tcp::socket waker(impl_->io);
    waker.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port_), ec);
  }
  impl_->accept_thread.join();
  std::list<std::thread> threads;
  {
    std::lock_guard lock(impl_->mutex);
    for (auto& s : impl_->sockets) shut(s);
    threads.swap(impl_->threads);
  }
  for (auto& t : threads) t.join();
}

std::string LoopbackProxy::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::string LoopbackProxy::url_with_credentials(const std::string& user, const std::string& password) const {
  return "http://" + user + ":" + password + "@127.0.0.1:" + std::to_string(port_);
}

std::vector<LoopbackProxy::Entry> LoopbackProxy::log() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->log;
}

}  // namespace qhv::test
