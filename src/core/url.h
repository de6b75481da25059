// URL pieces the launcher needs without a full URL library.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qhv {

// The host of an http:// or https:// URL as a WHATWG URL parser writes it (lower-cased,
// internationalised names in their ASCII form, IPv4 numbers canonical, IPv6 in brackets),
// or none when the text does not parse as such a URL or has no host.
std::optional<std::string> special_url_host(std::string_view url);

// "%41" -> "A"; a "%" not followed by two hex digits stays as it is.
std::string percent_decode(std::string_view text);

// application/x-www-form-urlencoded encoding of one value ("1.2 beta" -> "1.2+beta").
std::string form_urlencode(std::string_view value);

}  // namespace qhv
