// The fixed list of settings configuration sync knows: key, Chinese label and group, in the
// order that lists, generated profiles and parsed profiles follow.
#pragma once

#include <cstddef>
#include <limits>
#include <span>
#include <string_view>

#include "config_sync/records.h"

namespace qhv::config_sync {

struct ConfigKeyDef {
  std::string_view key;  // exactly as the game's files write it (case-sensitive)
  std::string_view label;
  ConfigSection section;
  bool operator==(const ConfigKeyDef&) const = default;
};

inline constexpr std::size_t kCatalogSize = 50;

// The 50 rows in catalogue order: rows 1-10 mouse_keyboard, 11 fov, 12-50 controller.
std::span<const ConfigKeyDef> config_key_catalog();

// The row of a key (exact match), or nullptr.
const ConfigKeyDef* find_catalog_key(std::string_view key);

// A key's zero-based catalogue position; keys outside the catalogue sort after all others.
inline constexpr std::size_t kNotInCatalog = std::numeric_limits<std::size_t>::max();
std::size_t catalog_position(std::string_view key);

// Whether `a` sorts before `b` in catalogue order.
bool catalog_key_rank(std::string_view a, std::string_view b);

}  // namespace qhv::config_sync
