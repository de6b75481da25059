/*
 * Turns the user's proxy mode into the route a client is built with. A custom URL is checked and
 * normalised by libcurl's URL parser; the system mode reads the Windows setting, accepts only a
 * numeric address with a port, and passes the result through the same check. When that yields
 * nothing, the proxy variables of the environment decide. A bad custom URL is therefore an error,
 * while a bad system setting is not.
 */
#include "http/proxy_route.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <memory>

#include <asio/ip/address.hpp>
#include <fmt/format.h>

#include "core/unicode.h"
#include "core/url.h"
#include "http/messages.h"

namespace qhv::http {

namespace {

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct CurlFree {
  void operator()(char* p) const { curl_free(p); }
};


// Nothing when the part is absent or cannot be read. libcurl allocates the text, so it is released
// with curl_free once copied.
std::optional<std::string> get_part(CURLU* u, CURLUPart part) {
  char* raw = nullptr;
  if (curl_url_get(u, part, &raw, 0) != CURLUE_OK || raw == nullptr) return std::nullopt;
  std::unique_ptr<char, CurlFree> owned(raw);
  return std::string(raw);
}

// Five digits at most keep the sum far from overflow: "99999" is the largest value reached and
// fails the range test, as does "65536". Leading zeros and port 0 pass.
std::optional<std::uint16_t> parse_port(std::string_view text) {
  if (text.empty() || text.size() > 5) return std::nullopt;
  unsigned value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

// The lower-case name wins. A variable that is set but empty counts as unset, so the upper-case
// one is still tried.
std::string first_set(const platform::Environment& env, std::string_view lower_name, std::string_view upper_name) {
  for (auto name : {lower_name, upper_name}) {
    auto value = env.get(name);
    if (value && !value->empty()) return *value;
  }
  return {};
}

}  // namespace

Result<std::string> check_proxy_url(std::string_view url) {
  auto refuse = [](std::string why) { return fail(LauncherError::http(std::move(why))); };
  if (url.empty()) return refuse("empty proxy URL");
  std::unique_ptr<CURLU, UrlDeleter> u(curl_url());
  if (!u) return refuse("out of memory");
  // Without a scheme a proxy is a plain HTTP proxy (libcurl's own default for URLs is https).
  std::string text = url.find("://") == std::string_view::npos ? "http://" + std::string(url) : std::string(url);
  // Without this flag libcurl would refuse schemes it cannot transfer with, such as socks5, before
  // the list below is consulted.
  auto rc = curl_url_set(u.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME);
  if (rc != CURLUE_OK) return refuse(curl_url_strerror(rc));
  auto scheme = get_part(u.get(), CURLUPART_SCHEME);
  static constexpr std::array<std::string_view, 6> kSchemes = {"http", "https", "socks4", "socks4a", "socks5",
                                                               "socks5h"};
  if (!scheme || std::find(kSchemes.begin(), kSchemes.end(), ascii_lower(*scheme)) == kSchemes.end()) {
    return refuse(fmt::format("unsupported proxy scheme \"{}\"", scheme.value_or("")));
  }
  auto host = get_part(u.get(), CURLUPART_HOST);
  if (!host || host->empty()) return refuse("proxy URL has no host");
  auto full = get_part(u.get(), CURLUPART_URL);
  if (!full) return refuse("proxy URL cannot be written back");
  return *full;
}

std::optional<std::string> proxy_url_from_socket_address(std::string_view text) {
  std::error_code ec;
  if (text.starts_with('[')) {
    // For "[::1]:8080" the match is at 4, so the port is read from 6 on and the address is the
    // three characters from 1.
    auto close = text.find("]:");
    if (close == std::string_view::npos) return std::nullopt;
    auto port = parse_port(text.substr(close + 2));
    if (!port) return std::nullopt;
    const std::string_view inside = text.substr(1, close - 1);
    if (!is_strict_ipv6_text(inside)) return std::nullopt;
    auto address = asio::ip::make_address_v6(std::string(inside), ec);
    if (ec) return std::nullopt;
    return fmt::format("http://[{}]:{}", address.to_string(), *port);
  }
  // The last colon separates the port. An IPv6 address without brackets, such as "::1:8080",
  // leaves "::1" as host and fails the IPv4 test.
  auto colon = text.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  auto port = parse_port(text.substr(colon + 1));
  if (!port) return std::nullopt;
  const std::string_view host = text.substr(0, colon);
  if (!is_strict_ipv4_text(host)) return std::nullopt;
  auto address = asio::ip::make_address_v4(std::string(host), ec);
  if (ec) return std::nullopt;
  return fmt::format("http://{}:{}", address.to_string(), *port);
}

std::optional<std::string> system_proxy_url(const platform::Registry& registry) {
  using platform::RegistryHive;
  using platform::RegistryValue;
  // A value that is missing or cannot be read leaves the system without a proxy.
  auto read = [&](std::string_view name) {
    // Folds a failed read and a missing value into the same empty optional.
    return registry.read_value(RegistryHive::CurrentUser, kInternetSettingsKey, name).value_or(std::nullopt);
  };
  auto enable = read("ProxyEnable");
  // Only a DWORD of exactly 1 switches the proxy on; the text "1" does not.
  if (!enable || enable->type != RegistryValue::Type::Dword || enable->dword != 1) return std::nullopt;
  auto server = read("ProxyServer");
  if (!server || (server->type != RegistryValue::Type::String && server->type != RegistryValue::Type::ExpandString)) {
    return std::nullopt;
  }
  return proxy_url_from_socket_address(server->text);
}

ProxyRoute environment_route(const platform::Environment& environment) {
  ProxyRoute route;
  route.kind = ProxyRoute::Kind::Environment;
  // Fills whichever scheme has no variable of its own: with all_proxy=A and https_proxy=B, http
  // requests use A and https requests B.
  auto all = first_set(environment, "all_proxy", "ALL_PROXY");
  route.http_proxy = first_set(environment, "http_proxy", "HTTP_PROXY");
  if (route.http_proxy.empty()) route.http_proxy = all;
  route.https_proxy = first_set(environment, "https_proxy", "HTTPS_PROXY");
  if (route.https_proxy.empty()) route.https_proxy = all;
  route.no_proxy = first_set(environment, "no_proxy", "NO_PROXY");
  return route;
}

Result<ProxyRoute> proxy_route_for(const ProxyMode& mode, const platform::Registry& registry,
                                   const platform::Environment& environment) {
  switch (mode.kind) {
    // The default route is Direct, so neither registry nor environment is consulted.
    case ProxyMode::Kind::None: return ProxyRoute{};
    case ProxyMode::Kind::Custom: {
      auto url = check_proxy_url(mode.url);
      if (!url)
        return fail(LauncherError::http(fmt::format(messages::kInvalidProxyUrl, url.error().text())));
      ProxyRoute route;
      route.kind = ProxyRoute::Kind::Fixed;
      route.fixed_url = std::move(*url);
      return route;
    }
    case ProxyMode::Kind::System: {
      if (auto url = system_proxy_url(registry)) {
        // A failed check is dropped and control falls through to the environment, unlike the
        // custom case, which reports it.
        if (auto checked = check_proxy_url(*url)) {
          ProxyRoute route;
          route.kind = ProxyRoute::Kind::Fixed;
          route.fixed_url = std::move(*checked);
          return route;
        }
      }
      // Anything wrong with the Windows setting quietly leaves the environment in charge.
      return environment_route(environment);
    }
  }
  // Reached only by a kind outside the cases above, which then connects directly.
  return ProxyRoute{};
}

}  // namespace qhv::http
