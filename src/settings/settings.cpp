/*
 * Maps the launcher's settings records to and from JSON by way of two field tables, one for a
 * channel's state and one for the whole record. The same settings table serves the reader that
 * works on a parsed value, the reader that works on text, and the writer, so the three agree on
 * names and order. Small adapter functions supply the conversions for optional strings, lists,
 * enums and free-form JSON. Both settings readers are handed the program's defaults along with the
 * table.
 */
#include "settings/settings.h"

#include <array>

#include "core/json_record.h"
#include "core/json_stream.h"
#include "settings/build_config.h"

namespace qhv {

namespace {

using json::Error;
using json::Field;
using json::field_of;
using json::Value;

// Position 0 must stay "verify" and position 1 "patch": read_update_strategy picks the enum value
// by index, and update_strategy_name writes the same words.
constexpr std::array<std::string_view, 2> kStrategyNames = {"verify", "patch"};

json::Read<std::optional<std::string>> read_optional_string(const Value& v) {
  return json::read_optional(v, json::read_string);
}

json::Read<nlohmann::json> read_any(const Value& v) { return json::to_any(v); }

json::Read<std::vector<std::string>> read_string_list(const Value& v) {
  return json::read_array(v, json::read_string);
}

// Starting from an explicit object makes an empty map come out as {}; a default-constructed JSON
// value would be null. The entries follow the map's key order, so equal maps give equal text.
nlohmann::ordered_json write_channels(const std::map<std::string, PerChannelState>& channels) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  for (const auto& [name, state] : channels) out[name] = write_per_channel_state(state);
  return out;
}

// An absent string is written as null, which keeps it distinct from a present but empty one,
// written as "".
nlohmann::ordered_json write_optional_string(const std::optional<std::string>& text) {
  return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json(nullptr);
}

// The plain json type keeps object members sorted by name, which is the written order.
nlohmann::ordered_json write_any(const nlohmann::json& value) {
  // Going through text rebuilds the value in the ordered type with its members in the sorted order
  // of the dump. The dump throws on a string that is not valid UTF-8, and write_launcher_settings
  // turns that into an error.
  return nlohmann::ordered_json::parse(value.dump());
}

nlohmann::ordered_json write_update_strategy(UpdateStrategy strategy) {
  return std::string(update_strategy_name(strategy));
}

// Table order is the written order and the order of the array form.
const Field<PerChannelState> kChannelFields[] = {
    json::field("installed", &PerChannelState::installed, json::read_bool),
    json::field("version", &PerChannelState::version, json::read_string),
    json::field("key", &PerChannelState::key, json::read_string),
    json::field("installed_languages", &PerChannelState::installed_languages, read_string_list),
};

// A member of LauncherSettings without an entry here is neither read nor written, so a new setting
// needs a line in this table as well as in the struct. Moving a line changes the written order.
// Members whose type needs its own JSON form, such as the proxy mode or the strategy, name a write
// function beside the read function, and the two must accept each other's output.
const Field<LauncherSettings> kSettingsFields[] = {
    json::field("schema_version", &LauncherSettings::schema_version, json::read_u32),
    json::field("proxy_mode", &LauncherSettings::proxy_mode, read_proxy_mode, write_proxy_mode),
    json::also_named(json::field("mirror_domain", &LauncherSettings::mirror_domain, json::read_string),
                     "root_config_url"),
    json::field("library_root", &LauncherSettings::library_root, json::read_string),
    json::field("selected_channel", &LauncherSettings::selected_channel, json::read_string),
    json::field("concurrent_downloads", &LauncherSettings::concurrent_downloads, json::read_u32),
    json::streamed("channels", &LauncherSettings::channels,
                   json::map_of(json::struct_of<PerChannelState>("PerChannelState", kChannelFields)),
                   write_channels),
    json::field("launch_option_selection", &LauncherSettings::launch_option_selection, read_any,
                write_any),
    json::field("last_known_official_install_path",
                &LauncherSettings::last_known_official_install_path, read_optional_string,
                write_optional_string),
    json::field("dashboard_api_url", &LauncherSettings::dashboard_api_url, json::read_string),
    json::field("update_strategy", &LauncherSettings::update_strategy, read_update_strategy,
                write_update_strategy),
    json::field("download_hd_textures", &LauncherSettings::download_hd_textures, json::read_bool),
    json::field("launch_via_ea_app", &LauncherSettings::launch_via_ea_app, json::read_bool),
};

}  // namespace

std::string default_mirror_domain() { return std::string(build_config::kDefaultMirrorHost); }

std::string default_dashboard_api_url() {
  return std::string(build_config::kDefaultDashboardUrl);
}

// The struct's own initializers give the fixed defaults, such as 4 concurrent downloads and the
// Patch strategy. Only the two addresses come from the build configuration, so a bare
// LauncherSettings{} has them empty and is not equal to this value.
LauncherSettings default_launcher_settings() {
  LauncherSettings s;
  s.mirror_domain = default_mirror_domain();
  s.dashboard_api_url = default_dashboard_api_url();
  return s;
}

json::Read<UpdateStrategy> read_update_strategy(const Value& v) {
  auto index = json::read_unit_enum(v, kStrategyNames, "UpdateStrategy");
  if (!index) return std::unexpected(index.error());
  return *index == 0 ? UpdateStrategy::Verify : UpdateStrategy::Patch;
}

json::Read<PerChannelState> read_per_channel_state(const Value& v) {
  return json::read_struct<PerChannelState>(v, "PerChannelState", kChannelFields, {});
}

json::Read<LauncherSettings> read_launcher_settings(const Value& v) {
  return json::read_struct<LauncherSettings>(v, "LauncherSettings", kSettingsFields,
                                             default_launcher_settings());
}

// Uses the same table and defaults as read_launcher_settings, but starts from raw text and adds
// two limits: one on bytes and one on the number of values.
json::Read<LauncherSettings> parse_launcher_settings(std::string_view text) {
  // The record is read from the parser's events; only the launch selection, which the
  // settings keep as it came, is built whole, and it is bounded in values.
  const json::ReaderOf<LauncherSettings> reader =
      json::struct_of<LauncherSettings>("LauncherSettings", kSettingsFields);
  return json::read_document_into(text, {.max_bytes = json::kSettingsMaxBytes}, json::kSettingsMaxValues,
                                  default_launcher_settings(), reader);
}

std::string_view update_strategy_name(UpdateStrategy strategy) {
  // Whatever is not Verify is written as "patch", so a third strategy would need a branch here, a
  // name in kStrategyNames and a case in read_update_strategy.
  return strategy == UpdateStrategy::Verify ? "verify" : "patch";
}

nlohmann::ordered_json write_per_channel_state(const PerChannelState& state) {
  return json::write_struct<PerChannelState>(state, kChannelFields);
}

nlohmann::ordered_json launcher_settings_to_json(const LauncherSettings& s) {
  return json::write_struct<LauncherSettings>(s, kSettingsFields);
}

Result<std::string> write_launcher_settings(const LauncherSettings& settings, JsonLayout layout) {
  // Building the tree belongs inside the try as well as the final dump, because write_any dumps
  // and parses the launch selection on the way.
  try {
    // An indent of 2 spreads the text over lines; -1 is the library's value for a single line
    // without added whitespace.
    return launcher_settings_to_json(settings).dump(layout == JsonLayout::Pretty ? 2 : -1);
  } catch (const nlohmann::json::exception& e) {
    return fail(LauncherError::json(e.what()));
  }
}

}  // namespace qhv
