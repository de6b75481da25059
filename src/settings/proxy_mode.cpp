/*
 * Converts a ProxyMode to and from JSON and masks the credentials in a proxy URL. Reading takes an
 * object or a two-element array; both routes turn the kind into an index, then a Kind, and meet in
 * with_content, which decides whether the accompanying URL is required or refused. Failures travel
 * back as the error side of the Read result.
 */
#include "settings/proxy_mode.h"

#include <array>

namespace qhv {

namespace {

// The order is a contract with kind_at, which turns a position here into a Kind. kind_name must
// keep the same spellings, or written settings would not read back.
constexpr std::array<std::string_view, 3> kKindNames = {"system", "custom", "none"};
constexpr std::string_view kExpected = "adjacently tagged enum ProxyMode";

ProxyMode::Kind kind_at(std::size_t index) {
  switch (index) {
    case 0: return ProxyMode::Kind::System;
    case 1: return ProxyMode::Kind::Custom;
    default: return ProxyMode::Kind::None;
  }
}

std::string_view kind_name(ProxyMode::Kind kind) {
  switch (kind) {
    case ProxyMode::Kind::System: return "system";
    case ProxyMode::Kind::Custom: return "custom";
    case ProxyMode::Kind::None: return "none";
  }
  return "none";
}

// The content that goes with a kind: the URL text for custom, null (or nothing) otherwise.
json::Read<ProxyMode> with_content(ProxyMode::Kind kind, const json::Value* content,
                                   json::Position missing_at) {
  if (kind == ProxyMode::Kind::Custom) {
    if (content == nullptr) return std::unexpected(json::missing_field(missing_at, "url"));
    auto url = json::read_string(*content);
    if (!url) return std::unexpected(url.error());
    return ProxyMode::custom(std::move(*url));
  }
  // An explicit null counts as no content, so {"kind":"none","url":null} is accepted while
  // {"kind":"none","url":"x"} is an invalid type.
  if (content != nullptr && !content->is_null()) {
    return std::unexpected(json::invalid_type(*content, "unit variant"));
  }
  return ProxyMode{kind, {}};
}

}  // namespace

nlohmann::ordered_json write_proxy_mode(const ProxyMode& mode) {
  nlohmann::ordered_json j;
  j["kind"] = std::string(kind_name(mode.kind));
  // A URL left over in a mode of another kind is dropped here, in line with operator==, which
  // ignores it too.
  if (mode.kind == ProxyMode::Kind::Custom) j["url"] = mode.url;
  return j;
}

json::Read<ProxyMode> read_proxy_mode(const json::Value& v) {
  if (v.is_array()) {
    if (v.items.size() < 2) {
      return std::unexpected(json::invalid_length(v.end, v.items.size(), "tuple of 2 elements"));
    }
    if (v.items.size() > 2) {
      return std::unexpected(json::invalid_length(v.end, v.items.size(), "tuple of 2 elements"));
    }
    auto index = json::read_unit_enum(v.items[0], kKindNames, "ProxyMode");
    if (!index) return std::unexpected(index.error());
    return with_content(kind_at(*index), &v.items[1], v.end);
  }
  if (!v.is_object()) return std::unexpected(json::invalid_type(v, kExpected));

  const json::Value* kind = nullptr;
  const json::Value* url = nullptr;
  for (std::size_t i = 0; i < v.keys.size(); ++i) {
    // The slot points at whichever local pointer this key fills. A pointer that is already set
    // means the key came twice, even if its first value was null.
    const json::Value** slot = v.keys[i] == "kind" ? &kind : v.keys[i] == "url" ? &url : nullptr;
    if (slot == nullptr) continue;
    if (*slot != nullptr) return std::unexpected(json::duplicate_field(v.key_positions[i], v.keys[i]));
    *slot = &v.items[i];
  }
  if (kind == nullptr) return std::unexpected(json::missing_field(v.end, "kind"));
  auto index = json::read_unit_enum(*kind, kKindNames, "ProxyMode");
  if (!index) return std::unexpected(index.error());
  return with_content(kind_at(*index), url, v.end);
}

std::string redact_proxy_url(std::string_view url) {
  std::size_t start = 0;
  if (auto scheme = url.find("://"); scheme != std::string_view::npos) start = scheme + 3;
  std::size_t authority_end = url.find_first_of("/?#", start);
  if (authority_end == std::string_view::npos) authority_end = url.size();
  std::size_t at = url.rfind('@', authority_end == 0 ? 0 : authority_end - 1);
  if (at == std::string_view::npos || at < start) return std::string(url);
  std::string out(url.substr(0, start));
  out += "***";
  out += url.substr(at);
  return out;
}

}  // namespace qhv
