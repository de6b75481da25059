// LoopbackServer where it cannot run in process (the Windows build under Wine): each instance
// starts its own native test server (support/server_helper.h), and each member is one request
// on its control connection. The server's behaviour is the Linux class's own.
#include <cstdio>

#include "support/helper_paths.h"
#include "support/loopback_server.h"
#include "support/loopback_wire.h"
#include "support/server_helper.h"

namespace qhv::test {

struct LoopbackServer::Impl {
  std::unique_ptr<ServerHelper> helper;

  int value(const char* op) const { return helper->must({{"op", op}}).at("value").get<int>(); }
};

LoopbackServer::LoopbackServer(Scheme scheme, const TestCa& ca, unsigned threads) : impl_(std::make_unique<Impl>()) {
  impl_->helper = ServerHelper::must_start();
  const bool https = scheme == Scheme::Https;
  const auto answer = impl_->helper->must({{"op", "listen"},
                                           {"scheme", https ? "https" : "http"},
                                           {"cert_file", native_path(ca.cert_file)},
                                           {"key_file", native_path(ca.key_file)},
                                           {"threads", threads}});
  port_ = answer.at("port").get<std::uint16_t>();
  base_ = (https ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(port_);
}

LoopbackServer::~LoopbackServer() {
  // Stopped before the connection closes, so the port is shut when this returns, as it is in
  // process; the helper ends once the connection closes, whatever this answer was.
  auto stopped = impl_->helper->call({{"op", "stop"}});
  if (!stopped) std::fprintf(stderr, "native test server: %s\n", stopped.error().c_str());
}

void LoopbackServer::route(std::string path, Route behaviour) {
  impl_->helper->must({{"op", "route"}, {"path", std::move(path)}, {"route", wire::route_json(behaviour)}});
}

std::string LoopbackServer::url(std::string_view path) const { return base_ + std::string(path); }

std::vector<RequestRecord> LoopbackServer::requests() const {
  const auto answer = impl_->helper->must({{"op", "requests"}});
  std::vector<RequestRecord> out;
  for (const auto& item : answer.at("requests")) {
    auto record = wire::record_from_json(item);
    if (!record) ServerHelper::give_up(record.error());
    out.push_back(std::move(*record));
  }
  return out;
}

std::size_t LoopbackServer::request_count(std::string_view path) const {
  return impl_->helper->must({{"op", "request_count"}, {"path", std::string(path)}}).at("value").get<std::size_t>();
}

int LoopbackServer::in_flight() const { return impl_->value("in_flight"); }

int LoopbackServer::max_in_flight() const { return impl_->value("max_in_flight"); }

int LoopbackServer::open_connections() const { return impl_->value("open_connections"); }

void LoopbackServer::release() { impl_->helper->must({{"op", "release"}}); }

}  // namespace qhv::test
