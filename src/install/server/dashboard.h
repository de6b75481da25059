// The dashboard configuration: the server-side launcher settings for every channel (game
// version, download host, patch packages, launcher update, home-screen texts).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "core/error.h"
#include "core/json_read.h"
#include "http/http_client.h"
#include "async/cancellation.h"

namespace qhv::install {

struct PatchEntry {
  std::string from_version;
  std::string to_version;
  std::string url;
  std::string checksum;  // SHA-256 of the package, hexadecimal
  std::uint64_t size = 0;

  bool operator==(const PatchEntry&) const = default;
};

struct Announcement {
  std::string title;
  std::string content;

  bool operator==(const Announcement&) const = default;
};

struct RuleEntry {
  std::string icon;
  std::string text;

  bool operator==(const RuleEntry&) const = default;
};

// The data's "launcher_update_sha256" as it came, read but never written: only the
// self-update checks it, so a value of another type does not make the answer unreadable.
struct OfferedDigest {
  bool is_text = false;
  std::string text;

  bool operator==(const OfferedDigest&) const = default;
};

struct DashboardConfig {
  std::string offline_package_url;
  std::string download_domain;
  std::string docs_url;
  std::string launcher_version;
  std::string launcher_update_url;
  bool force_update = false;
  std::string game_version;
  std::vector<PatchEntry> patches;
  Announcement announcement;
  std::vector<RuleEntry> rules;
  std::optional<OfferedDigest> launcher_update_sha256;  // none when absent or null

  bool operator==(const DashboardConfig&) const = default;
};

// The wrapper of every dashboard answer; only "0000" in code means success.
struct ApiEnvelope {
  std::string code;
  std::optional<DashboardConfig> data;
  std::string msg;

  bool operator==(const ApiEnvelope&) const = default;
};

// Strict readers: every record is an object (unknown keys skipped, a repeated key refused,
// absent keys at their defaults) or an array of its values in order. Null is accepted only
// for the envelope's data; the array form of the envelope must hold data.
json::Read<DashboardConfig> read_dashboard_config(const json::Value& v);
json::Read<ApiEnvelope> read_api_envelope(const json::Value& v);
json::Read<ApiEnvelope> parse_api_envelope(std::string_view text);

// The written form: one object with all ten keys in order, every nested record complete,
// written through the same field tables that read them.
nlohmann::ordered_json dashboard_config_to_json(const DashboardConfig& config);
void to_json(nlohmann::ordered_json& out, const DashboardConfig& config);
void to_json(nlohmann::ordered_json& out, const PatchEntry& entry);
void to_json(nlohmann::ordered_json& out, const Announcement& announcement);
void to_json(nlohmann::ordered_json& out, const RuleEntry& rule);

// The checked configuration from a 2xx body: parse failure, a code other than "0000", or
// no data give the dashboard's own error texts (kind http).
Result<DashboardConfig> dashboard_config_from_body(std::string_view body);

// The limits of one dashboard request; the defaults are the product's, tests shorten them.
struct DashboardFetchOptions {
  std::chrono::milliseconds head_timeout{15000};
  std::chrono::milliseconds total_timeout{30000};  // the body included
  // A job's token: when it is cancelled the request stops and the answer is kind cancelled.
  std::optional<async::CancellationToken> cancel{};
};

// One GET of the dashboard address, used exactly as given, no retry. Kind settings for an
// empty address, kind cancelled once the token is cancelled, else kind http: "GET {}: 服务器无
// 响应 (15s)" without a head in time, "GET {}: 服务器无响应 (30s)" without the whole body.
asio::awaitable<Result<DashboardConfig>> fetch_dashboard_config(http::HttpClient client, std::string url,
                                                                DashboardFetchOptions options = {});

// The same request, answering the 2xx body as it came (checked by dashboard_config_from_body
// afterwards), for a reader that needs a key the configuration does not keep.
asio::awaitable<Result<std::string>> fetch_dashboard_body(http::HttpClient client, std::string url,
                                                          DashboardFetchOptions options = {});

}  // namespace qhv::install
