#include "install/server/manifest.h"

#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <fmt/format.h>

#include "core/json_stream.h"
#include "core/paths.h"
#include "core/unicode.h"
#include "install/server/server_messages.h"
#include "install/server/server_text.h"

namespace qhv::install {

namespace {

using json::Field;
using json::field_of;
using json::Value;

json::Read<std::vector<std::string>> read_strings(const Value& v) {
  return json::read_array(v, json::read_string);
}

const Field<FileChunk> kChunkFields[] = {
    {"path", field_of(&FileChunk::path, json::read_string)},
    {"checksum", field_of(&FileChunk::checksum, json::read_string)},
    {"size", field_of(&FileChunk::size, json::read_u64)},
};

const Field<ManifestEntry> kEntryFields[] = {
    {"path", field_of(&ManifestEntry::path, json::read_string)},
    {"checksum", field_of(&ManifestEntry::checksum, json::read_string)},
    {"size", field_of(&ManifestEntry::size, json::read_u64)},
    {"optional", field_of(&ManifestEntry::optional, json::read_bool)},
    {"language", field_of(&ManifestEntry::language, json::read_string)},
    json::read_by("parts", &ManifestEntry::parts,
                  json::array_of(json::struct_of<FileChunk>("FileChunk", kChunkFields, json::StructForms::ObjectOnly))),
};

const Field<GameManifest> kManifestFields[] = {
    json::read_by("files", &GameManifest::files,
                  json::array_of(json::struct_of<ManifestEntry>("ManifestEntry", kEntryFields,
                                                                json::StructForms::ObjectOnly))),
    {"game_version", field_of(&GameManifest::game_version, json::read_string)},
    {"blog_slug", field_of(&GameManifest::blog_slug, json::read_string)},
    {"languages", field_of(&GameManifest::languages, read_strings)},
};

const json::ReaderOf<GameManifest> kManifestReader =
    json::struct_of<GameManifest>("GameManifest", kManifestFields, json::StructForms::ObjectOnly);

}  // namespace

json::Read<GameManifest> read_game_manifest(const Value& v) {
  return json::read_value_into(v, GameManifest{}, kManifestReader);
}

json::Read<GameManifest> parse_game_manifest(std::string_view text) {
  // Read entry by entry from the parser's events: a tree of the whole list would take about
  // 150 bytes per value, many times the document.
  return json::read_document_into(text, {.max_bytes = json::kManifestMaxBytes}, json::kManifestMaxValues,
                                  GameManifest{}, kManifestReader);
}

const std::string* find_unsafe_manifest_path(const GameManifest& manifest) {
  for (const ManifestEntry& entry : manifest.files) {
    if (!is_safe_relative_path(entry.path)) return &entry.path;
    for (const FileChunk& part : entry.parts) {
      if (!is_safe_relative_path(part.path)) return &part.path;
    }
  }
  return nullptr;
}

const std::string* find_conflicting_manifest_path(const GameManifest& manifest) {
  std::unordered_map<std::string, const std::string*> files;  // file -> its checksum
  std::unordered_set<std::string> folders;
  for (const ManifestEntry& entry : manifest.files) {
    // The file as Windows names it: either separator, no empty or "." names, any case.
    const auto names = safe_relative_components(entry.path);
    if (!names) continue;  // refused as unsafe before this is asked
    std::string key;
    for (std::size_t i = 0; i < names->size(); ++i) {
      if (i > 0) key += '/';
      key += ascii_lower((*names)[i]);
      if (i + 1 < names->size()) {
        if (files.contains(key)) return &entry.path;
        folders.insert(key);
      }
    }
    if (folders.contains(key)) return &entry.path;
    auto [it, fresh] = files.emplace(key, &entry.checksum);
    if (!fresh && ascii_lower(*it->second) != ascii_lower(entry.checksum)) return &entry.path;
  }
  return nullptr;
}

Result<GameManifest> manifest_from_body(std::string_view body) {
  auto manifest = parse_game_manifest(body);
  if (!manifest) {
    return fail(LauncherError::manifest(
        fmt::format(msg::kManifestParseFailed, msg::kBodyDecodeError)));
  }
  if (const std::string* unsafe = find_unsafe_manifest_path(*manifest)) {
    return fail(LauncherError::manifest(fmt::format(msg::kManifestUnsafePath, shown_server_text(*unsafe))));
  }
  if (const std::string* twice = find_conflicting_manifest_path(*manifest)) {
    return fail(LauncherError::manifest(fmt::format(msg::kManifestDuplicatePath, shown_server_text(*twice))));
  }
  return std::move(*manifest);
}

}  // namespace qhv::install
