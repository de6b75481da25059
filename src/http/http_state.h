// The shared HTTP client together with what it was built from, and its (re)building.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>

#include "async/async_rwlock.h"
#include "core/error.h"
#include "http/http_client.h"
#include "http/messages.h"
#include "platform/Environment.h"
#include "platform/Registry.h"
#include "settings/proxy_mode.h"

namespace qhv {

// What every build of the client reads besides the mode and the user agent. The defaults
// are the machine's registry and environment and the system's certificate bundle; tests
// put fakes and their own CA here.
struct HttpClientContext {
  std::shared_ptr<const platform::Registry> registry{};        // null: the machine's
  std::shared_ptr<const platform::Environment> environment{};  // null: the process's
  std::optional<std::filesystem::path> ca_file{};              // none: the system's bundle
  std::chrono::milliseconds connect_timeout{5000};
  std::chrono::milliseconds idle_timeout{30000};
};

struct HttpClientState {
  std::string user_agent;
  ProxyMode proxy_mode;  // the mode `client` was built with
  http::HttpClient client;
  HttpClientContext context;  // reused by every rebuild
};

// A new client for `mode`: kind http "代理 URL 无效: {}" for a custom URL the client
// refuses, "HTTP 客户端构建失败: {}" when the client cannot be built at all.
Result<http::HttpClient> build_http_client(const ProxyMode& mode, std::string_view user_agent,
                                           const HttpClientContext& context = {});

Result<HttpClientState> new_http_client_state(std::string user_agent, ProxyMode mode,
                                              HttpClientContext context = {});

// Rebuilds the client for `mode` and, on success, replaces client and mode; requests that
// hold a clone of the old client finish with it. On failure nothing changes. The caller
// holds the writer side of the state's lock.
Status apply_proxy_mode(HttpClientState& state, ProxyMode mode);

// The client state shared by the whole program: readers copy the client, a proxy change
// rebuilds it under the writer side.
using SharedHttp = std::shared_ptr<async::AsyncGuarded<HttpClientState>>;

// A copy of the shared client, taken under the reader side of its lock.
asio::awaitable<http::HttpClient> current_http_client(SharedHttp http);

}  // namespace qhv
