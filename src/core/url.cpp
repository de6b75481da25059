/*
 * Extracts the host of http and https URLs, checks the text of IP addresses, and handles percent
 * and form encoding. special_url_host cuts out the authority, drops user info and port, and sends
 * a bracketed host to parse_ipv6. Other hosts pass through percent decoding, domain_to_ascii and
 * the forbidden character check, in that order. Only then is a host that ends in a number given to
 * parse_ipv4, so escaped or full-width digits are read as an address too. A failure at any step
 * gives no host.
 */
#include "core/url.h"

#include <unicode/uidna.h>

#include <cstdint>
#include <vector>

#include <fmt/format.h>

#include "core/unicode.h"

namespace qhv {

namespace {

// The digit's value from 0 to 15, or -1. ipv4_number uses it for octal and decimal too, by
// comparing the value with its base.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string percent_decode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      // Together with the loop's own step this passes the whole escape. Decoded output is not
      // scanned again, so "%2541" gives "%41" and not "A".
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

namespace {

// Applied to the decoded and mapped host, so "a%2Fb" is refused: its escape has become a slash by
// then.
bool is_forbidden_domain_char(unsigned char c) {
  if (c <= 0x20 || c == 0x7f) return true;
  switch (c) {
    case '#': case '%': case '/': case ':': case '<': case '>': case '?': case '@':
    case '[': case '\\': case ']': case '^': case '|':
      return true;
    default:
      return false;
  }
}

std::optional<std::string> domain_to_ascii(const std::string& domain) {
  if (is_ascii(domain)) {
    // Names that need no mapping beyond lower-casing, unless a label is already punycode.
    std::string lower = ascii_lower(domain);
    // A name holding "xn--" goes on to ICU even though it is ASCII, so that the encoded label is
    // checked.
    if (lower.find("xn--") == std::string::npos) return lower;
  }
  UErrorCode status = U_ZERO_ERROR;
  UIDNA* idna = uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ |
                                    UIDNA_NONTRANSITIONAL_TO_ASCII,
                                &status);
  if (U_FAILURE(status)) return std::nullopt;
  // There is no second try as in map_case: a result that does not fit is a failure status and
  // gives no host.
  std::vector<char> dest(domain.size() * 4 + 64);
  UIDNAInfo info = UIDNA_INFO_INITIALIZER;
  int32_t n = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()),
                                     dest.data(), static_cast<int32_t>(dest.size()), &info,
                                     &status);
  uidna_close(idna);
  // Length limits of DNS are not part of the URL rules; every other IDNA error is.
  const uint32_t ignored = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                           UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                           UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
  // ICU reports problems of the name in info.errors and problems of the call in status, so both
  // have to be tested.
  if (U_FAILURE(status) || (info.errors & ~ignored) != 0) return std::nullopt;
  return std::string(dest.data(), static_cast<std::size_t>(n));
}

// One IPv4 part: decimal, 0x hex or leading-zero octal. None when it is not a number.
std::optional<std::uint64_t> ipv4_number(std::string_view part) {
  // This makes "1..2" fail. A bare "0x" is different: it is empty only after its prefix is
  // removed, and reads as 0.
  if (part.empty()) return std::nullopt;
  int base = 10;
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    base = 16;
    part.remove_prefix(2);
  } else if (part.size() >= 2 && part[0] == '0') {
    base = 8;
    part.remove_prefix(1);
  }
  std::uint64_t value = 0;
  for (char c : part) {
    int digit = hex_value(c);
    if (digit < 0 || digit >= base) return std::nullopt;
    value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
    // Checked after each digit, so value stays near 2^40 at most and the next multiplication by up
    // to 16 cannot overflow 64 bits. A long run of digits ends here instead of wrapping round to a
    // small number.
    if (value > 0xFFFFFFFFull * 256) return std::nullopt;  // far too big either way
  }
  return value;
}

// Gives at least one part, which lets callers use back() unchecked: the empty text gives one empty
// part, and "a." gives "a" and an empty one. The parts are views into `host`, which must outlive
// them.
std::vector<std::string_view> split_dots(std::string_view host) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = host.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(host.substr(start));
      break;
    }
    parts.push_back(host.substr(start, dot - start));
    start = dot + 1;
  }
  return parts;
}

// Whether the host's last label makes it an IPv4 address (the URL rules' "ends in a number").
bool ends_in_number(std::string_view host) {
  auto parts = split_dots(host);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  std::string_view last = parts.back();
  if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos) return true;
  return ipv4_number(last).has_value() && last.size() >= 2 && last[0] == '0' &&
         (last[1] == 'x' || last[1] == 'X');
}

std::optional<std::string> parse_ipv4(std::string_view host) {
  auto parts = split_dots(host);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<std::uint64_t> numbers;
  for (auto part : parts) {
    auto n = ipv4_number(part);
    if (!n) return std::nullopt;
    numbers.push_back(*n);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  // The last number fills all the bytes the parts before it leave free. Four parts give a limit of
  // 256, one part gives 256 to the fourth power.
  std::uint64_t limit = 1;
  for (std::size_t i = 0; i < 5 - numbers.size(); ++i) limit *= 256;
  if (numbers.back() >= limit) return std::nullopt;
  std::uint64_t address = numbers.back();
  // Earlier parts take one byte each from the top. "127.1" starts from 1 and adds 127 shifted by
  // 24, which is written as 127.0.0.1.
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    address += numbers[i] << (8 * (3 - i));
  }
  return fmt::format("{}.{}.{}.{}", (address >> 24) & 255, (address >> 16) & 255,
                     (address >> 8) & 255, address & 255);
}

std::optional<std::string> parse_ipv6(std::string_view inside) {
  // Accept the usual hex groups with at most one "::" and an optional dotted tail; the
  // written form is the lower-cased input, which is what the launcher needs as a host.
  if (inside.empty()) return std::nullopt;
  for (char c : inside) {
    if (hex_value(c) < 0 && c != ':' && c != '.') return std::nullopt;
  }
  if (inside.find(':') == std::string_view::npos) return std::nullopt;
  std::size_t double_colon = inside.find("::");
  // The second search starts one character after the first match, so ":::" counts as two and is
  // refused.
  if (double_colon != std::string_view::npos &&
      inside.find("::", double_colon + 1) != std::string_view::npos) {
    return std::nullopt;
  }
  return "[" + ascii_lower(inside) + "]";
}

}  // namespace

std::optional<std::string> special_url_host(std::string_view url) {
  std::string text;
  // Leading and trailing C0 controls and spaces go, and tabs and newlines anywhere.
  std::size_t first = 0, last = url.size();
  while (first < last && static_cast<unsigned char>(url[first]) <= 0x20) ++first;
  while (last > first && static_cast<unsigned char>(url[last - 1]) <= 0x20) --last;
  for (char c : url.substr(first, last - first)) {
    if (c != '\t' && c != '\n' && c != '\r') text += c;
  }
  std::size_t colon = text.find(':');
  if (colon == std::string::npos) return std::nullopt;
  std::string scheme = ascii_lower(std::string_view(text).substr(0, colon));
  if (scheme != "http" && scheme != "https") return std::nullopt;

  std::size_t start = colon + 1;
  while (start < text.size() && (text[start] == '/' || text[start] == '\\')) ++start;
  std::size_t end = text.find_first_of("/\\?#", start);
  if (end == std::string::npos) end = text.size();
  std::string_view authority = std::string_view(text).substr(start, end - start);
  // The last "@" ends the user info: "a@b@host" has the host "host".
  if (auto at = authority.rfind('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
  }

  std::string_view host = authority;
  std::string_view port;
  if (host.starts_with('[')) {
    std::size_t close = host.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    std::string_view rest = host.substr(close + 1);
    if (!rest.empty()) {
      if (rest[0] != ':') return std::nullopt;
      port = rest.substr(1);
    }
    if (port.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    // The length is tested first, so std::stoul sees five digits at most and cannot throw for a
    // value out of range.
    if (!port.empty() && (port.size() > 5 || std::stoul(std::string(port)) > 65535)) {
      return std::nullopt;
    }
    return parse_ipv6(host.substr(1, close - 1));
  }
  if (auto c = host.find(':'); c != std::string_view::npos) {
    port = host.substr(c + 1);
    host = host.substr(0, c);
  }
  if (port.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  if (!port.empty()) {
    // Leading zeros do not count towards the five digits, so "000080" is port 80. A port of zeros
    // alone finds no other digit and is accepted.
    std::size_t digits = port.find_first_not_of('0');
    if (digits != std::string_view::npos && port.size() - digits > 5) return std::nullopt;
    if (digits != std::string_view::npos && std::stoul(std::string(port.substr(digits))) > 65535) {
      return std::nullopt;
    }
  }
  if (host.empty()) return std::nullopt;

  auto ascii = domain_to_ascii(percent_decode(host));
  // Mapping can leave nothing of a host that was not empty, such as one made of soft hyphens
  // alone.
  if (!ascii || ascii->empty()) return std::nullopt;
  for (unsigned char c : *ascii) {
    if (is_forbidden_domain_char(c)) return std::nullopt;
  }
  if (ends_in_number(*ascii)) return parse_ipv4(*ascii);
  return ascii;
}

bool is_strict_ipv4_text(std::string_view text) {
  const std::vector<std::string_view> parts = split_dots(text);
  // A trailing dot makes a fifth, empty part, so "127.0.0.1." is refused here although parse_ipv4
  // takes it.
  if (parts.size() != 4) return false;
  for (std::string_view part : parts) {
    if (part.empty() || part.size() > 3 || part.find_first_not_of("0123456789") != std::string_view::npos)
      return false;
    if (part.size() > 1 && part[0] == '0') return false;
    int value = 0;
    for (char c : part) value = value * 10 + (c - '0');
    if (value > 255) return false;
  }
  return true;
}

bool is_strict_ipv6_text(std::string_view text) {
  std::string_view address = text;
  if (const std::size_t percent = text.find('%'); percent != std::string_view::npos) {
    // Cut at the first "%"; a second one falls into the zone and is refused there.
    address = text.substr(0, percent);
    const std::string_view zone = text.substr(percent + 1);
    if (zone.empty()) return false;
    for (char c : zone) {
      if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
    }
  }
  // Only whether there is an answer matters; the bracketed text is dropped. Brackets in the input
  // fail, being neither hex digits, colons nor dots.
  return parse_ipv6(address).has_value();
}

std::string form_urlencode(std::string_view value) {
  std::string out;
  for (unsigned char c : value) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '*' ||
        c == '-' || c == '.' || c == '_') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      // A literal "+" ends up here as "%2B", which keeps it apart from the "+" that stands for a
      // space. Since c is unsigned, the byte C3 is written as "%C3".
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

}  // namespace qhv
