#include "install/server/manifest.h"

#include <fmt/format.h>

#include "core/paths.h"
#include "install/server/server_messages.h"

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

// A path as a message may show it: control characters would break the line.
std::string printable(std::string_view path) {
  std::string out(path);
  for (char& c : out) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  }
  return out;
}

}  // namespace

json::Read<GameManifest> read_game_manifest(const Value& v) {
  return json::read_struct<GameManifest>(v, "GameManifest", kManifestFields, {},
                                         json::StructForms::ObjectOnly);
}

json::Read<GameManifest> parse_game_manifest(std::string_view text) {
  auto document = json::parse(text);
  if (!document) return std::unexpected(std::move(document).error());
  return read_game_manifest(*document);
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

Result<GameManifest> manifest_from_body(std::string_view body) {
  auto manifest = parse_game_manifest(body);
  if (!manifest) {
    return fail(LauncherError::manifest(
        fmt::format(msg::kManifestParseFailed, msg::kBodyDecodeError)));
  }
  if (const std::string* unsafe = find_unsafe_manifest_path(*manifest)) {
    return fail(LauncherError::manifest(fmt::format(msg::kManifestUnsafePath, printable(*unsafe))));
  }
  return std::move(*manifest);
}

}  // namespace qhv::install
