#include "install/server/dashboard.h"

#include <fmt/format.h>

#include "core/json_record.h"
#include "core/json_stream.h"
#include "install/server/server_messages.h"
#include "install/server/server_text.h"

namespace qhv::install {

namespace {

using json::Field;
using json::Value;

json::Read<PatchEntry> read_patch_entry(const Value& v);
json::Read<RuleEntry> read_rule_entry(const Value& v);
json::Read<Announcement> read_announcement(const Value& v);

json::Read<std::vector<PatchEntry>> read_patches(const Value& v) {
  return json::read_array(v, read_patch_entry);
}
json::Read<std::vector<RuleEntry>> read_rules(const Value& v) {
  return json::read_array(v, read_rule_entry);
}
json::Read<std::optional<DashboardConfig>> read_optional_config(const Value& v) {
  return json::read_optional(v, read_dashboard_config);
}

const Field<PatchEntry> kPatchFields[] = {
    json::field("from_version", &PatchEntry::from_version, json::read_string),
    json::field("to_version", &PatchEntry::to_version, json::read_string),
    json::field("url", &PatchEntry::url, json::read_string),
    json::field("checksum", &PatchEntry::checksum, json::read_string),
    json::field("size", &PatchEntry::size, json::read_u64),
};

const Field<Announcement> kAnnouncementFields[] = {
    json::field("title", &Announcement::title, json::read_string),
    json::field("content", &Announcement::content, json::read_string),
};

const Field<RuleEntry> kRuleFields[] = {
    json::field("icon", &RuleEntry::icon, json::read_string),
    json::field("text", &RuleEntry::text, json::read_string),
};

const Field<DashboardConfig> kConfigFields[] = {
    json::field("offline_package_url", &DashboardConfig::offline_package_url, json::read_string),
    json::field("download_domain", &DashboardConfig::download_domain, json::read_string),
    json::field("docs_url", &DashboardConfig::docs_url, json::read_string),
    json::field("launcher_version", &DashboardConfig::launcher_version, json::read_string),
    json::field("launcher_update_url", &DashboardConfig::launcher_update_url, json::read_string),
    json::field("force_update", &DashboardConfig::force_update, json::read_bool),
    json::field("game_version", &DashboardConfig::game_version, json::read_string),
    json::field("patches", &DashboardConfig::patches, read_patches),
    json::field("announcement", &DashboardConfig::announcement, read_announcement),
    json::field("rules", &DashboardConfig::rules, read_rules),
};

const Field<ApiEnvelope> kEnvelopeFields[] = {
    // Read only: the envelope is never written.
    {"code", json::field_of(&ApiEnvelope::code, json::read_string)},
    {"data", json::field_of(&ApiEnvelope::data, read_optional_config)},
    {"msg", json::field_of(&ApiEnvelope::msg, json::read_string)},
};

json::Read<PatchEntry> read_patch_entry(const Value& v) {
  return json::read_struct<PatchEntry>(v, "PatchEntry", kPatchFields, {});
}
json::Read<RuleEntry> read_rule_entry(const Value& v) {
  return json::read_struct<RuleEntry>(v, "RuleEntry", kRuleFields, {});
}
json::Read<Announcement> read_announcement(const Value& v) {
  return json::read_struct<Announcement>(v, "Announcement", kAnnouncementFields, {});
}

}  // namespace

json::Read<DashboardConfig> read_dashboard_config(const Value& v) {
  return json::read_struct<DashboardConfig>(v, "DashboardConfig", kConfigFields, {});
}

json::Read<ApiEnvelope> read_api_envelope(const Value& v) {
  // In the array form, data has no default: [code] alone is too short.
  if (v.is_array() && v.items.size() < 2) {
    return std::unexpected(
        json::invalid_length(v.end, v.items.size(), "struct ApiEnvelope with 3 elements"));
  }
  return json::read_struct<ApiEnvelope>(v, "ApiEnvelope", kEnvelopeFields, {});
}

json::Read<ApiEnvelope> parse_api_envelope(std::string_view text) {
  auto document = json::parse_bounded(text, {.max_bytes = json::kDashboardMaxBytes}, json::kDashboardMaxValues);
  if (!document) return std::unexpected(std::move(document).error());
  return read_api_envelope(*document);
}

nlohmann::ordered_json dashboard_config_to_json(const DashboardConfig& config) {
  return json::write_struct(config, std::span<const Field<DashboardConfig>>(kConfigFields));
}

void to_json(nlohmann::ordered_json& out, const PatchEntry& entry) {
  out = json::write_struct(entry, std::span<const Field<PatchEntry>>(kPatchFields));
}

void to_json(nlohmann::ordered_json& out, const Announcement& announcement) {
  out = json::write_struct(announcement, std::span<const Field<Announcement>>(kAnnouncementFields));
}

void to_json(nlohmann::ordered_json& out, const RuleEntry& rule) {
  out = json::write_struct(rule, std::span<const Field<RuleEntry>>(kRuleFields));
}

void to_json(nlohmann::ordered_json& out, const DashboardConfig& config) {
  out = dashboard_config_to_json(config);
}

Result<DashboardConfig> dashboard_config_from_body(std::string_view body) {
  auto envelope = parse_api_envelope(body);
  if (!envelope) {
    return fail(
        LauncherError::http(fmt::format(msg::kDashboardParseFailed, msg::kBodyDecodeError)));
  }
  // The code decides first: a failed answer without data reports its code.
  if (envelope->code != "0000") {
    return fail(LauncherError::http(
        fmt::format(msg::kDashboardCodeError, envelope->code, shown_server_text(envelope->msg))));
  }
  if (!envelope->data) return fail(LauncherError::http(std::string(msg::kDashboardDataMissing)));
  return std::move(*envelope->data);
}

}  // namespace qhv::install
