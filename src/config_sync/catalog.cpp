/*
 * Holds the table of known settings and answers questions about a key's row and its place in the
 * order. The table's own row order is the sort order, so there is no separate rank to maintain. A
 * hash map from key to row index is built from the table on first use; position lookup goes
 * through it, and both row lookup and comparison build on position lookup. Nothing changes after
 * that, so the spans, views and pointers handed out stay valid for the whole run.
 */
#include "config_sync/catalog.h"

#include <array>
#include <string>
#include <unordered_map>

namespace qhv::config_sync {

namespace {

using S = ConfigSection;

// Moving a row changes the order of everything sorted by this table. kCatalogSize must change with
// the number of rows: too many rows fail to compile, but too few leave trailing rows with an empty
// key. The number that ends a per-scope key is an index and not the magnification: 3 is the 4x
// scope, but 4 is 6x, 5 is 8x and 6 is 10x.
constexpr std::array<ConfigKeyDef, kCatalogSize> kCatalog = {{
    {"mouse_sensitivity", "鼠标灵敏度", S::MouseKeyboard},
    {"mouse_use_per_scope_sensitivity_scalars", "启用每倍镜 ADS 鼠标灵敏度", S::MouseKeyboard},
    {"mouse_zoomed_sensitivity_scalar_0", "ADS 鼠标灵敏度倍率（默认 / 1 倍镜）", S::MouseKeyboard},
    {"mouse_zoomed_sensitivity_scalar_1", "2 倍镜 ADS 鼠标灵敏度倍率", S::MouseKeyboard},
    {"mouse_zoomed_sensitivity_scalar_2", "3 倍镜 ADS 鼠标灵敏度倍率", S::MouseKeyboard},
    {"mouse_zoomed_sensitivity_scalar_3", "4 倍镜 ADS 鼠标灵敏度倍率", S::MouseKeyboard},
    {"mouse_zoomed_sensitivity_scalar_4", "6 倍镜 ADS 鼠标灵敏度倍率", S::MouseKeyboard},
    {"mouse_zoomed_sensitivity_scalar_5", "8 倍镜 ADS 鼠标灵敏度倍率", S::MouseKeyboard},
    {"mouse_zoomed_sensitivity_scalar_6", "10 倍镜 ADS 鼠标灵敏度倍率", S::MouseKeyboard},
    {"mouse_zoomed_sensitivity_scalar_7", "未使用倍镜的 ADS 鼠标灵敏度倍率（保留项）", S::MouseKeyboard},
    {"cl_fovScale", "视野（FOV）", S::Fov},
    {"gamepad_aim_speed", "视线灵敏度", S::Controller},
    {"gamepad_aim_speed_ads_0", "ADS 视线灵敏度（默认 / 1 倍镜）", S::Controller},
    {"gamepad_aim_speed_ads_1", "2 倍镜 ADS 视线灵敏度", S::Controller},
    {"gamepad_aim_speed_ads_2", "3 倍镜 ADS 视线灵敏度", S::Controller},
    {"gamepad_aim_speed_ads_3", "4 倍镜 ADS 视线灵敏度", S::Controller},
    {"gamepad_aim_speed_ads_4", "6 倍镜 ADS 视线灵敏度", S::Controller},
    {"gamepad_aim_speed_ads_5", "8 倍镜 ADS 视线灵敏度", S::Controller},
    {"gamepad_aim_speed_ads_6", "10 倍镜 ADS 视线灵敏度", S::Controller},
    {"gamepad_aim_speed_ads_7", "未使用倍镜的 ADS 视线灵敏度（保留项）", S::Controller},
    {"gamepad_ads_advanced_sensitivity_scalar_0", "1 倍镜 / 机械瞄具 ADS 灵敏度倍率", S::Controller},
    {"gamepad_ads_advanced_sensitivity_scalar_1", "2 倍镜 ADS 灵敏度倍率", S::Controller},
    {"gamepad_ads_advanced_sensitivity_scalar_2", "3 倍镜 ADS 灵敏度倍率", S::Controller},
    {"gamepad_ads_advanced_sensitivity_scalar_3", "4 倍镜 ADS 灵敏度倍率", S::Controller},
    {"gamepad_ads_advanced_sensitivity_scalar_4", "6 倍镜 ADS 灵敏度倍率", S::Controller},
    {"gamepad_ads_advanced_sensitivity_scalar_5", "8 倍镜 ADS 灵敏度倍率", S::Controller},
    {"gamepad_ads_advanced_sensitivity_scalar_6", "10 倍镜 ADS 灵敏度倍率", S::Controller},
    {"gamepad_ads_advanced_sensitivity_scalar_7", "未使用倍镜的 ADS 灵敏度倍率（保留项）", S::Controller},
    {"gamepad_use_per_scope_sensitivity_scalars", "启用每倍镜 ADS 灵敏度倍率", S::Controller},
    {"gamepad_use_per_scope_ads_settings", "启用每倍镜 ADS 视线灵敏度", S::Controller},
    {"gamepad_custom_enabled", "自定义视角控制（ALC）", S::Controller},
    {"gamepad_custom_ads_pitch", "ALC ADS 上下移动速度", S::Controller},
    {"gamepad_custom_ads_yaw", "ALC ADS 左右移动速度", S::Controller},
    {"gamepad_custom_ads_turn_pitch", "ALC ADS 转向额外上下移动", S::Controller},
    {"gamepad_custom_ads_turn_yaw", "ALC ADS 转向额外左右移动", S::Controller},
    {"gamepad_custom_ads_turn_time", "ALC ADS 转向启动时间", S::Controller},
    {"gamepad_custom_ads_turn_delay", "ALC ADS 转向启动延迟", S::Controller},
    {"gamepad_custom_hip_pitch", "ALC 上下移动速度", S::Controller},
    {"gamepad_custom_hip_yaw", "ALC 左右移动速度", S::Controller},
    {"gamepad_custom_hip_turn_pitch", "ALC 转向额外上下移动", S::Controller},
    {"gamepad_custom_hip_turn_yaw", "ALC 转向额外左右移动", S::Controller},
    {"gamepad_custom_hip_turn_time", "ALC 转向启动时间", S::Controller},
    {"gamepad_custom_hip_turn_delay", "ALC 转向启动延迟", S::Controller},
    {"gamepad_custom_curve", "ALC 响应曲线", S::Controller},
    {"gamepad_custom_deadzone_in", "ALC 死区", S::Controller},
    {"gamepad_custom_deadzone_out", "ALC 外部阈值", S::Controller},
    {"gamepad_deadzone_index_look", "视角死区", S::Controller},
    {"gamepad_deadzone_index_move", "移动死区", S::Controller},
    {"gamepad_look_curve", "基础响应曲线", S::Controller},
    {"gamepad_trigger_threshold", "扳机死区", S::Controller},
}};

const std::unordered_map<std::string_view, std::size_t>& positions() {
  // A local static is initialised once, on the first call, even when several threads arrive
  // together. Its keys are views of string literals, so the map owns no text and cannot dangle.
  static const std::unordered_map<std::string_view, std::size_t> map = [] {
    std::unordered_map<std::string_view, std::size_t> m;
    // emplace keeps the first entry for a key, so a key listed twice would resolve to its earlier
    // row and the later one could not be reached by key.
    for (std::size_t i = 0; i < kCatalog.size(); ++i) m.emplace(kCatalog[i].key, i);
    return m;
  }();
  return map;
}

}  // namespace

std::span<const ConfigKeyDef> config_key_catalog() { return kCatalog; }

// Counts from zero: mouse_sensitivity gives 0, cl_fovScale 10 and gamepad_trigger_threshold 49.
// Matching is exact, so cl_fovscale gives kNotInCatalog.
std::size_t catalog_position(std::string_view key) {
  const auto& map = positions();
  auto it = map.find(key);
  return it == map.end() ? kNotInCatalog : it->second;
}

const ConfigKeyDef* find_catalog_key(std::string_view key) {
  const std::size_t position = catalog_position(key);
  // kNotInCatalog is the largest size_t and must be ruled out before it is used as an index. The
  // pointer refers to the static table, so callers neither free it nor outlive it.
  return position == kNotInCatalog ? nullptr : &kCatalog[position];
}

bool catalog_key_rank(std::string_view a, std::string_view b) {
  // Strictly less, as sorting algorithms require. Two keys outside the catalogue share the same
  // position, so neither sorts before the other; a stable sort leaves them in the order given.
  return catalog_position(a) < catalog_position(b);
}

}  // namespace qhv::config_sync
