// The control protocol of the native test server (qhv-test-server): one JSON object per line
// each way. A request names its operation in "op"; its answer holds "ok": true and the
// operation's values, or "ok": false and "error". Routes and request records travel whole,
// bodies as base64 (they are bytes, JSON strings are UTF-8).
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "support/loopback_server.h"

namespace qhv::test::wire {

// The longest line either side reads: room for a body of about 190 MiB.
inline constexpr std::size_t kMaxLine = 256u << 20;

nlohmann::json route_json(const Route& route);
std::expected<Route, std::string> route_from_json(const nlohmann::json& json);

nlohmann::json record_json(const RequestRecord& record);
std::expected<RequestRecord, std::string> record_from_json(const nlohmann::json& json);

std::string base64(std::string_view bytes);
// Fails when `text` is not base64 in the standard alphabet with padding.
std::expected<std::string, std::string> from_base64(std::string_view text);

// One line of the protocol: the object as compact JSON and a newline. Strings that are not
// UTF-8 fail here (the caller answers with the reason) rather than travel changed.
std::expected<std::string, std::string> line(const nlohmann::json& message);

// An answer: {"ok": true, ...values} or {"ok": false, "error": ...}.
nlohmann::json ok(nlohmann::json values = nlohmann::json::object());
nlohmann::json error(std::string_view text);

}  // namespace qhv::test::wire
