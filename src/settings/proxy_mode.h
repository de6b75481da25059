// How outgoing HTTP is routed: the system's proxy setting, one custom proxy, or none.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "core/json_read.h"

namespace qhv {

struct ProxyMode {
  enum class Kind { System, Custom, None };

  Kind kind = Kind::None;
  std::string url;  // only for Kind::Custom

  static ProxyMode none() { return {}; }
  static ProxyMode system() { return {Kind::System, {}}; }
  static ProxyMode custom(std::string proxy_url) { return {Kind::Custom, std::move(proxy_url)}; }

  // Same kind and, for custom, the same URL byte for byte.
  bool operator==(const ProxyMode& other) const {
    return kind == other.kind && (kind != Kind::Custom || url == other.url);
  }
};

// {"kind":"system"}, {"kind":"custom","url":"..."}, {"kind":"none"}.
nlohmann::ordered_json write_proxy_mode(const ProxyMode& mode);

// Accepts the object form ("kind" and "url" in either order, other members ignored; the
// kind as a name or a one-member {"name": null} object) and the two-element array form.
json::Read<ProxyMode> read_proxy_mode(const json::Value& v);

// A proxy URL fit for logs and error texts: user information is shown as "***".
std::string redact_proxy_url(std::string_view url);

}  // namespace qhv
