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

// Whether a text is an IP address written the strict way, which every system reads alike:
// IPv4 as four decimal parts from 0 to 255 without leading zeros ("127.0.0.1"); IPv6 as hex
// groups with colons and an optional dotted tail, and an optional zone after "%" of ASCII
// letters and digits ("fe80::1%3"). The systems' own readers differ on anything else
// (Windows' also takes "127.0.0.1:80" or "[::1]:80" with the port dropped, and octal or short
// IPv4 forms), so texts from outside pass this check before one of them reads them.
bool is_strict_ipv4_text(std::string_view text);
bool is_strict_ipv6_text(std::string_view text);

// "%41" -> "A"; a "%" not followed by two hex digits stays as it is.
std::string percent_decode(std::string_view text);

// application/x-www-form-urlencoded encoding of one value ("1.2 beta" -> "1.2+beta").
std::string form_urlencode(std::string_view value);

}  // namespace qhv
