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

// The manifest read straight from the parser's events into its record, with no value built
// in between: the names and types of the field tables above, checked by hand. Answers only
// whether the document reads; a refused one is read again through the tables, which word
// the refusal.
class ManifestEvents final : public nlohmann::json_sax<nlohmann::json> {
 public:
  explicit ManifestEvents(GameManifest& out) : out_(out) {}

  bool null() override { return skipped(); }
  bool boolean(bool val) override {
    if (slot() != Slot::EntryOptional) return skipped();
    entry().optional = val;
    return true;
  }
  bool number_integer(number_integer_t) override { return skipped(); }  // negative, or "-0"
  bool number_unsigned(number_unsigned_t val) override {
    switch (slot()) {
      case Slot::EntrySize: entry().size = val; return true;
      case Slot::ChunkSize: chunk().size = val; return true;
      default: return skipped();
    }
  }
  bool number_float(number_float_t, const string_t&) override { return skipped(); }
  bool string(string_t& val) override {
    switch (slot()) {
      case Slot::GameVersion: out_.game_version = val; return true;
      case Slot::BlogSlug: out_.blog_slug = val; return true;
      case Slot::EntryPath: entry().path = val; return true;
      case Slot::EntryChecksum: entry().checksum = val; return true;
      case Slot::EntryLanguage: entry().language = val; return true;
      case Slot::ChunkPath: chunk().path = val; return true;
      case Slot::ChunkChecksum: chunk().checksum = val; return true;
      case Slot::Language:
        // The list is a value taken whole, held to the document's value count.
        if (++whole_values_ > json::kManifestMaxValues) return false;
        out_.languages.push_back(val);
        return true;
      default: return skipped();
    }
  }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override {
    if (open_.size() >= json::kMaxDepth) return false;
    switch (slot()) {
      case Slot::Document: return push(Frame::Document);
      case Slot::Entry: out_.files.emplace_back(); return push(Frame::Entry);
      case Slot::Chunk: entry().parts.emplace_back(); return push(Frame::Chunk);
      case Slot::Skip: return push(Frame::Skip);
      default: return false;
    }
  }
  bool start_array(std::size_t) override {
    if (open_.size() >= json::kMaxDepth) return false;
    switch (slot()) {
      case Slot::Files: return push(Frame::Files);
      case Slot::Parts: return push(Frame::Parts);
      case Slot::Languages: whole_values_ = 1; return push(Frame::Languages);
      case Slot::Skip: return push(Frame::Skip);
      default: return false;
    }
  }
  bool end_object() override { return pop(); }
  bool end_array() override { return pop(); }
  bool key(string_t& name) override {
    Open& top = open_.back();
    switch (top.frame) {
      case Frame::Document: return member(top, name, kDocumentMembers);
      case Frame::Entry: return member(top, name, kEntryMembers);
      case Frame::Chunk: return member(top, name, kChunkMembers);
      default: return true;
    }
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  // What the value that begins now is.
  enum class Slot : std::uint8_t {
    Document, Skip, Files, GameVersion, BlogSlug, Languages, Language,
    Entry, EntryPath, EntryChecksum, EntrySize, EntryOptional, EntryLanguage, Parts,
    Chunk, ChunkPath, ChunkChecksum, ChunkSize, After,
  };
  // The containers open.
  enum class Frame : std::uint8_t { Document, Files, Languages, Entry, Parts, Chunk, Skip };
  struct Open {
    Frame frame;
    std::uint8_t seen = 0;  // the members met, one bit per name
  };
  struct Member {
    std::string_view name;
    Slot slot;
  };
  static constexpr Member kDocumentMembers[] = {
      {"files", Slot::Files}, {"game_version", Slot::GameVersion},
      {"blog_slug", Slot::BlogSlug}, {"languages", Slot::Languages}};
  static constexpr Member kEntryMembers[] = {
      {"path", Slot::EntryPath},         {"checksum", Slot::EntryChecksum}, {"size", Slot::EntrySize},
      {"optional", Slot::EntryOptional}, {"language", Slot::EntryLanguage}, {"parts", Slot::Parts}};
  static constexpr Member kChunkMembers[] = {
      {"path", Slot::ChunkPath}, {"checksum", Slot::ChunkChecksum}, {"size", Slot::ChunkSize}};

  Slot slot() const {
    if (open_.empty()) return finished_ ? Slot::After : Slot::Document;
    switch (open_.back().frame) {
      case Frame::Files: return Slot::Entry;
      case Frame::Parts: return Slot::Chunk;
      case Frame::Languages: return Slot::Language;
      case Frame::Skip: return Slot::Skip;
      default: return member_;
    }
  }
  // A value no field takes is read past; any other value of the wrong type refuses.
  bool skipped() const { return slot() == Slot::Skip; }

  // Unknown names are read past; a known one met twice refuses.
  template <std::size_t N>
  bool member(Open& top, const std::string& name, const Member (&members)[N]) {
    for (std::size_t i = 0; i < N; ++i) {
      if (members[i].name != name) continue;
      const auto bit = static_cast<std::uint8_t>(1u << i);
      if ((top.seen & bit) != 0) return false;
      top.seen |= bit;
      member_ = members[i].slot;
      return true;
    }
    member_ = Slot::Skip;
    return true;
  }

  bool push(Frame frame) {
    open_.push_back({frame});
    return true;
  }
  bool pop() {
    open_.pop_back();
    finished_ = open_.empty();
    return true;
  }
  ManifestEntry& entry() { return out_.files.back(); }
  FileChunk& chunk() { return out_.files.back().parts.back(); }

  GameManifest& out_;
  std::vector<Open> open_;
  Slot member_ = Slot::Skip;
  bool finished_ = false;
  std::size_t whole_values_ = 0;
};

}  // namespace

namespace detail {

std::optional<GameManifest> manifest_from_events(std::string_view text) {
  // The refusals made before parsing (see json::parse): the parser would take a NUL byte for
  // the end of the input.
  if (text.size() > json::kManifestMaxBytes || text.starts_with("\xEF\xBB\xBF") ||
      text.find('\0') != std::string_view::npos) {
    return std::nullopt;
  }
  GameManifest out;
  ManifestEvents events(out);
  try {
    if (!nlohmann::json::sax_parse(text.data(), text.data() + text.size(), &events,
                                   nlohmann::json::input_format_t::json, /*strict=*/true)) {
      return std::nullopt;
    }
  } catch (const std::exception&) {
    return std::nullopt;
  }
  return out;
}

}  // namespace detail

json::Read<GameManifest> read_game_manifest(const Value& v) {
  return json::read_value_into(v, GameManifest{}, kManifestReader);
}

json::Read<GameManifest> parse_game_manifest(std::string_view text) {
  // Read entry by entry from the parser's events: a tree of the whole list would take about
  // 150 bytes per value, many times the document. The fast reader answers every document
  // that reads; the tables word the refusal of one that does not.
  if (auto read = detail::manifest_from_events(text)) return std::move(*read);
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
  // Every name seen, as Windows names it (either separator, no empty or "." names, any case):
  // a folder (nullptr) or a file (its checksum). A name never changes kind: that is the
  // conflict looked for.
  std::unordered_map<std::string, const std::string*> names;
  names.reserve(manifest.files.size() + manifest.files.size() / 8);
  std::string key;
  // The folder of the entry before, every name along which is known to be a folder: entries
  // come folder by folder, so most need only their own name looked up.
  std::string known_folder;
  for (const ManifestEntry& entry : manifest.files) {
    key.clear();
    const bool safe = for_each_path_component(entry.path, [&](std::string_view part) {
      if (!is_safe_path_component(part)) return false;
      if (!key.empty()) key += '/';
      for (char c : part) key += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
      return true;
    });
    if (!safe) continue;  // refused as unsafe before this is asked
    const std::size_t cut = key.rfind('/');
    if (cut != std::string::npos && std::string_view(key).substr(0, cut) != known_folder) {
      for (std::size_t at = key.find('/'); at != std::string::npos; at = key.find('/', at + 1)) {
        auto [it, fresh] = names.try_emplace(key.substr(0, at), nullptr);
        if (!fresh && it->second != nullptr) return &entry.path;
      }
      known_folder.assign(key, 0, cut);
    }
    auto [it, fresh] = names.try_emplace(key, &entry.checksum);
    if (fresh) continue;
    if (it->second == nullptr || !ascii_iequals(*it->second, entry.checksum)) return &entry.path;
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
