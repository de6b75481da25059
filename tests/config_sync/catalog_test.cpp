// The key catalogue: its rows, its scope families and its order.
#include <gtest/gtest.h>

#include <array>
#include <set>

#include <fmt/format.h>

#include "config_sync/catalog.h"
#include "config_sync/profile.h"

namespace qhv::config_sync {
namespace {

// Fixes the row order, because sorting goes by a key's position: rows 0 to 9 are mouse and
// keyboard, row 10 is the field of view, and rows 11 to 49 are the controller.
TEST(Catalog, holds_50_unique_keys_in_three_section_blocks) {
  const auto catalog = config_key_catalog();
  ASSERT_EQ(catalog.size(), 50u);
  EXPECT_EQ(catalog[0].key, "mouse_sensitivity");
  EXPECT_EQ(catalog[10], (ConfigKeyDef{"cl_fovScale", "视野（FOV）", ConfigSection::Fov}));
  EXPECT_EQ(catalog[49].key, "gamepad_trigger_threshold");
  // A set drops duplicates, so a final size of 50 shows that no key occurs twice.
  std::set<std::string_view> keys;
  for (std::size_t i = 0; i < catalog.size(); ++i) {
    keys.insert(catalog[i].key);
    const ConfigSection expected = i < 10   ? ConfigSection::MouseKeyboard
                                   : i == 10 ? ConfigSection::Fov
                                             : ConfigSection::Controller;
    EXPECT_EQ(catalog[i].section, expected) << catalog[i].key;
    EXPECT_EQ(catalog_position(catalog[i].key), i);
    // Compares addresses: the lookup must return the catalogue's own row, not an equal copy.
    EXPECT_EQ(find_catalog_key(catalog[i].key), &catalog[i]);
  }
  EXPECT_EQ(keys.size(), 50u);
}

TEST(Catalog, the_scope_families_follow_the_level_names) {
  const std::array<std::string_view, 8> levels = {"1 倍镜 / 机械瞄具", "2 倍镜", "3 倍镜", "4 倍镜",
                                                  "6 倍镜", "8 倍镜", "10 倍镜", "未使用倍镜"};
  // Describes eight neighbouring rows whose keys end in the level, 0 to 7. Levels 0 and 7 have
  // labels of their own, and the rest are built from one pattern.
  struct Family {
    std::size_t first_row;  // zero-based
    std::string_view stem;
    std::string level0;
    std::string middle;  // levels 1-6, "{}" for the level name
    std::string level7;
  };
  const std::vector<Family> families = {
      {2, "mouse_zoomed_sensitivity_scalar_", "ADS 鼠标灵敏度倍率（默认 / 1 倍镜）", "{} ADS 鼠标灵敏度倍率",
       "未使用倍镜的 ADS 鼠标灵敏度倍率（保留项）"},
      {12, "gamepad_aim_speed_ads_", "ADS 视线灵敏度（默认 / 1 倍镜）", "{} ADS 视线灵敏度",
       "未使用倍镜的 ADS 视线灵敏度（保留项）"},
      {20, "gamepad_ads_advanced_sensitivity_scalar_", "1 倍镜 / 机械瞄具 ADS 灵敏度倍率",
       "{} ADS 灵敏度倍率", "未使用倍镜的 ADS 灵敏度倍率（保留项）"},
  };
  const auto catalog = config_key_catalog();
  for (const Family& family : families) {
    for (std::size_t level = 0; level < 8; ++level) {
      const ConfigKeyDef& row = catalog[family.first_row + level];
      EXPECT_EQ(row.key, fmt::format("{}{}", family.stem, level));
      // For example, level 1 of the first family is row 3 and its label starts with the name of
      // the 2x scope. The pattern is chosen at run time, so fmt::runtime is needed to pass it as a
      // format string.
      const std::string label = level == 0   ? family.level0
                                : level == 7 ? family.level7
                                             : fmt::format(fmt::runtime(family.middle), levels[level]);
      EXPECT_EQ(row.label, label) << row.key;
    }
  }
  // The level-0 label of the third family is the general rule's own.
  EXPECT_EQ(families[2].level0, fmt::format("{} ADS 灵敏度倍率", levels[0]));
}

TEST(Catalog, keys_match_exactly) {
  // Near misses: other case, an extra character, a leading space, a level just past 7, a two-digit
  // level and the empty key. None may match by prefix or after trimming.
  for (std::string_view key : {"MOUSE_SENSITIVITY", "mouse_sensitivity2", " mouse_sensitivity",
                               "mouse_zoomed_sensitivity_scalar_8", "gamepad_aim_speed_ads_10", ""}) {
    EXPECT_EQ(find_catalog_key(key), nullptr) << key;
    EXPECT_EQ(catalog_position(key), kNotInCatalog) << key;
  }
}

TEST(Catalog, sorts_entries_stably_with_unknown_keys_last) {
  auto entry = [](std::string key, std::string value) {
    return ProfileEntry{std::move(key), std::move(value), {}};
  };
  // The two unknown keys are given as zzz and then aaa. They must stay in that order at the end,
  // so they are not sorted by name.
  std::vector<ProfileEntry> entries = {entry("zzz", "1"),          entry("gamepad_aim_speed", "2"),
                                       entry("cl_fovScale", "3"),  entry("aaa", "4"),
                                       entry("mouse_sensitivity", "5")};
  sort_profile_keys(entries);
  std::vector<std::string> order;
  for (const auto& e : entries) order.push_back(e.key);
  EXPECT_EQ(order, (std::vector<std::string>{"mouse_sensitivity", "cl_fovScale",
                                             "gamepad_aim_speed", "zzz", "aaa"}));
  EXPECT_TRUE(catalog_key_rank("cl_fovScale", "gamepad_aim_speed"));
  EXPECT_FALSE(catalog_key_rank("gamepad_aim_speed", "cl_fovScale"));
  EXPECT_TRUE(catalog_key_rank("gamepad_trigger_threshold", "unknown"));
  // Two unknown keys rank equal, so neither comes before the other, and a stable sort keeps them
  // as they were.
  EXPECT_FALSE(catalog_key_rank("unknown", "other"));
}

}  // namespace
}  // namespace qhv::config_sync
