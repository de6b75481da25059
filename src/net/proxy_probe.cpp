/*
 * Times one HEAD request to the mirror through the shared HTTP client and shapes the outcome for
 * the page. test_proxy reads the mirror domain from the settings, lets proxy_test_domain choose
 * the host, takes the current client and sends once.
 */
#include <fmt/format.h>

#include "core/unicode.h"
#include "http/http_client.h"
#include "net/messages.h"
#include "net/probes.h"

namespace qhv::net {

void to_json(nlohmann::ordered_json& out, const ProxyTestResult& result) {
  out = nlohmann::ordered_json::object();
  out["ok"] = result.ok;
  out["status"] = result.status ? nlohmann::ordered_json(*result.status) : nullptr;
  out["latency_ms"] = result.latency_ms;
  out["error"] = result.error ? nlohmann::ordered_json(*result.error) : nullptr;
}

std::string proxy_test_domain(const std::optional<std::string>& override_domain,
                              const std::string& mirror_domain, const std::string& fallback_host) {
  std::string_view domain;
  if (override_domain) domain = trim_white_space(*override_domain);
  // An override of nothing but white space falls through to the settings like a missing one.
  if (domain.empty()) domain = trim_white_space(mirror_domain);
  if (domain.empty()) domain = fallback_host;
  while (!domain.empty() && domain.back() == '/') domain.remove_suffix(1);
  return std::string(domain);
}

asio::awaitable<ProxyTestResult> test_proxy(AppState state, std::optional<std::string> override_domain,
                                            ProxyTestOptions options) {
  const std::string mirror = state.settings->read([](const LauncherSettings& s) { return s.mirror_domain; });
  http::Request request;
  request.method = http::Method::Head;
  request.url = fmt::format(messages::kProxyTestUrl,
                            proxy_test_domain(override_domain, mirror, options.fallback_host));
  request.total_timeout = options.limit;

  // The client as the last proxy switch left it; the lock is not held for the request.
  const http::HttpClient client = co_await current_http_client(state);
  // Started after the client was obtained, so waiting for it does not count as latency.
  const auto start = options.clock->now();
  auto response = co_await client.send(std::move(request));
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(options.clock->now() - start).count();
  ProxyTestResult out;
  // Clamped before use, since a negative count would become a huge unsigned number. It is set for
  // failed requests too.
  out.latency_ms = static_cast<std::uint64_t>(std::max<std::int64_t>(elapsed, 0));
  if (!response) {
    out.error = response.error().message;
    co_return out;
  }
  // The body is never read: dropping the response ends the transfer.
  out.status = response->status();
  // A response that is not a success leaves ok false with a status and no error text.
  out.ok = response->is_success();
  co_return out;
}

}  // namespace qhv::net
