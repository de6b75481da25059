// Answers the web view's requests for the page's files on the shell's own scheme.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/asset_table.h"

namespace qhv::shell {

struct PageResponse {
  int status = 200;
  std::string mime_type;
  std::span<const unsigned char> body;
  std::vector<std::pair<std::string, std::string>> headers;
};

// The policy every served file carries: scripts, styles, images and fonts from the page's
// own origin only, connections to that origin and to the community API, no frames, no
// plugins, no forms, no <base>. `community_api_base` contributes its origin when it is a
// plain http(s) address; anything else is left out rather than loosening the policy.
std::string content_security_policy(std::string_view community_api_base);

// The origin ("https://host[:port]") of a plain http(s) address, or empty.
std::string url_origin(std::string_view url);

// The answer for a request of `url` (already known to be of the page's own origin):
// the file at its path ("/" means "/index.html"; query and fragment ignored), or 404.
PageResponse serve_page_request(std::span<const Asset> assets, std::string_view url,
                                const std::string& csp);

}  // namespace qhv::shell
