// From the user's ProxyMode to the route the client's requests take.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "http/http_client.h"
#include "platform/Environment.h"
#include "platform/Registry.h"
#include "settings/proxy_mode.h"

namespace qhv::http {

// The per-user Internet settings key that holds the Windows proxy setting.
inline constexpr std::string_view kInternetSettingsKey =
    R"(SOFTWARE\Microsoft\Windows\CurrentVersion\Internet Settings)";

// A proxy URL the client can use: a scheme of http, https, socks4, socks4a, socks5 or
// socks5h (http when none is written) and a host. The URL as libcurl writes it, or kind http
// with the reason for refusing it alone (which never repeats the URL's user information).
Result<std::string> check_proxy_url(std::string_view url);

// "ip:port" or "[ipv6]:port" as "http://ip:port"; none for a host name, the per-protocol
// list form, a missing port or anything else.
std::optional<std::string> proxy_url_from_socket_address(std::string_view text);

// The enabled Windows proxy of the current user as a URL, or none when it is disabled,
// missing or not a plain IP address with a port. The bypass list is not applied.
std::optional<std::string> system_proxy_url(const platform::Registry& registry);

// The conventional variables: http_proxy, https_proxy, all_proxy, no_proxy, each also in
// upper case (the lower-case one wins when both are set and not empty).
ProxyRoute environment_route(const platform::Environment& environment);

// The route for a mode. Only a custom URL that the client refuses is an error
// (kind http, "代理 URL 无效: {}").
Result<ProxyRoute> proxy_route_for(const ProxyMode& mode, const platform::Registry& registry,
                                   const platform::Environment& environment);

}  // namespace qhv::http
