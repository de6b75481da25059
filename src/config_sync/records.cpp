/*
 * Turns configuration-sync records into JSON and back through static tables of field descriptors,
 * where an entry ties a JSON name to a struct member and carries a reader, a writer or both. The
 * to_json overloads hand a record and its table to write_record, and nlohmann calls them again for
 * nested records and lists. Reading goes through read_record, and a list member's reader calls the
 * reader of its element record, so those are defined innermost first. The page's request is first
 * reduced to one value per member name, while a manifest is parsed from bytes under a size cap.
 */
#include "config_sync/records.h"

#include <array>
#include <span>
#include <unordered_map>
#include <utility>

#include "core/json_record.h"

namespace qhv::config_sync {

namespace {

// Indexed by the numeric value of ConfigSection, for writing and for reading alike, so the order
// here must follow the enumerators: Fov is 2 and gives "fov". The same holds for kStatusNames and
// PreviewStatus.
constexpr std::array<std::string_view, 3> kSectionNames = {"mouse_keyboard", "controller", "fov"};
constexpr std::array<std::string_view, 3> kStatusNames = {"replace", "unchanged", "missing"};

// Every field of these records is required; records that are only written have no reader.
template <class T, class M, class R>
json::Field<T> both(std::string_view name, M T::*member, R read) {
  // json::field supplies the rest of the descriptor; the required flag makes a read fail when the
  // member is absent instead of keeping the default.
  json::Field<T> f = json::field(name, member, std::move(read));
  f.required = true;
  return f;
}

template <class T, class M, class R>
json::Field<T> read_only(std::string_view name, M T::*member, R read) {
  // No writer is set, so a table holding such a field is for read_record and must not be given to
  // write_record.
  return {name, json::field_of(member, std::move(read)), true};
}

template <class T, class M>
json::Field<T> written(std::string_view name, M T::*member) {
  // The second slot, the reader, stays empty, so a table with such a field is for writing. The
  // lambda holds the member pointer by value because it outlives this call inside a static table.
  // Constructing ordered_json from the member picks the matching to_json, which is how nested
  // records and lists of them get written.
  return {name, {}, true, {}, [member](const T& record) { return nlohmann::ordered_json(record.*member); }};
}

// Optional text: always written, null when there is no value.
template <class T>
json::Field<T> written_optional(std::string_view name, std::optional<std::string> T::*member) {
  // The return type is spelled out because the two returns, nullptr and a string, would otherwise
  // deduce different types.
  return {name, {}, true, {}, [member](const T& record) -> nlohmann::ordered_json {
            const auto& text = record.*member;
            if (!text) return nullptr;
            return *text;
          }};
}

json::Read<std::vector<std::string>> read_text_list(const json::Value& v) {
  return json::read_array(v, json::read_string);
}

template <class T>
json::Read<T> read_record(const json::Value& v, std::string_view name,
                          std::span<const json::Field<T>> fields) {
  // Reading starts from a default T{}. The tables used here list all members of their records as
  // required, so a successful read has replaced those defaults.
  return json::read_struct<T>(v, name, fields, T{}, json::StructForms::ObjectOnly);
}

template <class T, std::size_t N>
nlohmann::ordered_json write_record(const T& record, const std::array<json::Field<T>, N>& fields) {
  return json::write_struct(record, std::span<const json::Field<T>>(fields));
}

// The tables, one per record, in declaration order.

const std::array<json::Field<ConfigFileFingerprint>, 3>& fingerprint_fields() {
  // Built on the first call and kept for the rest of the program, so the returned reference stays
  // valid; the later tables work the same way. The array size must match the list: one initializer
  // too many does not compile, while one too few leaves an empty descriptor at the end.
  static const std::array<json::Field<ConfigFileFingerprint>, 3> fields = {
      both("path", &ConfigFileFingerprint::path, json::read_string),
      both("sha256", &ConfigFileFingerprint::sha256, json::read_string),
      both("size", &ConfigFileFingerprint::size, json::read_u64),
  };
  return fields;
}

json::Read<ConfigFileFingerprint> read_fingerprint(const json::Value& v) {
  return read_record<ConfigFileFingerprint>(v, "ConfigFileFingerprint", fingerprint_fields());
}

// A conflicting key, say with values "1" and "2", is written with value null, both texts in values
// and conflict true. That sets it apart from an absent key, which also has value null but an empty
// values list.
const std::array<json::Field<GameConfigEntry>, 8>& entry_fields() {
  static const std::array<json::Field<GameConfigEntry>, 8> fields = {
      written("key", &GameConfigEntry::key),
      written("label", &GameConfigEntry::label),
      written("section", &GameConfigEntry::section),
      written("present", &GameConfigEntry::present),
      written_optional("value", &GameConfigEntry::value),
      written("values", &GameConfigEntry::values),
      written("locations", &GameConfigEntry::locations),
      written("conflict", &GameConfigEntry::conflict),
  };
  return fields;
}

const std::array<json::Field<GameConfigSnapshot>, 5>& snapshot_fields() {
  static const std::array<json::Field<GameConfigSnapshot>, 5> fields = {
      written("game", &GameConfigSnapshot::game),
      written("detected", &GameConfigSnapshot::detected),
      written("root_path", &GameConfigSnapshot::root_path),
      written("files", &GameConfigSnapshot::files),
      written("entries", &GameConfigSnapshot::entries),
  };
  return fields;
}

const std::array<json::Field<GameConfigScanResult>, 2>& scan_result_fields() {
  static const std::array<json::Field<GameConfigScanResult>, 2> fields = {
      written("vorn", &GameConfigScanResult::vorn),
      written("qv", &GameConfigScanResult::qv),
  };
  return fields;
}

const std::array<json::Field<GeneratedConfigContent>, 6>& generated_fields() {
  static const std::array<json::Field<GeneratedConfigContent>, 6> fields = {
      written("source_game", &GeneratedConfigContent::source_game),
      written("content", &GeneratedConfigContent::content),
      written("keys", &GeneratedConfigContent::keys),
      written("has_mouse", &GeneratedConfigContent::has_mouse),
      written("has_controller", &GeneratedConfigContent::has_controller),
      written("has_fov", &GeneratedConfigContent::has_fov),
  };
  return fields;
}

// Readable as well as writable, because a preview that was sent out comes back inside the apply
// request as expected_preview. A field added here is therefore also demanded from the page.
const std::array<json::Field<ApplyPreviewItem>, 6>& item_fields() {
  static const std::array<json::Field<ApplyPreviewItem>, 6> fields = {
      both("key", &ApplyPreviewItem::key, json::read_string),
      both("label", &ApplyPreviewItem::label, json::read_string),
      both("section", &ApplyPreviewItem::section, read_config_section),
      both("desired", &ApplyPreviewItem::desired, json::read_string),
      both("current_values", &ApplyPreviewItem::current_values, read_text_list),
      both("status", &ApplyPreviewItem::status, read_preview_status),
  };
  return fields;
}

json::Read<ApplyPreviewItem> read_item(const json::Value& v) {
  return read_record<ApplyPreviewItem>(v, "ApplyPreviewItem", item_fields());
}

const std::array<json::Field<TargetApplyPreview>, 7>& target_fields() {
  // The lambdas bind an element reader to read_array, since a field's reader takes just the JSON
  // value. The four counts are read as sent, not recomputed from items.
  static const std::array<json::Field<TargetApplyPreview>, 7> fields = {
      both("game", &TargetApplyPreview::game, read_config_game),
      both("files", &TargetApplyPreview::files,
           [](const json::Value& v) { return json::read_array(v, read_fingerprint); }),
      both("replace_count", &TargetApplyPreview::replace_count, json::read_u64),
      both("unchanged_count", &TargetApplyPreview::unchanged_count, json::read_u64),
      both("missing_count", &TargetApplyPreview::missing_count, json::read_u64),
      both("conflict_count", &TargetApplyPreview::conflict_count, json::read_u64),
      both("items", &TargetApplyPreview::items,
           [](const json::Value& v) { return json::read_array(v, read_item); }),
  };
  return fields;
}

json::Read<TargetApplyPreview> read_target(const json::Value& v) {
  return read_record<TargetApplyPreview>(v, "TargetApplyPreview", target_fields());
}

const std::array<json::Field<ConfigApplyPreview>, 3>& preview_fields() {
  static const std::array<json::Field<ConfigApplyPreview>, 3> fields = {
      both("content_sha256", &ConfigApplyPreview::content_sha256, json::read_string),
      both("selected_keys", &ConfigApplyPreview::selected_keys, read_text_list),
      both("targets", &ConfigApplyPreview::targets,
           [](const json::Value& v) { return json::read_array(v, read_target); }),
  };
  return fields;
}

json::Read<ConfigApplyPreview> read_preview(const json::Value& v) {
  return read_record<ConfigApplyPreview>(v, "ConfigApplyPreview", preview_fields());
}

// Built from read_only fields, so the request has no to_json counterpart. expected_preview pulls
// in the whole nested preview, where a missing member, such as a target's missing_count, is an
// error too.
const std::array<json::Field<ApplyConfigRequest>, 5>& request_fields() {
  static const std::array<json::Field<ApplyConfigRequest>, 5> fields = {
      read_only("content", &ApplyConfigRequest::content, json::read_string),
      read_only("selected_keys", &ApplyConfigRequest::selected_keys, read_text_list),
      read_only("target_games", &ApplyConfigRequest::target_games, read_config_game_list),
      read_only("expected_preview", &ApplyConfigRequest::expected_preview, read_preview),
      read_only("source_label", &ApplyConfigRequest::source_label, json::read_string),
  };
  return fields;
}

const std::array<json::Field<TargetApplyResult>, 5>& target_result_fields() {
  static const std::array<json::Field<TargetApplyResult>, 5> fields = {
      written("game", &TargetApplyResult::game),
      written("replaced", &TargetApplyResult::replaced),
      written("unchanged", &TargetApplyResult::unchanged),
      written("missing", &TargetApplyResult::missing),
      written_optional("backup_id", &TargetApplyResult::backup_id),
  };
  return fields;
}

const std::array<json::Field<ApplyConfigResult>, 1>& apply_result_fields() {
  static const std::array<json::Field<ApplyConfigResult>, 1> fields = {
      written("targets", &ApplyConfigResult::targets),
  };
  return fields;
}

const std::array<json::Field<BackupFileRecord>, 3>& backup_file_fields() {
  // relative_path is accepted here as any string; whether it names a restorable file is decided
  // later, in restore_game_config_backup.
  static const std::array<json::Field<BackupFileRecord>, 3> fields = {
      both("relative_path", &BackupFileRecord::relative_path, json::read_string),
      both("sha256", &BackupFileRecord::sha256, json::read_string),
      both("size", &BackupFileRecord::size, json::read_u64),
  };
  return fields;
}

json::Read<BackupFileRecord> read_backup_file(const json::Value& v) {
  return read_record<BackupFileRecord>(v, "BackupFileRecord", backup_file_fields());
}

const std::array<json::Field<ConfigBackupRecord>, 7>& backup_fields() {
  // Used in both directions, so renaming a member or adding a required one makes manifests already
  // on disk unreadable.
  static const std::array<json::Field<ConfigBackupRecord>, 7> fields = {
      both("id", &ConfigBackupRecord::id, json::read_string),
      both("game", &ConfigBackupRecord::game, read_config_game),
      both("created_at_ms", &ConfigBackupRecord::created_at_ms, json::read_u64),
      both("label", &ConfigBackupRecord::label, json::read_string),
      both("operation_source", &ConfigBackupRecord::operation_source, json::read_string),
      both("files", &ConfigBackupRecord::files,
           [](const json::Value& v) { return json::read_array(v, read_backup_file); }),
      both("total_size", &ConfigBackupRecord::total_size, json::read_u64),
  };
  return fields;
}

// The value as a JSON map would hold it: of a member given twice only the last one stays.
json::Value last_member_wins(const json::Value& v) {
  // Scalars are copied whole. Arrays and objects are rebuilt below, because repeated members may
  // sit at any depth.
  if (!v.is_array() && !v.is_object()) return v;
  json::Value out;
  out.type = v.type;
  out.pos = v.pos;
  out.end = v.end;
  if (v.is_array()) {
    out.items.reserve(v.items.size());
    for (const json::Value& item : v.items) out.items.push_back(last_member_wins(item));
    return out;
  }
  // First pass: later indexes overwrite earlier ones, so the map ends with the last index of a
  // name. Its string_view keys refer to v.keys, which stays untouched while the map lives.
  std::unordered_map<std::string_view, std::size_t> last;
  for (std::size_t i = 0; i < v.keys.size(); ++i) last[v.keys[i]] = i;
  for (std::size_t i = 0; i < v.keys.size(); ++i) {
    // Second pass: an entry stays when its index is that last one. Names a, b, a give a=2 and b=1,
    // so index 0 is dropped and the result holds b, then a. The three parallel lists must be
    // extended together to keep names, positions and values aligned.
    if (last[v.keys[i]] != i) continue;
    out.keys.push_back(v.keys[i]);
    out.key_positions.push_back(v.key_positions[i]);
    out.items.push_back(last_member_wins(v.items[i]));
  }
  return out;
}

}  // namespace

std::string_view config_section_name(ConfigSection section) {
  // The value must be one of the declared enumerators, as it is used directly as an index. The
  // view refers to a string literal and stays valid for the whole run.
  return kSectionNames[static_cast<std::size_t>(section)];
}

std::string_view preview_status_name(PreviewStatus status) {
  return kStatusNames[static_cast<std::size_t>(status)];
}

// Without these two overloads nlohmann would write the enums as numbers; with them a section or
// status becomes its word wherever it is nested.
void to_json(nlohmann::ordered_json& out, ConfigSection section) { out = config_section_name(section); }
void to_json(nlohmann::ordered_json& out, PreviewStatus status) { out = preview_status_name(status); }
void to_json(nlohmann::ordered_json& out, const ConfigFileFingerprint& record) {
  out = write_record(record, fingerprint_fields());
}
void to_json(nlohmann::ordered_json& out, const GameConfigEntry& record) {
  out = write_record(record, entry_fields());
}
void to_json(nlohmann::ordered_json& out, const GameConfigSnapshot& record) {
  out = write_record(record, snapshot_fields());
}
void to_json(nlohmann::ordered_json& out, const GameConfigScanResult& record) {
  out = write_record(record, scan_result_fields());
}
void to_json(nlohmann::ordered_json& out, const GeneratedConfigContent& record) {
  out = write_record(record, generated_fields());
}
void to_json(nlohmann::ordered_json& out, const ApplyPreviewItem& record) {
  out = write_record(record, item_fields());
}
void to_json(nlohmann::ordered_json& out, const TargetApplyPreview& record) {
  out = write_record(record, target_fields());
}
void to_json(nlohmann::ordered_json& out, const ConfigApplyPreview& record) {
  out = write_record(record, preview_fields());
}
void to_json(nlohmann::ordered_json& out, const TargetApplyResult& record) {
  out = write_record(record, target_result_fields());
}
void to_json(nlohmann::ordered_json& out, const ApplyConfigResult& record) {
  out = write_record(record, apply_result_fields());
}
void to_json(nlohmann::ordered_json& out, const BackupFileRecord& record) {
  out = write_record(record, backup_file_fields());
}
void to_json(nlohmann::ordered_json& out, const ConfigBackupRecord& record) {
  out = write_record(record, backup_fields());
}

Result<std::string> write_json_text(const nlohmann::ordered_json& value, JsonLayout layout) {
  try {
    // An indent of -1 is nlohmann's setting for one line without whitespace. dump throws on text
    // that is not UTF-8, and the handler turns that into an ordinary error result.
    return value.dump(layout == JsonLayout::Pretty ? 2 : -1);
  } catch (const nlohmann::json::exception& e) {
    return fail(LauncherError::json(e.what()));
  }
}

json::Read<ConfigSection> read_config_section(const json::Value& v) {
  // The index is a position in kSectionNames, so the cast relies on that array following the
  // enumerators: "controller" is 1 and becomes Controller.
  auto index = read_enum_word(v, kSectionNames, "ConfigSection");
  if (!index) return std::unexpected(std::move(index).error());
  return static_cast<ConfigSection>(*index);
}

json::Read<PreviewStatus> read_preview_status(const json::Value& v) {
  auto index = read_enum_word(v, kStatusNames, "PreviewStatus");
  if (!index) return std::unexpected(std::move(index).error());
  return static_cast<PreviewStatus>(*index);
}

json::Read<ApplyConfigRequest> read_apply_config_request(const json::Value& v) {
  // The reduced copy is a temporary that lives until the read has finished. That is enough,
  // because the record holds its own strings and lists rather than views.
  return read_record<ApplyConfigRequest>(last_member_wins(v), "ApplyConfigRequest",
                                         request_fields());
}

json::Read<ConfigBackupRecord> read_config_backup_record(std::string_view bytes) {
  // The size cap is handed to the parser. Unlike the request, the parsed document does not pass
  // through last_member_wins, so repeated names are not merged here.
  auto document = json::parse(bytes, {.max_bytes = kBackupManifestMaxBytes});
  if (!document) return std::unexpected(std::move(document).error());
  return read_record<ConfigBackupRecord>(*document, "ConfigBackupRecord", backup_fields());
}

}  // namespace qhv::config_sync
