#include "offline/offline_source.h"

#include <array>
#include <string_view>

namespace qhv::offline {

namespace {

constexpr std::array<std::string_view, 2> kOfflineSourceTypes = {"directory", "zip"};

}  // namespace

// Internally tagged by "type"; the other members of the object are ignored.
json::Read<OfflineSource> read_offline_source(const json::Value& v) {
  if (!v.is_object())
    return std::unexpected(json::invalid_type(v, "internally tagged enum OfflineSource"));
  const json::Value* type = nullptr;
  const json::Value* path = nullptr;
  for (std::size_t i = 0; i < v.keys.size(); ++i) {
    const json::Value** slot = v.keys[i] == "type" ? &type : v.keys[i] == "path" ? &path : nullptr;
    if (slot == nullptr) continue;
    if (*slot != nullptr)
      return std::unexpected(json::duplicate_field(v.key_positions[i], v.keys[i]));
    *slot = &v.items[i];
  }
  if (type == nullptr) return std::unexpected(json::missing_field(v.end, "type"));
  if (!type->is_string()) return std::unexpected(json::invalid_type(*type, "variant identifier"));
  OfflineSource source;
  if (type->text == "directory") {
    source.type = OfflineSource::Type::Directory;
  } else if (type->text == "zip") {
    source.type = OfflineSource::Type::Zip;
  } else {
    return std::unexpected(json::unknown_variant(*type, type->text, kOfflineSourceTypes));
  }
  if (path == nullptr) return std::unexpected(json::missing_field(v.end, "path"));
  auto text = json::read_string(*path);
  if (!text) return std::unexpected(std::move(text).error());
  source.path = std::move(*text);
  return source;
}

}  // namespace qhv::offline
