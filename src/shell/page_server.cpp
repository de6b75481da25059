/*
 * Answers page requests from a table of in-memory assets and builds the content security policy.
 * serve_page_request cuts a URL down to an asset path, looks it up with find_asset and returns the
 * file or a 404, with the same security headers on both. content_security_policy uses url_origin
 * to reduce the configured API address to a bare origin before it enters the policy text.
 */
#include "shell/page_server.h"

#include <fmt/format.h>

#include <algorithm>

#include "shell/allow_list.h"

namespace qhv::shell {

namespace {

constexpr std::string_view kNotFoundBody = "not found";

// Spaces, semicolons and quotes are excluded, so a configured address cannot end the connect-src
// directive and begin another.
bool is_host_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '-' || c == ':' || c == '[' || c == ']';
}

}  // namespace

const Asset* find_asset(std::span<const Asset> assets, std::string_view path) {
  auto it = std::ranges::find(assets, path, &Asset::path);
  return it == assets.end() ? nullptr : &*it;
}

std::string url_origin(std::string_view url) {
  std::string_view scheme;
  if (url.starts_with("https://")) {
    scheme = "https://";
  } else if (url.starts_with("http://")) {
    scheme = "http://";
  } else {
    return {};
  }
  std::string_view rest = url.substr(scheme.size());
  // Without a path, query or fragment the search gives npos and the whole rest is kept;
  // "h:8443/v1" gives "h:8443".
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (authority.empty() || !std::ranges::all_of(authority, is_host_char)) return {};
  return fmt::format("{}{}", scheme, authority);
}

std::string content_security_policy(std::string_view community_api_base) {
  std::string connect = "'self'";
  if (auto origin = url_origin(community_api_base); !origin.empty()) connect += " " + origin;
  return fmt::format(
      "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
      "font-src 'self' data:; connect-src {}; frame-src 'none'; child-src 'none'; "
      "worker-src 'none'; object-src 'none'; base-uri 'none'; form-action 'none'; "
      "frame-ancestors 'none'",
      connect);
}

PageResponse serve_page_request(std::span<const Asset> assets, std::string_view url,
                                const std::string& csp) {
  std::string_view path;
  // A URL of another origin leaves the path empty, which ends in the 404 below.
  if (is_own_page_url(url)) {
    path = url.substr(kPageOrigin.size());
    path = path.substr(0, path.find_first_of("?#"));
    if (path.empty() || path == "/") path = "/index.html";
  }

  PageResponse response;
  response.headers = {{"Content-Security-Policy", csp},
                      {"X-Content-Type-Options", "nosniff"},
                      {"Referrer-Policy", "no-referrer"},
                      {"Cache-Control", "no-store"}};
  if (const Asset* asset = path.empty() ? nullptr : find_asset(assets, path)) {
    response.mime_type = std::string(asset->mime_type);
    // A view, not a copy: the asset's bytes must outlive the response.
    response.body = asset->bytes;
  } else {
    response.status = 404;
    response.mime_type = "text/plain; charset=utf-8";
    response.body = std::span(reinterpret_cast<const unsigned char*>(kNotFoundBody.data()),
                              kNotFoundBody.size());
  }
  // The web view takes the type from the headers once any are given.
  response.headers.emplace_back("Content-Type", response.mime_type);
  return response;
}

}  // namespace qhv::shell
