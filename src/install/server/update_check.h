// What the server says of a channel: the dashboard configuration, the update check and the
// mirror's version text. Each answers when its requests have ended.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include <asio/awaitable.hpp>

#include "core/error.h"
#include "http/http_state.h"
#include "install/server/dashboard.h"
#include "install/server/manifest.h"
#include "install/server/versions.h"
#include "settings/settings_store.h"
#include "async/runtime.h"

namespace qhv::install {

using SharedSettings = std::shared_ptr<SettingsStore>;

// The dashboard configuration from `url` when it is a non-empty text, else from the
// settings' dashboard_api_url.
asio::awaitable<Result<DashboardConfig>> fetch_dashboard_config_from(
    SharedSettings settings, SharedHttp http, std::optional<std::string> url);

// Whether the installed game of `channel` is behind the version the servers offer: the
// dashboard's game version under the patch strategy, the manifest's under verify; the
// installed version from build.txt (read on `pool`), else from the settings.
asio::awaitable<Result<UpdateCheckResult>> check_update(SharedSettings settings, SharedHttp http,
                                                        async::BlockingExecutor pool, std::string channel);

// The mirror's version.txt of `channel`, trimmed of white space at both ends.
struct ChannelVersionOptions {
  std::chrono::milliseconds total_timeout = kSmallFetchTimeout;
};
asio::awaitable<Result<std::string>> get_channel_version(SharedSettings settings, SharedHttp http,
                                                         std::string channel,
                                                         ChannelVersionOptions options = {});

}  // namespace qhv::install
