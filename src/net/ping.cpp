#include <mutex>
#include <optional>
#include <vector>

#include <asio/ip/address.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "core/unicode.h"
#include "core/url.h"
#include "net/messages.h"
#include "net/probes.h"
#include "async/wait_queue.h"

namespace qhv::net {

namespace {

using asio::ip::tcp;
using TimePoint = async::AsyncClock::time_point;

PingResult failed(std::string text) { return {false, std::nullopt, std::move(text)}; }

// An address that needs no lookup: a dotted IPv4 address or a bracketed IPv6 one, in the
// strict form that reads alike on every system (Windows' own reader would take
// "127.0.0.1:80" as 127.0.0.1 and drop the port).
std::optional<asio::ip::address> literal_address(const std::string& host) {
  std::error_code ec;
  if (is_strict_ipv4_text(host)) {
    auto v4 = asio::ip::make_address_v4(host, ec);
    if (!ec) return asio::ip::address(v4);
  }
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    const std::string inside = host.substr(1, host.size() - 2);
    if (!is_strict_ipv6_text(inside)) return std::nullopt;
    auto v6 = asio::ip::make_address_v6(inside, ec);
    if (!ec) return asio::ip::address(v6);
  }
  return std::nullopt;
}

// One lookup on the lookup pool; the pinging task parks here until it ends.
struct Lookup : async::detail::WaitCore {
  std::optional<Result<std::vector<std::string>>> result;  // under mutex
};

// Never throws: a cancelled wait (the deadline came first) answers nothing.
asio::awaitable<std::optional<Result<std::vector<std::string>>>> lookup_done(std::shared_ptr<Lookup> lookup) {
  std::error_code ec;
  co_await async::detail::async_park(lookup, 0, [l = lookup.get()] { return l->result.has_value(); },
                                     asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return std::nullopt;
  std::lock_guard lock(lookup->mutex);
  co_return lookup->result;
}

struct Connected {
  std::error_code error;  // of the last address tried; none when one connected
  TimePoint at{};
};

// Tries the addresses in order until one connects, and closes that connection at once.
asio::awaitable<Connected> connect_any(std::vector<tcp::endpoint> endpoints,
                                       std::shared_ptr<const async::AsyncClock> clock) {
  auto executor = co_await asio::this_coro::executor;
  Connected out;
  for (const auto& endpoint : endpoints) {
    tcp::socket socket(executor);
    std::error_code ec;
    co_await socket.async_connect(endpoint, asio::redirect_error(asio::use_awaitable, ec));
    if (!ec) {
      out.error = {};
      out.at = clock->now();
      socket.close(ec);
      co_return out;
    }
    out.error = ec;
    if (ec == asio::error::operation_aborted) break;  // the deadline came
  }
  co_return out;
}

}  // namespace

void to_json(nlohmann::ordered_json& out, const PingResult& result) {
  out = nlohmann::ordered_json::object();
  out["ok"] = result.ok;
  out["latency_ms"] = result.latency_ms ? nlohmann::ordered_json(*result.latency_ms) : nullptr;
  out["error"] = result.error ? nlohmann::ordered_json(*result.error) : nullptr;
}

std::shared_ptr<LookupPool> shared_lookup_pool() {
  // Never destroyed: its threads are never joined anyway (a stuck lookup must not hold up
  // the process's exit), and pings may run until the very end.
  static auto* pool = new std::shared_ptr<LookupPool>(std::make_shared<LookupPool>(kLookupThreads));
  return *pool;
}

asio::awaitable<PingResult> ping_host(PingOptions options, std::string host, std::uint16_t port,
                                      std::optional<std::uint64_t> timeout_ms) {
  const std::string trimmed(trim_white_space(host));
  if (trimmed.empty() || port == 0) co_return failed(std::string(messages::kInvalidHostOrPort));
  const std::uint64_t limit_ms =
      timeout_ms.value_or(static_cast<std::uint64_t>(kDefaultPingTimeout.count()));
  auto clock = options.clock;

  std::vector<tcp::endpoint> endpoints;
  // The limit runs from here: a lookup that waits for a free thread spends the ping's time.
  const TimePoint start = clock->now();
  const TimePoint deadline = async::saturating_deadline(start, limit_ms);
  if (auto literal = literal_address(trimmed)) {
    endpoints.emplace_back(*literal, port);
  } else {
    std::shared_ptr<const platform::Resolver> resolver = options.resolver;
    if (!resolver) resolver = platform::make_system_resolver();
    std::shared_ptr<LookupPool> lookups = options.lookups ? options.lookups : shared_lookup_pool();
    auto lookup = std::make_shared<Lookup>();
    lookups->post([lookup, resolver, name = trimmed] {
      auto found = resolver->resolve(name);
      std::lock_guard lock(lookup->mutex);
      lookup->result = std::move(found);
      lookup->wake_all();
    });
    auto wait = async::with_deadline(clock, deadline, lookup_done(lookup));
    auto done = co_await std::move(wait);
    if (!done || !*done) co_return failed(std::string(messages::kPingTimeout));
    const auto& addresses = **done;
    if (!addresses) co_return failed(addresses.error().text());
    for (const auto& text : *addresses) {
      std::error_code ec;
      auto address = asio::ip::make_address(text, ec);
      if (!ec) endpoints.emplace_back(address, port);
    }
    if (endpoints.empty()) co_return failed(std::string(messages::kNoAddress));
  }

  auto attempt = async::with_deadline(clock, deadline, connect_any(std::move(endpoints), clock));
  auto connected = co_await std::move(attempt);
  if (!connected || connected->error == asio::error::operation_aborted) {
    co_return failed(std::string(messages::kPingTimeout));
  }
  if (connected->error) co_return failed(platform::network_error_text(connected->error));
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(connected->at - start);
  co_return PingResult{true, static_cast<std::uint64_t>(std::max<std::int64_t>(elapsed.count(), 0)),
                       std::nullopt};
}

}  // namespace qhv::net
