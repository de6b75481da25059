// The requests of the dashboard and the manifest, through the one small-fetch helper.
#include "install/server/channel_endpoint.h"
#include "install/server/dashboard.h"
#include "install/server/manifest.h"
#include "install/server/server_messages.h"
#include "install/server/small_fetch.h"

namespace qhv::install {

asio::awaitable<Result<std::string>> fetch_dashboard_body(http::HttpClient client, std::string url,
                                                          DashboardFetchOptions options) {
  if (url.empty()) co_return fail(LauncherError::settings(std::string(msg::kDashboardUrlMissing)));
  SmallFetch fetch{.url = to_request_url(url), .total_timeout = options.total_timeout,
                   .head_timeout = options.head_timeout, .cancel = std::move(options.cancel)};
  // Both timeout texts are given, so a late head and a late answer each get their own message with
  // the address. A body that breaks off is kind http here.
  const SmallFetchTexts texts{msg::kDashboardRequestFailed, msg::kDashboardHttpStatus, msg::kDashboardParseFailed,
                              ErrorKind::Http, msg::kNoHead, msg::kNoAnswer};
  // The body is returned unparsed; fetch_dashboard_config runs the same request and then reads it.
  co_return co_await fetch_small_body(std::move(client), std::move(fetch), texts);
}

asio::awaitable<Result<DashboardConfig>> fetch_dashboard_config(http::HttpClient client, std::string url,
                                                                DashboardFetchOptions options) {
  auto fetch = fetch_dashboard_body(std::move(client), std::move(url), std::move(options));
  // A failed fetch ends here with its own error, so only a complete body reaches the reader.
  QHV_CO_TRY_ASSIGN(std::string body, co_await std::move(fetch));
  co_return dashboard_config_from_body(body);
}

asio::awaitable<Result<GameManifest>> fetch_manifest(http::HttpClient client, ChannelEndpoint endpoint,
                                                     std::optional<std::string> version,
                                                     ManifestFetchOptions options) {
  QHV_CO_TRY_ASSIGN(std::string url, manifest_url(endpoint, version));
  // The cap is named because the default of SmallFetch is the dashboard's.
  SmallFetch fetch{.url = std::move(url), .headers = channel_key_headers(endpoint),
                   .total_timeout = options.total_timeout, .cancel = options.cancel,
                   .max_bytes = json::kManifestMaxBytes};
  // Without timeout texts, a limit that passes before the head shows the client's text under
  // request_failed; one that passes during the body becomes body_failed, of kind manifest.
  const SmallFetchTexts texts{msg::kManifestRequestFailed, msg::kManifestHttpStatus, msg::kManifestParseFailed,
                              ErrorKind::Manifest};
  QHV_CO_TRY_ASSIGN(std::string body, co_await fetch_small_body(std::move(client), std::move(fetch), texts));
  if (!options.blocking) co_return manifest_from_body(body);
  // The closure owns the body, because manifest_from_body takes only a view and the text has to
  // live until the read on the pool has ended.
  auto read = [body = std::move(body)] { return manifest_from_body(body); };
  co_return co_await async::run_blocking(*options.blocking, std::move(read));
}

}  // namespace qhv::install
