/*
 * Turns the text of a dashboard answer into a checked DashboardConfig, and a configuration back
 * into JSON. Field tables, one per record, drive both directions, so the read and written forms
 * cannot drift apart. Text goes through parse_api_envelope into an ApiEnvelope, whose data part is
 * filled by the configuration reader, and dashboard_config_from_body then judges the code and the
 * data. The tables and readers are built from top to bottom when the program starts, and later
 * ones use earlier ones, so a table must stay above the reader that names it.
 */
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

using json::ReaderOf;

// Every record is read part by part, so that an answer is never held as a tree.
template <class T>
auto written_as_json() {
  // The conversion finds the to_json overloads below by the value's type, a vector element by
  // element, so nested records are written through their own tables.
  return [](const T& value) { return nlohmann::ordered_json(value); };
}

// The order of the lines matters: it is the order of the written keys, and the place of each value
// when a record comes as an array.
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

// Ten entries can be written. The last, launcher_update_sha256, is given a reader only, so it
// never appears in the written form, though in the array form it is still read as the eleventh
// value.
const Field<DashboardConfig> kConfigFields[] = {
    json::field("offline_package_url", &DashboardConfig::offline_package_url, json::read_string),
    json::field("download_domain", &DashboardConfig::download_domain, json::read_string),
    json::field("docs_url", &DashboardConfig::docs_url, json::read_string),
    json::field("launcher_version", &DashboardConfig::launcher_version, json::read_string),
    json::field("launcher_update_url", &DashboardConfig::launcher_update_url, json::read_string),
    json::field("force_update", &DashboardConfig::force_update, json::read_bool),
    json::field("game_version", &DashboardConfig::game_version, json::read_string),
    json::streamed("patches", &DashboardConfig::patches,
                   json::array_of(json::struct_of<PatchEntry>("PatchEntry", kPatchFields)),
                   written_as_json<std::vector<PatchEntry>>()),
    json::streamed("announcement", &DashboardConfig::announcement,
                   json::struct_of<Announcement>("Announcement", kAnnouncementFields),
                   written_as_json<Announcement>()),
    json::streamed("rules", &DashboardConfig::rules,
                   json::array_of(json::struct_of<RuleEntry>("RuleEntry", kRuleFields)),
                   written_as_json<std::vector<RuleEntry>>()),
    {"launcher_update_sha256",
     json::field_of(&DashboardConfig::launcher_update_sha256,
                    [](const Value& v) -> json::Read<std::optional<OfferedDigest>> {
                      if (v.is_null()) return std::nullopt;
                      // A value of another type is kept as a mark instead of refused: 5 gives
                      // is_text false with an empty text, while "ab" gives true and "ab".
                      return OfferedDigest{v.is_string(), v.is_string() ? v.text : std::string()};
                    })},
};

const ReaderOf<DashboardConfig> kConfigReader = json::struct_of<DashboardConfig>("DashboardConfig", kConfigFields);

// A null data reads as no data, so the answer still parses and dashboard_config_from_body can
// report the code or the missing data.
const Field<ApiEnvelope> kEnvelopeFields[] = {
    // Read only: the envelope is never written.
    {"code", json::field_of(&ApiEnvelope::code, json::read_string)},
    json::read_by("data", &ApiEnvelope::data, json::null_or(kConfigReader)),
    {"msg", json::field_of(&ApiEnvelope::msg, json::read_string)},
};

// In the array form, data has no default: [code] alone is too short.
class EnvelopeReader final : public json::ValueReader {
 public:
  // Wraps the table-driven reader and passes every event on to it; only the count of children and
  // the check at the close are added.
  explicit EnvelopeReader(ApiEnvelope& out) : fields_(json::struct_reader<ApiEnvelope>("ApiEnvelope", kEnvelopeFields, out)) {}
  bool takes_whole(json::Type type) const override { return fields_->takes_whole(type); }
  std::optional<json::Error> value(const Value& v) override { return fields_->value(v); }
  std::optional<json::Error> open(json::Type type, json::Position pos) override {
    array_ = type == json::Type::Array;
    return fields_->open(type, pos);
  }
  Child child(const std::string* key, json::Position key_pos) override {
    // Object members are counted too, but close looks at the count only for an array.
    ++count_;
    return fields_->child(key, key_pos);
  }
  std::optional<json::Error> child_done() override { return fields_->child_done(); }
  std::optional<json::Error> close(json::Position end) override {
    // ["0000"] counts 1 and is refused, ["0000", null] counts 2 and passes without data. An object
    // with only a code passes as well, since its absent keys keep their defaults.
    if (array_ && count_ < 2) return json::invalid_length(end, count_, "struct ApiEnvelope with 3 elements");
    return fields_->close(end);
  }

 private:
  std::unique_ptr<json::ValueReader> fields_;
  bool array_ = false;
  std::size_t count_ = 0;
};

// Each read needs a new EnvelopeReader, because array_ and count_ belong to a single envelope.
const ReaderOf<ApiEnvelope> kEnvelopeReader = [](ApiEnvelope& out) -> std::unique_ptr<json::ValueReader> {
  return std::make_unique<EnvelopeReader>(out);
};

}  // namespace

json::Read<DashboardConfig> read_dashboard_config(const Value& v) {
  return json::read_value_into(v, DashboardConfig{}, kConfigReader);
}

json::Read<ApiEnvelope> read_api_envelope(const Value& v) { return json::read_value_into(v, ApiEnvelope{}, kEnvelopeReader); }

json::Read<ApiEnvelope> parse_api_envelope(std::string_view text) {
  // The dashboard's own limits on bytes and on values apply here, so an oversized answer ends as a
  // failed read.
  return json::read_document_into(text, {.max_bytes = json::kDashboardMaxBytes}, json::kDashboardMaxValues,
                                  ApiEnvelope{}, kEnvelopeReader);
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

// An answer of {} parses with an empty code, so it ends in the code error, not in the one for
// missing data.
Result<DashboardConfig> dashboard_config_from_body(std::string_view body) {
  auto envelope = parse_api_envelope(body);
  if (!envelope) {
    // The reader's own error is dropped; the message carries a fixed text in its place.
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
