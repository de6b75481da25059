// The launcher's persistent configuration, as held in memory and written to settings.json.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.h"
#include "core/json_read.h"
#include "settings/proxy_mode.h"

namespace qhv {

enum class UpdateStrategy { Verify, Patch };

struct PerChannelState {
  bool installed = false;
  std::string version;
  std::string key;
  std::vector<std::string> installed_languages;

  bool operator==(const PerChannelState&) const = default;
};

struct LauncherSettings {
  std::uint32_t schema_version = 1;
  ProxyMode proxy_mode;
  std::string mirror_domain;
  std::string library_root;
  std::string selected_channel;
  std::uint32_t concurrent_downloads = 4;
  std::map<std::string, PerChannelState> channels;
  nlohmann::json launch_option_selection;  // kept as received, never interpreted
  std::optional<std::string> last_known_official_install_path;
  std::string dashboard_api_url;
  UpdateStrategy update_strategy = UpdateStrategy::Patch;
  bool download_hd_textures = false;
  bool launch_via_ea_app = true;

  bool operator==(const LauncherSettings&) const = default;
};

std::string default_mirror_domain();
std::string default_dashboard_api_url();
LauncherSettings default_launcher_settings();

enum class JsonLayout { Pretty, Compact };

json::Read<LauncherSettings> read_launcher_settings(const json::Value& v);
// settings.json's text, with its byte cap, read without a tree of the whole document.
json::Read<LauncherSettings> parse_launcher_settings(std::string_view text);
json::Read<PerChannelState> read_per_channel_state(const json::Value& v);
json::Read<UpdateStrategy> read_update_strategy(const json::Value& v);

nlohmann::ordered_json launcher_settings_to_json(const LauncherSettings& settings);
nlohmann::ordered_json write_per_channel_state(const PerChannelState& state);
std::string_view update_strategy_name(UpdateStrategy strategy);

// The JSON text in the given layout; fails only if the JSON writer does (kind other,
// "JSON 解析: {}").
Result<std::string> write_launcher_settings(const LauncherSettings& settings, JsonLayout layout);

}  // namespace qhv
