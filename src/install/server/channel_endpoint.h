// Where one channel's files live on a mirror or download host.
//
//   {game_url}/checksums.json   the manifest (with ?version=... when a version is known)
//   {game_url}/version.txt      the channel's version text
//   {game_url}/{path}           a game file or one part of a split file
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"

namespace qhv::install {

struct ChannelEndpoint {
  std::string channel;   // exactly as given to mirror_channel_base
  std::string game_url;  // "https://{domain}/launcher/{channel_dir}"
  std::string key;       // never set: no operation gives an endpoint a key
  bool requires_key = false;

  bool operator==(const ChannelEndpoint&) const = default;
};

// The folder name of a channel on the server: "live_game" for any case form of LIVE, else
// the whole name lower-cased (so LIVE_GAME gives "live_game" as well).
std::string channel_dir_name(std::string_view channel);

// The endpoint of a channel on a host. The domain loses surrounding white space and every
// trailing "/"; anything else in it (a scheme, a port, a path) stays.
ChannelEndpoint mirror_channel_base(std::string_view domain, std::string_view channel);

// The address of one file or part below the endpoint: backslashes become "/", nothing is
// encoded, and exactly one "/" joins it to the base.
std::string join_mirror_url(const ChannelEndpoint& endpoint, std::string_view relative_path);

// game_url without its trailing "/" followed by "/" and the file name.
std::string endpoint_file_url(const ChannelEndpoint& endpoint, std::string_view file_name);

// An address text as the HTTP client should be given it. When it parses as an http(s) URL
// it is written as a URL parser would: C0 controls and spaces at the ends and tabs and line
// breaks inside dropped, what must be escaped after the host (spaces, quotes, non-ASCII
// bytes...) percent-encoded, backslashes in the path turned into "/". A text that does not
// parse stays as it is, so that the request fails as unusable.
std::string to_request_url(std::string_view text);

// The manifest address: {game_url}/checksums.json, with version=<trimmed version>
// (form-urlencoded) added to the query when a non-blank version is given. Fails with kind
// manifest when the address does not parse as an http(s) URL with a host.
Result<std::string> manifest_url(const ChannelEndpoint& endpoint,
                                 const std::optional<std::string>& version);

// Headers that every request to the endpoint carries: "channel-key" when the endpoint
// requires a key and has one, else none.
std::vector<std::pair<std::string, std::string>> channel_key_headers(
    const ChannelEndpoint& endpoint);

}  // namespace qhv::install
