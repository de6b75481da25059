// The page's commands for the server side: the dashboard configuration, the update check
// and the mirror's version text. Each answers when its requests have ended.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include <asio/awaitable.hpp>

#include "core/error.h"
#include "install/dashboard.h"
#include "install/manifest.h"
#include "install/versions.h"
#include "state/app_state.h"
#include "state/runtime.h"

namespace qhv::install {

// The dashboard configuration from `url` when it is a non-empty text, else from the
// settings' dashboard_api_url.
asio::awaitable<Result<DashboardConfig>> fetch_dashboard_config_cmd(AppState state,
                                                                    std::optional<std::string> url);

// Whether the installed game of `channel` is behind the version the servers offer: the
// dashboard's game version under the patch strategy, the manifest's under verify; the
// installed version from build.txt, else from the settings.
asio::awaitable<Result<UpdateCheckResult>> check_update(AppState state, async::BlockingExecutor pool,
                                                        std::string channel);

// The mirror's version.txt of `channel`, trimmed of white space at both ends.
struct ChannelVersionOptions {
  std::chrono::milliseconds total_timeout = kSmallFetchTimeout;
};
asio::awaitable<Result<std::string>> get_channel_version(AppState state, std::string channel,
                                                         ChannelVersionOptions options = {});

}  // namespace qhv::install
