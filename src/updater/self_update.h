// download_and_apply_update: the installer named by the dashboard, downloaded, checked and
// handed to the helper script; then the application is asked to end.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include <asio/awaitable.hpp>

#include "core/app_exit.h"
#include "core/error.h"
#include "core/events.h"
#include "install/install.h"
#include "platform/Platform.h"
#include "state/app_state.h"
#include "async/clock.h"
#include "async/runtime.h"

namespace qhv::updater {

// The dashboard's offer read from its 2xx body: the configuration's checks and texts, and the
// data object's "launcher_update_sha256" (64 hex digits, any case; an empty text is none).
struct UpdateOffer {
  std::string url{};
  std::optional<std::string> sha256{};  // lower-case
};
Result<UpdateOffer> update_offer_from_body(std::string_view body);

struct SelfUpdateLimits {
  install::DashboardFetchOptions dashboard{};
  std::chrono::milliseconds stall_timeout{60'000};
  std::chrono::milliseconds progress_interval{200};
  std::shared_ptr<const async::AsyncClock> clock = async::steady_async_clock();
};

struct SelfUpdateEnv {
  std::shared_ptr<EventSink> events{};
  platform::Platform platform{};
  std::shared_ptr<AppExit> exit{};
  std::shared_ptr<AppState> state{};
  SelfUpdateLimits limits{};
  async::BlockingExecutor blocking;  // where the installer is written and synced
};

// Rejects an empty URL at once. Otherwise one update runs at a time (a call while one runs
// ends as that one ends): the URL must be the dashboard's launcher_update_url byte for byte,
// on https unless the dashboard gives the installer's SHA-256, and every path the script
// names must be one it can hold; then the download, its checks and the hand-over. After a
// hand-over the exit is requested and the call never completes.
asio::awaitable<Status> download_and_apply_update(SelfUpdateEnv env, std::string url);

}  // namespace qhv::updater
