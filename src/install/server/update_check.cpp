/*
 * Combines the settings, the servers' answers and the installed game's files into one result per
 * call. Each entry point copies the settings it needs, takes an HTTP client from the shared state
 * and then awaits its request. In the update check the remote version must be settled before the
 * local one is read, because the remote text lends its suffix to a build.txt version without one.
 * A failed request ends the call with its error, while a failed local read only falls back to the
 * stored version.
 */
#include "install/server/update_check.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/log.h"
#include "core/paths.h"
#include "core/unicode.h"
#include "install/server/channel_endpoint.h"
#include "install/server/server_messages.h"
#include "install/server/server_text.h"
#include "install/server/small_fetch.h"
#include "settings/game_dir.h"

namespace qhv::install {

namespace {

// Debug form of an optional text for log fields: Some("...") or None.
std::string debug_optional(const std::optional<std::string>& value) {
  if (!value) return "None";
  // Dumping as a JSON string adds the quotes and escapes. The replace handler matters because dump
  // otherwise throws on invalid UTF-8, which would let a log field abort the check.
  return fmt::format("Some({})", nlohmann::json(*value).dump(-1, ' ', false,
                                                             nlohmann::json::error_handler_t::replace));
}

}  // namespace

asio::awaitable<Result<DashboardConfig>> fetch_dashboard_config_from(
    SharedSettings settings, SharedHttp http, std::optional<std::string> url) {
  std::string endpoint;
  if (url && !url->empty()) {
    endpoint = std::move(*url);
  } else {
    // The lambda returns by value, so the URL is a copy that outlives the read. If this one is
    // empty as well, fetch_dashboard_config answers with a settings error before sending anything.
    endpoint = settings->read([](const LauncherSettings& s) { return s.dashboard_api_url; });
  }
  http::HttpClient client = co_await current_http_client(http);
  co_return co_await fetch_dashboard_config(std::move(client), std::move(endpoint));
}

asio::awaitable<Result<UpdateCheckResult>> check_update(SharedSettings shared_settings,
                                                        SharedHttp http,
                                                        async::BlockingExecutor pool,
                                                        std::string channel) {
  // One copy serves the whole check, so strategy, mirror and stored version stay consistent even
  // if the settings change during an await.
  const LauncherSettings settings = shared_settings->snapshot();
  std::optional<std::string> stored;
  if (auto it = settings.channels.find(channel);
      it != settings.channels.end() && !it->second.version.empty()) {
    stored = it->second.version;
  }
  QHV_CO_TRY_ASSIGN(std::optional<std::filesystem::path> game_dir,
                    channel_game_dir(settings, channel));

  ChannelEndpoint endpoint = mirror_channel_base(settings.mirror_domain, channel);
  http::HttpClient client = co_await current_http_client(http);

  std::string remote;
  if (settings.update_strategy == UpdateStrategy::Patch) {
    QHV_CO_TRY_ASSIGN(DashboardConfig config,
                      co_await fetch_dashboard_config(client, settings.dashboard_api_url));
    // This catches only blank text. A lone "v" passes here and is refused below, when
    // community_version finds nothing after it.
    if (trim_white_space(config.game_version).empty()) {
      co_return fail(LauncherError::manifest(std::string(msg::kCommunityVersionEmpty)));
    }
    // The reference must contain a dash to lend a suffix. Stored 1.2.2-live turns the dashboard's
    // v1.2.3 into 1.2.3-live; a stored 1.2.2 cannot, so the channel name supplies it.
    const std::string reference = stored && stored->find('-') != std::string::npos
                                      ? *stored
                                      : fallback_version_reference(channel);
    auto community = community_version(config.game_version, reference);
    if (!community) co_return fail(LauncherError::manifest(std::string(msg::kCommunityVersionInvalid)));
    remote = std::move(*community);
  } else {
    ManifestFetchOptions options;
    options.blocking = pool;
    QHV_CO_TRY_ASSIGN(GameManifest manifest,
                      co_await fetch_manifest(client, endpoint, std::nullopt, options));
    remote = std::move(manifest.game_version);
  }

  std::optional<std::string> local;
  // With remote 1.2.3-live, a build.txt holding QHV-v1.2.3 is completed to 1.2.3-live and compares
  // equal.
  if (game_dir) local = co_await read_local_version(pool, *game_dir, remote);
  if (!local) local = stored;

  log::write(log::Level::Info, "update", "checked game version",
             {{"channel", channel},
              {"install_dir", debug_optional(game_dir ? std::optional(path_to_slash_string(*game_dir))
                                                      : std::nullopt)},
              {"local_version", debug_optional(local)},
              {"remote_version", shown_server_text(remote)}});

  UpdateCheckResult result;
  // Texts are compared for equality, not order: local 1.2.4-live against remote 1.2.3-live also
  // counts as an update, and so does having no local version. Must run before the moves below
  // empty both strings.
  result.has_update = !local || *local != remote;
  result.local_version = std::move(local);
  result.remote_version = std::move(remote);
  co_return result;
}

asio::awaitable<Result<std::string>> get_channel_version(SharedSettings settings, SharedHttp http,
                                                         std::string channel,
                                                         ChannelVersionOptions options) {
  const std::string domain =
      settings->read([](const LauncherSettings& s) { return s.mirror_domain; });
  ChannelEndpoint endpoint = mirror_channel_base(domain, channel);
  http::HttpClient client = co_await current_http_client(http);

  SmallFetch fetch{
      .url = to_request_url(endpoint_file_url(endpoint, "version.txt")),
      .headers = channel_key_headers(endpoint),
      .total_timeout = options.total_timeout};
  const SmallFetchTexts texts{msg::kVersionTxtRequestFailed, msg::kVersionTxtHttpStatus,
                                       msg::kVersionTxtReadFailed, ErrorKind::Http};
  QHV_CO_TRY_ASSIGN(std::string body,
                    co_await fetch_small_body(std::move(client), std::move(fetch), texts));
  // The trimmed view points into the temporary made by sanitize_utf8, so it has to be copied
  // within this statement. Text of white space only becomes an empty string, not an error.
  co_return std::string(trim_white_space(sanitize_utf8(body)));
}

}  // namespace qhv::install
