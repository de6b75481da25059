/*
 * Builds the HTTP client from a proxy mode and keeps it together with its ingredients, so that a
 * later change of mode can rebuild it. The mode is first resolved to a route, then joined with the
 * context's limits and certificate file into the client's options. Rebuilding and copying the
 * shared client rely on the two sides of the state's lock.
 */
#include "http/http_state.h"

#include <fmt/format.h>

#include "http/proxy_route.h"
#include "platform/Platform.h"

namespace qhv {

Result<http::HttpClient> build_http_client(const ProxyMode& mode, std::string_view user_agent,
                                           const HttpClientContext& context) {
  // These locals own the fallbacks, which must live until the route is resolved from references to
  // them.
  std::shared_ptr<const platform::Registry> registry = context.registry;
  if (!registry) registry = platform::make_system_registry();
  std::shared_ptr<const platform::Environment> environment = context.environment;
  if (!environment) environment = platform::make_system_platform().environment;

  // A refused custom URL leaves here with its own message, without the build-failure text added
  // below.
  QHV_TRY_ASSIGN(auto route, http::proxy_route_for(mode, *registry, *environment));

  http::ClientOptions options;
  options.user_agent = std::string(user_agent);
  options.proxy = std::move(route);
  options.connect_timeout = context.connect_timeout;
  options.idle_timeout = context.idle_timeout;
  options.ca_file = context.ca_file;
  auto client = http::HttpClient::create(std::move(options));
  if (!client) {
    return fail(
        LauncherError::http(fmt::format(http::messages::kClientBuildFailed, client.error().text())));
  }
  return std::move(*client);
}

Result<HttpClientState> new_http_client_state(std::string user_agent, ProxyMode mode, HttpClientContext context) {
  // Built before the moves in the next statement, since it still reads the agent, mode and
  // context.
  QHV_TRY_ASSIGN(auto client, build_http_client(mode, user_agent, context));
  return HttpClientState{std::move(user_agent), std::move(mode), std::move(client), std::move(context)};
}

Status apply_proxy_mode(HttpClientState& state, ProxyMode mode) {
  // The step that can fail comes first, so client and mode change together or not at all.
  QHV_TRY_ASSIGN(auto client, build_http_client(mode, state.user_agent, state.context));
  state.client = std::move(client);
  state.proxy_mode = std::move(mode);
  return {};
}

asio::awaitable<http::HttpClient> current_http_client(SharedHttp http) {
  auto view = co_await http->read();  // `http` keeps the part alive across the wait
  co_return view->client;
}

}  // namespace qhv
