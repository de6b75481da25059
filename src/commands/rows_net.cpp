// Connectivity tools: accelerators, probes and the proxy switch.
#include "commands/area_rows.h"
#include "settings/proxy_mode.h"
#include "net/accelerators.h"
#include "net/probes.h"
#include "net/proxy_switch.h"
#include "settings/build_config.h"
#include "state/app_state.h"

namespace qhv::commands {

namespace {

// One scan of the process list; a list that cannot be read shows no accelerator.
Result<std::vector<net::AcceleratorEntry>> detect_accelerators_cmd(const CommandEnv& env) {
  // Two different failures end in the same empty list: no process source at all, and a source
  // whose scan returns an error, which value_or drops. The page therefore cannot tell either from
  // a scan that found nothing.
  const auto& processes = env.app->platform.processes;
  if (!processes) return std::vector<net::AcceleratorEntry>{};
  return net::detect_accelerators(*processes).value_or(std::vector<net::AcceleratorEntry>{});
}

// The parameters are taken by value so that they stay in the coroutine frame while the ping is
// suspended.
asio::awaitable<Result<net::PingResult>> ping_host_cmd(CommandEnv env, std::string host, std::uint16_t port,
                                                       std::optional<std::uint64_t> timeout_ms) {
  net::PingOptions options;
  // Only the resolver is set, so host names are looked up through the platform's own one; the
  // other options keep their defaults. An omitted timeout goes on as an empty optional.
  options.resolver = env.app->platform.resolver;
  auto ping = net::ping_host(std::move(options), std::move(host), port, timeout_ms);
  co_return co_await std::move(ping);
}

asio::awaitable<Result<net::ProxyTestResult>> test_proxy_cmd(CommandEnv env,
                                                             std::optional<std::string> override_domain) {
  net::ProxyTestOptions options;
  // The host from the build configuration is copied into a string that the options own, and is
  // given on every call, with or without an override domain.
  options.fallback_host = std::string(build_config::kFallbackMirrorHost);
  // Receives the state through env, which this coroutine holds by copy until the probe has
  // finished.
  auto probe = net::test_proxy(*env.state, std::move(override_domain), std::move(options));
  co_return co_await std::move(probe);
}

asio::awaitable<Status> set_proxy_mode_cmd(CommandEnv env, ProxyMode mode) {
  // Needs the blocking pool and the event sink besides the state, so all three are passed from the
  // same env. The result is a bare Status: success carries no value.
  auto change = net::set_proxy_mode(*env.state, env.app->blocking, env.app->events, std::move(mode));
  co_return co_await std::move(change);
}

}  // namespace

void add_net_rows(Rows& t) {
  // The process list is read from the system: off the UI thread.
  t.push_back(blocking("detect_accelerators_cmd", args(), detect_accelerators_cmd));
  t.push_back(task("ping_host",
                   args(required("host", json::read_string), required("port", json::read_u16),
                        optional("timeoutMs", json::read_u64)),
                   [](const CommandEnv& env, std::string host, std::uint16_t port,
                      std::optional<std::uint64_t> timeout_ms) {
                     return ping_host_cmd(env, std::move(host), port, timeout_ms);
                   }));
  t.push_back(task("test_proxy", args(optional("overrideDomain", json::read_string)),
                   [](const CommandEnv& env, std::optional<std::string> override_domain) {
                     return test_proxy_cmd(env, std::move(override_domain));
                   }));
  t.push_back(task("set_proxy_mode", args(required("mode", read_proxy_mode)),
                   [](const CommandEnv& env, ProxyMode mode) { return set_proxy_mode_cmd(env, std::move(mode)); }));
}

}  // namespace qhv::commands
