/*
 * Parses the JSON that tells the offline import where its package lies, turning it into an
 * OfflineSource or a typed read error. Both accepted layouts, the tagged object and the pair, end
 * in make_source, which reads the variant first and the path second. That order fixes which error
 * is reported when both are bad.
 */
#include "offline/offline_source.h"

#include <array>
#include <string_view>

namespace qhv::offline {

namespace {

// The accepted names, handed to the unknown-variant error; the comparisons in read_variant spell
// them out again, so a new variant has to be added in both places.
constexpr std::array<std::string_view, 2> kOfflineSourceTypes = {"directory", "zip"};

// The variant: its name as a string, or an object whose one key names it with the value null.
json::Read<OfflineSource::Type> read_variant(const json::Value& v) {
  const json::Value* name = &v;
  if (v.is_object()) {
    // The count is tested first, so items[0] is not touched for an empty object.
    if (v.keys.size() != 1 || !v.items[0].is_null())
      return std::unexpected(json::invalid_type(v, "variant identifier"));
    if (v.keys[0] == "directory") return OfflineSource::Type::Directory;
    if (v.keys[0] == "zip") return OfflineSource::Type::Zip;
    return std::unexpected(json::unknown_variant(v, v.keys[0], kOfflineSourceTypes));
  }
  if (!name->is_string()) return std::unexpected(json::invalid_type(v, "variant identifier"));
  if (name->text == "directory") return OfflineSource::Type::Directory;
  if (name->text == "zip") return OfflineSource::Type::Zip;
  return std::unexpected(json::unknown_variant(v, v.text, kOfflineSourceTypes));
}

json::Read<OfflineSource> make_source(const json::Value& type, const json::Value& path) {
  auto variant = read_variant(type);
  if (!variant) return std::unexpected(std::move(variant).error());
  auto text = json::read_string(path);
  if (!text) return std::unexpected(std::move(text).error());
  return OfflineSource{*variant, std::move(*text)};
}

}  // namespace

// Internally tagged by "type" (the other members are ignored), or the two-element sequence
// [variant, path].
json::Read<OfflineSource> read_offline_source(const json::Value& v) {
  if (v.is_array()) {
    if (v.items.size() != 2)
      return std::unexpected(json::invalid_length(v.pos, v.items.size(), "tuple variant OfflineSource with 2 elements"));
    return make_source(v.items[0], v.items[1]);
  }
  if (!v.is_object())
    return std::unexpected(json::invalid_type(v, "internally tagged enum OfflineSource"));
  const json::Value* type = nullptr;
  const json::Value* path = nullptr;
  for (std::size_t i = 0; i < v.keys.size(); ++i) {
    // Other keys map to no slot and are skipped, even when repeated; a second "type" or "path"
    // finds its slot filled and is refused at that key's position.
    const json::Value** slot = v.keys[i] == "type" ? &type : v.keys[i] == "path" ? &path : nullptr;
    if (slot == nullptr) continue;
    if (*slot != nullptr)
      return std::unexpected(json::duplicate_field(v.key_positions[i], v.keys[i]));
    *slot = &v.items[i];
  }
  if (type == nullptr) return std::unexpected(json::missing_field(v.end, "type"));
  // Read here as well as in make_source, so that {"type": "rar"} is reported as an unknown variant
  // and not as a missing path.
  auto variant = read_variant(*type);
  if (!variant) return std::unexpected(std::move(variant).error());
  if (path == nullptr) return std::unexpected(json::missing_field(v.end, "path"));
  return make_source(*type, *path);
}

}  // namespace qhv::offline
