// Connection probes for the page: the TCP connect time to a game server (ping_host) and a
// HEAD request to the mirror through the shared client (test_proxy). A failed probe is a
// result, never an error.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "net/ping_lookups.h"
#include "platform/Network.h"
#include "state/app_state.h"
#include "async/clock.h"
#include "async/runtime.h"

namespace qhv::net {

struct PingResult {
  bool ok = false;
  std::optional<std::uint64_t> latency_ms;  // exactly when ok
  std::optional<std::string> error;         // exactly when not ok

  bool operator==(const PingResult&) const = default;
};

// {"ok","latency_ms","error"}, in this order.
void to_json(nlohmann::ordered_json& out, const PingResult& result);

inline constexpr std::chrono::milliseconds kDefaultPingTimeout{2000};

// The process's lookup pool, started on first use and kept until the process ends. Its
// bound leaves room for several batches of the page's pings (8 at a time) whose lookups hang.
inline constexpr std::size_t kLookupThreads = 64;
std::shared_ptr<LookupPool> shared_lookup_pool();

struct PingOptions {
  std::shared_ptr<const platform::Resolver> resolver;  // null: the system's
  // Where name lookups run (null: the shared pool). A lookup that outlives its ping
  // finishes there in the background.
  std::shared_ptr<LookupPool> lookups;
  std::shared_ptr<const async::AsyncClock> clock = async::steady_async_clock();
};

// Connects to `host` (Unicode white space trimmed) at `port` within `timeout_ms` (absent:
// 2000 ms; a deadline past the clock's range means no practical limit) and closes the
// connection at once. The time limit covers the name lookup (with any wait for a lookup
// thread) and every connection attempt.
asio::awaitable<PingResult> ping_host(PingOptions options, std::string host, std::uint16_t port,
                                      std::optional<std::uint64_t> timeout_ms);

struct ProxyTestResult {
  bool ok = false;
  std::optional<std::uint16_t> status;  // when a response arrived
  std::uint64_t latency_ms = 0;
  std::optional<std::string> error;  // the client's text when no response arrived

  bool operator==(const ProxyTestResult&) const = default;
};

// {"ok","status","latency_ms","error"}, in this order.
void to_json(nlohmann::ordered_json& out, const ProxyTestResult& result);

struct ProxyTestOptions {
  std::string fallback_host;  // tested when neither the override nor the settings name one
  std::chrono::milliseconds limit{5000};  // for the whole request
  std::shared_ptr<const async::AsyncClock> clock = async::steady_async_clock();
};

// The domain a proxy test reaches: the trimmed override, else the trimmed mirror_domain,
// else the fallback; every trailing "/" removed.
std::string proxy_test_domain(const std::optional<std::string>& override_domain,
                              const std::string& mirror_domain, const std::string& fallback_host);

// A HEAD request for the LIVE checksums file through the shared client as it is now.
asio::awaitable<ProxyTestResult> test_proxy(AppState state, std::optional<std::string> override_domain,
                                            ProxyTestOptions options);

}  // namespace qhv::net
