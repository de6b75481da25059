#include "settings/settings.h"

#include <array>

#include "settings/build_config.h"

namespace qhv {

namespace {

using json::Error;
using json::Field;
using json::field_of;
using json::Value;

constexpr std::array<std::string_view, 2> kStrategyNames = {"verify", "patch"};

json::Read<std::map<std::string, PerChannelState>> read_channels(const Value& v) {
  if (!v.is_object()) return std::unexpected(json::invalid_type(v, "a map"));
  std::map<std::string, PerChannelState> out;
  for (std::size_t i = 0; i < v.keys.size(); ++i) {
    auto state = read_per_channel_state(v.items[i]);
    if (!state) return std::unexpected(state.error());
    out.insert_or_assign(v.keys[i], std::move(*state));  // a repeated channel: the later wins
  }
  return out;
}

json::Read<std::optional<std::string>> read_optional_string(const Value& v) {
  return json::read_optional(v, json::read_string);
}

json::Read<nlohmann::json> read_any(const Value& v) { return json::to_any(v); }

json::Read<std::vector<std::string>> read_string_list(const Value& v) {
  return json::read_array(v, json::read_string);
}

const Field<PerChannelState> kChannelFields[] = {
    {"installed", field_of(&PerChannelState::installed, json::read_bool)},
    {"version", field_of(&PerChannelState::version, json::read_string)},
    {"key", field_of(&PerChannelState::key, json::read_string)},
    {"installed_languages", field_of(&PerChannelState::installed_languages, read_string_list)},
};

const Field<LauncherSettings> kSettingsFields[] = {
    {"schema_version", field_of(&LauncherSettings::schema_version, json::read_u32)},
    {"proxy_mode", field_of(&LauncherSettings::proxy_mode, read_proxy_mode)},
    {"mirror_domain", field_of(&LauncherSettings::mirror_domain, json::read_string), false,
     "root_config_url"},
    {"library_root", field_of(&LauncherSettings::library_root, json::read_string)},
    {"selected_channel", field_of(&LauncherSettings::selected_channel, json::read_string)},
    {"concurrent_downloads", field_of(&LauncherSettings::concurrent_downloads, json::read_u32)},
    {"channels", field_of(&LauncherSettings::channels, read_channels)},
    {"launch_option_selection", field_of(&LauncherSettings::launch_option_selection, read_any)},
    {"last_known_official_install_path",
     field_of(&LauncherSettings::last_known_official_install_path, read_optional_string)},
    {"dashboard_api_url", field_of(&LauncherSettings::dashboard_api_url, json::read_string)},
    {"update_strategy", field_of(&LauncherSettings::update_strategy, read_update_strategy)},
    {"download_hd_textures", field_of(&LauncherSettings::download_hd_textures, json::read_bool)},
    {"launch_via_ea_app", field_of(&LauncherSettings::launch_via_ea_app, json::read_bool)},
};

}  // namespace

std::string default_mirror_domain() { return std::string(build_config::kDefaultMirrorHost); }

std::string default_dashboard_api_url() {
  return std::string(build_config::kDefaultDashboardUrl);
}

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

std::string_view update_strategy_name(UpdateStrategy strategy) {
  return strategy == UpdateStrategy::Verify ? "verify" : "patch";
}

nlohmann::ordered_json write_per_channel_state(const PerChannelState& state) {
  nlohmann::ordered_json j;
  j["installed"] = state.installed;
  j["version"] = state.version;
  j["key"] = state.key;
  j["installed_languages"] = state.installed_languages;
  return j;
}

nlohmann::ordered_json launcher_settings_to_json(const LauncherSettings& s) {
  nlohmann::ordered_json j;
  j["schema_version"] = s.schema_version;
  j["proxy_mode"] = write_proxy_mode(s.proxy_mode);
  j["mirror_domain"] = s.mirror_domain;
  j["library_root"] = s.library_root;
  j["selected_channel"] = s.selected_channel;
  j["concurrent_downloads"] = s.concurrent_downloads;
  nlohmann::ordered_json channels = nlohmann::ordered_json::object();
  for (const auto& [name, state] : s.channels) channels[name] = write_per_channel_state(state);
  j["channels"] = std::move(channels);
  // The plain json type keeps object members sorted by name, which is the written order.
  j["launch_option_selection"] = nlohmann::ordered_json::parse(s.launch_option_selection.dump());
  if (s.last_known_official_install_path) {
    j["last_known_official_install_path"] = *s.last_known_official_install_path;
  } else {
    j["last_known_official_install_path"] = nullptr;
  }
  j["dashboard_api_url"] = s.dashboard_api_url;
  j["update_strategy"] = std::string(update_strategy_name(s.update_strategy));
  j["download_hd_textures"] = s.download_hd_textures;
  j["launch_via_ea_app"] = s.launch_via_ea_app;
  return j;
}

Result<std::string> write_launcher_settings(const LauncherSettings& settings, JsonLayout layout) {
  try {
    return launcher_settings_to_json(settings).dump(layout == JsonLayout::Pretty ? 2 : -1);
  } catch (const nlohmann::json::exception& e) {
    return fail(LauncherError::json(e.what()));
  }
}

}  // namespace qhv
