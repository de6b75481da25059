/*
 * Turns the text of a dashboard answer into a DashboardConfig and writes a config back out as
 * JSON. Reading runs from parse_api_envelope through read_api_envelope to the struct readers, each
 * driven by a table that pairs a JSON name with a member and its reader; nested objects and lists
 * use the same scheme. dashboard_config_from_body sits on top and reduces the outcome to a config
 * or an error of kind http. The writer is spelled out by hand and shares no table with the
 * readers, so a new field needs an entry in both.
 */
#include "install/dashboard.h"

#include <fmt/format.h>

#include "install/server_messages.h"

namespace qhv::install {

namespace {

using json::Field;
using json::field_of;
using json::Value;

// Declared ahead because the tables and list readers below name these functions, while their
// bodies need tables that are defined later.
json::Read<PatchEntry> read_patch_entry(const Value& v);
json::Read<RuleEntry> read_rule_entry(const Value& v);
json::Read<Announcement> read_announcement(const Value& v);

json::Read<std::vector<PatchEntry>> read_patches(const Value& v) {
  return json::read_array(v, read_patch_entry);
}
json::Read<std::vector<RuleEntry>> read_rules(const Value& v) {
  return json::read_array(v, read_rule_entry);
}
// Lets the envelope hold no config at all, so that dashboard_config_from_body can look at the code
// before it asks for data.
json::Read<std::optional<DashboardConfig>> read_optional_config(const Value& v) {
  return json::read_optional(v, read_dashboard_config);
}

const Field<PatchEntry> kPatchFields[] = {
    {"from_version", field_of(&PatchEntry::from_version, json::read_string)},
    {"to_version", field_of(&PatchEntry::to_version, json::read_string)},
    {"url", field_of(&PatchEntry::url, json::read_string)},
    {"checksum", field_of(&PatchEntry::checksum, json::read_string)},
    {"size", field_of(&PatchEntry::size, json::read_u64)},
};

const Field<Announcement> kAnnouncementFields[] = {
    {"title", field_of(&Announcement::title, json::read_string)},
    {"content", field_of(&Announcement::content, json::read_string)},
};

const Field<RuleEntry> kRuleFields[] = {
    {"icon", field_of(&RuleEntry::icon, json::read_string)},
    {"text", field_of(&RuleEntry::text, json::read_string)},
};

const Field<DashboardConfig> kConfigFields[] = {
    {"offline_package_url", field_of(&DashboardConfig::offline_package_url, json::read_string)},
    {"download_domain", field_of(&DashboardConfig::download_domain, json::read_string)},
    {"docs_url", field_of(&DashboardConfig::docs_url, json::read_string)},
    {"launcher_version", field_of(&DashboardConfig::launcher_version, json::read_string)},
    {"launcher_update_url", field_of(&DashboardConfig::launcher_update_url, json::read_string)},
    {"force_update", field_of(&DashboardConfig::force_update, json::read_bool)},
    {"game_version", field_of(&DashboardConfig::game_version, json::read_string)},
    {"patches", field_of(&DashboardConfig::patches, read_patches)},
    {"announcement", field_of(&DashboardConfig::announcement, read_announcement)},
    {"rules", field_of(&DashboardConfig::rules, read_rules)},
};

// Keep code, data, msg in this order: the array form gives its values by position, as in [code,
// data, msg].
const Field<ApiEnvelope> kEnvelopeFields[] = {
    {"code", field_of(&ApiEnvelope::code, json::read_string)},
    {"data", field_of(&ApiEnvelope::data, read_optional_config)},
    {"msg", field_of(&ApiEnvelope::msg, json::read_string)},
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
    // ["0000"] has one item and is refused here with length 1, and [] with length 0; two items or
    // more go on to read_struct.
    return std::unexpected(
        json::invalid_length(v.end, v.items.size(), "struct ApiEnvelope with 3 elements"));
  }
  return json::read_struct<ApiEnvelope>(v, "ApiEnvelope", kEnvelopeFields, {});
}

// Bad syntax and a wrong shape come back through the same error type, so the caller has one
// failure to test.
json::Read<ApiEnvelope> parse_api_envelope(std::string_view text) {
  auto document = json::parse(text);
  if (!document) return std::unexpected(std::move(document).error());
  return read_api_envelope(*document);
}

// ordered_json keeps insertion order, so the order of the assignments is the order of the keys in
// the output.
nlohmann::ordered_json dashboard_config_to_json(const DashboardConfig& config) {
  using nlohmann::ordered_json;
  // Starting from array() makes an empty list come out as []; a default-constructed value would
  // come out as null.
  ordered_json patches = ordered_json::array();
  for (const PatchEntry& p : config.patches) {
    ordered_json entry;
    entry["from_version"] = p.from_version;
    entry["to_version"] = p.to_version;
    entry["url"] = p.url;
    entry["checksum"] = p.checksum;
    entry["size"] = p.size;
    patches.push_back(std::move(entry));
  }
  ordered_json rules = ordered_json::array();
  for (const RuleEntry& r : config.rules) {
    ordered_json entry;
    entry["icon"] = r.icon;
    entry["text"] = r.text;
    rules.push_back(std::move(entry));
  }
  ordered_json announcement;
  announcement["title"] = config.announcement.title;
  announcement["content"] = config.announcement.content;

  ordered_json out;
  out["offline_package_url"] = config.offline_package_url;
  out["download_domain"] = config.download_domain;
  out["docs_url"] = config.docs_url;
  out["launcher_version"] = config.launcher_version;
  out["launcher_update_url"] = config.launcher_update_url;
  out["force_update"] = config.force_update;
  out["game_version"] = config.game_version;
  out["patches"] = std::move(patches);
  out["announcement"] = std::move(announcement);
  out["rules"] = std::move(rules);
  return out;
}

// nlohmann finds this overload by argument-dependent lookup, which lets a DashboardConfig be
// assigned straight to an ordered_json.
void to_json(nlohmann::ordered_json& out, const DashboardConfig& config) {
  out = dashboard_config_to_json(config);
}

Result<DashboardConfig> dashboard_config_from_body(std::string_view body) {
  auto envelope = parse_api_envelope(body);
  if (!envelope) {
    // The parser's own error is not passed on; the message carries a fixed text instead.
    return fail(
        LauncherError::http(fmt::format(msg::kDashboardParseFailed, msg::kBodyDecodeError)));
  }
  // The code decides first: a failed answer without data reports its code.
  if (envelope->code != "0000") {
    // The code is compared as text, so "0" or "000" lands here just as an error code does.
    return fail(LauncherError::http(
        fmt::format(msg::kDashboardCodeError, envelope->code, envelope->msg)));
  }
  if (!envelope->data) return fail(LauncherError::http(std::string(msg::kDashboardDataMissing)));
  return std::move(*envelope->data);
}

}  // namespace qhv::install
