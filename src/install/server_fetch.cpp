// The requests of the dashboard and the manifest. Both read a whole small body and map every
// failure to the fixed texts of their request.
#include <fmt/format.h>

#include "install/channel_endpoint.h"
#include "install/dashboard.h"
#include "install/manifest.h"
#include "install/server_messages.h"

namespace qhv::install {

asio::awaitable<Result<DashboardConfig>> fetch_dashboard_config(http::HttpClient client,
                                                                std::string url) {
  // An empty URL is reported as a settings error, before any request is built, so callers can pass
  // the configured value unchecked.
  if (url.empty()) co_return fail(LauncherError::settings(std::string(msg::kDashboardUrlMissing)));

  http::Request request;
  request.url = to_request_url(url);
  auto response = co_await client.send(std::move(request));
  if (!response) {
    co_return fail(LauncherError::http(
        fmt::format(msg::kDashboardRequestFailed, response.error().message)));
  }
  if (!response->is_success()) {
    // The status goes into the text and also travels as a separate value, so callers need not
    // parse the message.
    co_return fail(LauncherError::http(fmt::format(msg::kDashboardHttpStatus, response->status()),
                                       response->status()));
  }
  auto body = co_await response->read_all();
  // A body that cannot be read is reported with the parse message and the fixed decode text; the
  // underlying error is not included.
  if (!body) {
    co_return fail(
        LauncherError::http(fmt::format(msg::kDashboardParseFailed, msg::kBodyDecodeError)));
  }
  co_return dashboard_config_from_body(*body);
}

asio::awaitable<Result<GameManifest>> fetch_manifest(http::HttpClient client,
                                                     ChannelEndpoint endpoint,
                                                     std::optional<std::string> version,
                                                     ManifestFetchOptions options) {
  // A URL that cannot be built ends the call here, before anything is sent.
  QHV_CO_TRY_ASSIGN(std::string url, manifest_url(endpoint, version));

  http::Request request;
  request.url = std::move(url);
  for (auto& [name, value] : channel_key_headers(endpoint)) request.headers.push_back({name, value});
  request.total_timeout = options.total_timeout;
  request.cancel = options.cancel;

  // Without a token this is always false. Capturing by reference is sound across the awaits
  // because options lives in the coroutine frame.
  auto cancelled = [&] { return options.cancel && options.cancel->is_cancelled(); };
  if (cancelled()) co_return fail(LauncherError::cancelled());
  auto response = co_await client.send(std::move(request));
  // Tested before the response, so a send that failed because of the cancel is reported as
  // cancelled, not as an HTTP error. A response that did arrive is dropped as well.
  if (cancelled()) co_return fail(LauncherError::cancelled());
  if (!response) {
    co_return fail(LauncherError::http(
        fmt::format(msg::kManifestRequestFailed, response.error().message)));
  }
  if (!response->is_success()) {
    co_return fail(LauncherError::http(fmt::format(msg::kManifestHttpStatus, response->status()),
                                       response->status()));
  }
  auto body = co_await response->read_all();
  // Same order as after the send: a cancel during the body read wins over the read error it may
  // cause.
  if (cancelled()) co_return fail(LauncherError::cancelled());
  if (!body) {
    co_return fail(
        LauncherError::manifest(fmt::format(msg::kManifestParseFailed, msg::kBodyDecodeError)));
  }
  co_return manifest_from_body(*body);
}

}  // namespace qhv::install
