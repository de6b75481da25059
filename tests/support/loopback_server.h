// A loopback HTTP(S) server for tests and benchmarks, with routes that misbehave on
// purpose: fixed statuses and status sequences, a delay before the head, a body that
// stalls or breaks off after N bytes, chunked and gzip/brotli bodies, redirects. It keeps
// a log of the requests it received and a gauge of the requests in progress. On Windows the
// same class drives a native copy of the server (qhv-test-server) over a control connection,
// so the suites stand on the same server there.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "support/test_ca.h"

namespace qhv::test {

struct Route {
  // The status of each request in turn; the last one repeats (503, 503, 200: two
  // failures, then success for good).
  std::vector<int> statuses{200};
  std::string body{};
  // Instead of `body`: this many bytes of pattern_byte(offset), produced while sending.
  std::optional<std::size_t> generated_size{};
  enum class Encoding { Identity, Gzip, Brotli };
  Encoding encoding = Encoding::Identity;  // the body is sent compressed, with Content-Encoding
  bool chunked = false;                    // Transfer-Encoding: chunked, no Content-Length
  std::chrono::milliseconds head_delay{0};
  bool never_answer = false;              // accept the request, send nothing until release()
  std::optional<std::size_t> stall_after{};  // send this many body bytes, then nothing until release()
  std::optional<std::size_t> hold_after{};   // as stall_after, but release() sends the rest
  std::optional<std::size_t> close_after{};  // send this many body bytes, then drop the connection
  std::string location{};                  // a Location header (pair it with a 3xx status)
  std::vector<std::pair<std::string, std::string>> headers{};
  std::size_t piece_size = 16 * 1024;  // bytes per write
};

struct RequestRecord {
  std::string method;
  std::string path;
  std::multimap<std::string, std::string> headers;  // names as sent
  int remote_port = 0;

  // The first header of that name, without regard to case; empty when absent.
  std::string header(std::string_view name) const;
};

class LoopbackServer {
 public:
  enum class Scheme { Https, Http };

  explicit LoopbackServer(Scheme scheme = Scheme::Https, const TestCa& ca = shared_test_ca(),
                          unsigned threads = 24);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  void route(std::string path, Route behaviour);
  std::string url(std::string_view path) const;  // https://127.0.0.1:<port><path>
  std::uint16_t port() const { return port_; }

  std::vector<RequestRecord> requests() const;
  std::size_t request_count(std::string_view path) const;
  int in_flight() const;
  int max_in_flight() const;
  // Client connections open right now (kept-alive ones included).
  int open_connections() const;
  // Lets held requests go: a stalled body ends by dropping its connection, a request that
  // was never answered gets a 500.
  void release();

  static char pattern_byte(std::size_t offset);
  static std::string pattern(std::size_t size);

 private:
  // The in-process server on Linux; on Windows, the control connection to the native helper
  // that runs it (support/server_helper.h).
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::uint16_t port_ = 0;
  std::string base_;
};

}  // namespace qhv::test
