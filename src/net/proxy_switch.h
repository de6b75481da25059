// Switching the proxy of the shared HTTP client while the program runs.
#pragma once

#include <memory>

#include <asio/awaitable.hpp>

#include "core/error.h"
#include "core/events.h"
#include "settings/proxy_mode.h"
#include "state/app_state.h"
#include "async/runtime.h"

namespace qhv::net {

// Rebuilds the client for `mode` (even when it is the mode in force), then stores the mode in
// the settings and persists them on `pool`, then sends "proxy://changed" (payload null). A
// mode the client refuses changes nothing; a failed persist is answered with the new client
// and in-memory mode already in effect, and sends no event.
asio::awaitable<Status> set_proxy_mode(AppState state, async::BlockingExecutor pool,
                                       std::shared_ptr<EventSink> events, ProxyMode mode);

}  // namespace qhv::net
