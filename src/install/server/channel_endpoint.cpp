#include "install/server/channel_endpoint.h"

#include <fmt/format.h>

#include "core/unicode.h"
#include "core/url.h"
#include "install/server/server_messages.h"
#include "install/server/server_text.h"

namespace qhv::install {

namespace {

std::string_view strip_trailing_slashes(std::string_view text) {
  while (text.ends_with('/')) text.remove_suffix(1);
  return text;
}

// Where the authority of an absolute URL text ends (at the first "/", "\", "?" or "#"
// after the scheme's slashes), and where it starts.
std::pair<std::size_t, std::size_t> authority_range(std::string_view url) {
  std::size_t start = url.find(':');
  if (start == std::string_view::npos) return {0, 0};
  ++start;
  while (start < url.size() && (url[start] == '/' || url[start] == '\\')) ++start;
  std::size_t end = url.find_first_of("/\\?#", start);
  if (end == std::string_view::npos) end = url.size();
  return {start, end};
}

// A short description of why a URL text does not parse, in the usual URL-parser words.
std::string url_fault(std::string_view url) {
  auto [start, end] = authority_range(url);
  std::string_view authority = url.substr(start, end - start);
  if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::string_view host = authority;
  if (!host.starts_with('[')) {
    if (auto colon = host.find(':'); colon != std::string_view::npos) {
      std::string_view port = host.substr(colon + 1);
      host = host.substr(0, colon);
      if (port.find_first_not_of("0123456789") != std::string_view::npos || port.size() > 5 ||
          (!port.empty() && std::stoul(std::string(port)) > 65535)) {
        return "invalid port number";
      }
    }
  } else {
    return "invalid IPv6 address";
  }
  if (host.empty()) return "empty host";
  if (!is_ascii(host)) return "invalid international domain name";
  return "invalid domain character";
}

// Percent-encodes what a URL parser would encode after the host: controls, space, quotes,
// angle brackets and every non-ASCII byte (in the path also "`", "{" and "}", in the
// query also "'"). Existing escapes and every other character stay as written.
std::string encode_after_host(std::string_view url) {
  auto [start, end] = authority_range(url);
  std::string out(url.substr(0, end));
  bool in_query = false;
  bool in_fragment = false;
  for (std::size_t i = end; i < url.size(); ++i) {
    const auto c = static_cast<unsigned char>(url[i]);
    if (c == '?' && !in_query && !in_fragment) in_query = true;
    if (c == '#' && !in_fragment) in_fragment = true;
    bool encode = c <= 0x20 || c == '"' || c == '<' || c == '>' || c >= 0x7F;
    if (!in_query && !in_fragment) encode = encode || c == '`' || c == '{' || c == '}';
    if (in_query && !in_fragment) encode = encode || c == '\'';
    if (in_fragment) encode = encode || c == '`';
    if (encode) {
      out += fmt::format("%{:02X}", c);
    } else if (c == '\\' && !in_query && !in_fragment) {
      out += '/';  // an http(s) path reads a backslash as a separator
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace

std::string channel_dir_name(std::string_view channel) {
  if (to_upper_full(channel) == "LIVE") return "live_game";
  return to_lower_full(channel);
}

ChannelEndpoint mirror_channel_base(std::string_view domain, std::string_view channel) {
  std::string_view host = strip_trailing_slashes(trim_white_space(domain));
  ChannelEndpoint endpoint;
  endpoint.channel = std::string(channel);
  endpoint.game_url = fmt::format("https://{}/launcher/{}", host, channel_dir_name(channel));
  return endpoint;
}

std::string join_mirror_url(const ChannelEndpoint& endpoint, std::string_view relative_path) {
  std::string rel(relative_path);
  for (char& c : rel) {
    if (c == '\\') c = '/';
  }
  return fmt::format("{}/{}", strip_trailing_slashes(endpoint.game_url), rel);
}

std::string endpoint_file_url(const ChannelEndpoint& endpoint, std::string_view file_name) {
  return fmt::format("{}/{}", strip_trailing_slashes(endpoint.game_url), file_name);
}

std::string to_request_url(std::string_view text) {
  if (!special_url_host(text)) return std::string(text);
  // As a URL parser reads it: no C0 controls or spaces at either end, no tab or line break
  // anywhere.
  std::size_t first = 0, last = text.size();
  while (first < last && static_cast<unsigned char>(text[first]) <= 0x20) ++first;
  while (last > first && static_cast<unsigned char>(text[last - 1]) <= 0x20) --last;
  std::string cleaned;
  for (char c : text.substr(first, last - first)) {
    if (c != '\t' && c != '\n' && c != '\r') cleaned += c;
  }
  return encode_after_host(cleaned);
}

Result<std::string> manifest_url(const ChannelEndpoint& endpoint,
                                 const std::optional<std::string>& version) {
  std::string text = endpoint_file_url(endpoint, "checksums.json");
  if (!special_url_host(text)) {
    return fail(LauncherError::manifest(fmt::format(msg::kManifestUrlInvalid, url_fault(text))));
  }
  std::string url = to_request_url(text);
  if (version) {
    std::string_view trimmed = trim_white_space(*version);
    if (!trimmed.empty()) {
      std::string pair = "version=" + form_urlencode(trimmed);
      // The pair goes at the end of the query, before any fragment.
      std::size_t hash = url.find('#');
      std::string fragment = hash == std::string::npos ? "" : url.substr(hash);
      if (hash != std::string::npos) url.resize(hash);
      std::size_t question = url.find('?');
      if (question == std::string::npos) {
        url += '?';
      } else if (question + 1 < url.size()) {
        url += '&';
      }
      url += pair;
      url += fragment;
    }
  }
  return url;
}

std::vector<std::pair<std::string, std::string>> channel_key_headers(
    const ChannelEndpoint& endpoint) {
  if (endpoint.requires_key && !endpoint.key.empty()) return {{"channel-key", endpoint.key}};
  return {};
}

}  // namespace qhv::install
