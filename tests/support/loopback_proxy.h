// A loopback HTTP proxy for tests: CONNECT tunnels (for https) and absolute-form requests
// (for http), with a log of what it was asked to do.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qhv::test {

class LoopbackProxy {
 public:
  struct Entry {
    std::string method;               // CONNECT, GET, ...
    std::string target;               // 127.0.0.1:443 or http://127.0.0.1:80/path
    std::string proxy_authorization;  // the header's value, empty when absent
  };

  LoopbackProxy();
  ~LoopbackProxy();
  LoopbackProxy(const LoopbackProxy&) = delete;
  LoopbackProxy& operator=(const LoopbackProxy&) = delete;

  std::uint16_t port() const { return port_; }
  std::string url() const;  // http://127.0.0.1:<port>
  // With user information: http://user:password@127.0.0.1:<port>
  std::string url_with_credentials(const std::string& user, const std::string& password) const;
  std::vector<Entry> log() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::uint16_t port_ = 0;
};

}  // namespace qhv::test
