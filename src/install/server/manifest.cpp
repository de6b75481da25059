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

json::Read<FileChunk> read_file_chunk(const Value& v);
json::Read<ManifestEntry> read_manifest_entry(const Value& v);

json::Read<std::vector<FileChunk>> read_chunks(const Value& v) {
  return json::read_array(v, read_file_chunk);
}
json::Read<std::vector<ManifestEntry>> read_entries(const Value& v) {
  return json::read_array(v, read_manifest_entry);
}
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
    {"parts", field_of(&ManifestEntry::parts, read_chunks)},
};

const Field<GameManifest> kManifestFields[] = {
    {"files", field_of(&GameManifest::files, read_entries)},
    {"game_version", field_of(&GameManifest::game_version, json::read_string)},
    {"blog_slug", field_of(&GameManifest::blog_slug, json::read_string)},
    {"languages", field_of(&GameManifest::languages, read_strings)},
};

json::Read<FileChunk> read_file_chunk(const Value& v) {
  return json::read_struct<FileChunk>(v, "FileChunk", kChunkFields, {},
                                      json::StructForms::ObjectOnly);
}

json::Read<ManifestEntry> read_manifest_entry(const Value& v) {
  return json::read_struct<ManifestEntry>(v, "ManifestEntry", kEntryFields, {},
                                          json::StructForms::ObjectOnly);
}

}  // namespace

json::Read<GameManifest> read_game_manifest(const Value& v) {
  return json::read_struct<GameManifest>(v, "GameManifest", kManifestFields, {},
                                         json::StructForms::ObjectOnly);
}

json::Read<GameManifest> parse_game_manifest(std::string_view text) {
  // The entries are read one at a time as they arrive: a tree of the whole list would take
  // about 150 bytes per value, many times the document.
  std::vector<ManifestEntry> files;
  const json::StreamedArray entries{"files", [&files](Value&& v) -> std::optional<json::Error> {
                                      auto entry = read_manifest_entry(v);
                                      if (!entry) return std::move(entry).error();
                                      files.push_back(std::move(*entry));
                                      return std::nullopt;
                                    }};
  auto document = json::parse_streaming(text, {.max_bytes = json::kManifestMaxBytes}, entries);
  if (!document) return std::unexpected(std::move(document).error());
  auto manifest = read_game_manifest(*document);
  if (!manifest) return manifest;
  manifest->files = std::move(files);
  return manifest;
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
