#include "launch/selection.h"

#include <optional>

namespace qhv::launch {

namespace {

std::optional<json::Error> check_selection_items(const json::Value& items) {
  if (!items.is_object()) return json::invalid_type(items, "a map");
  for (const json::Value& entry : items.items) {
    if (!entry.is_object() && !entry.is_array()) {
      return json::invalid_type(entry, "struct SelectionEntry");
    }
  }
  return std::nullopt;
}

}  // namespace

json::Read<SelectionArg> read_selection_arg(const json::Value& v) {
  if (v.is_array()) {
    if (v.items.size() != 1) {
      return std::unexpected(json::invalid_length(v.end, v.items.size(),
                                                  "struct LaunchOptionSelection with 1 element"));
    }
    if (auto error = check_selection_items(v.items[0])) return std::unexpected(std::move(*error));
    return SelectionArg{v};
  }
  if (!v.is_object()) return std::unexpected(json::invalid_type(v, "struct LaunchOptionSelection"));
  const json::Value* items = nullptr;
  for (std::size_t i = 0; i < v.keys.size(); ++i) {
    if (v.keys[i] != "items") continue;
    if (items != nullptr)
      return std::unexpected(json::duplicate_field(v.key_positions[i], "items"));
    items = &v.items[i];
  }
  if (items == nullptr) return std::unexpected(json::missing_field(v.end, "items"));
  if (auto error = check_selection_items(*items)) return std::unexpected(std::move(*error));
  return SelectionArg{v};
}

}  // namespace qhv::launch
