// The values configuration sync reports to the page, takes back from it and keeps in its
// backup manifests, with their JSON forms. Members are declared in the order they are written.
//
// Written: every record but ApplyConfigRequest, through to_json (compact for replies, pretty
// for manifest.json: write_record_json). Read: ApplyConfigRequest with everything in it, from
// the page's parsed argument, and ConfigBackupRecord from manifest bytes. Reading takes
// objects only, skips unknown members and needs every field; texts are JSON strings, u64s
// plain non-negative integers ("-0", fractions and exponents refused).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "config_sync/config_game.h"
#include "core/error.h"
#include "core/json_read.h"

namespace qhv::config_sync {

// The group a catalogue key belongs to.
enum class ConfigSection : std::uint8_t { MouseKeyboard, Controller, Fov };
// What applying would do to one key in one target.
enum class PreviewStatus : std::uint8_t { Replace, Unchanged, Missing };

std::string_view config_section_name(ConfigSection section);  // "mouse_keyboard", ...
std::string_view preview_status_name(PreviewStatus status);   // "replace", ...

// The identity of one configuration file's content when it was read.
struct ConfigFileFingerprint {
  std::string path;  // the file's full path text
  std::string sha256;
  std::uint64_t size = 0;
  bool operator==(const ConfigFileFingerprint&) const = default;
};

// One catalogue key as found in one edition.
struct GameConfigEntry {
  std::string key;
  std::string label;
  ConfigSection section = ConfigSection::MouseKeyboard;
  bool present = false;
  std::optional<std::string> value;  // the one distinct value; none when absent or conflicting
  std::vector<std::string> values;   // distinct values in order of first occurrence
  std::vector<std::string> locations;  // "local/settings.cfg", "profile/profile.cfg"
  bool conflict = false;
  bool operator==(const GameConfigEntry&) const = default;
};

// The scan of one edition's configuration files.
struct GameConfigSnapshot {
  ConfigGame game = ConfigGame::Vorn;
  bool detected = false;
  std::string root_path;
  std::vector<ConfigFileFingerprint> files;
  std::vector<GameConfigEntry> entries;  // one per catalogue key, in catalogue order
  bool operator==(const GameConfigSnapshot&) const = default;
};

// The answer of scan_game_configs: {"vorn": ..., "qv": ...}.
struct GameConfigScanResult {
  GameConfigSnapshot vorn;
  GameConfigSnapshot qv;
  bool operator==(const GameConfigScanResult&) const = default;
};

struct GeneratedConfigContent {
  ConfigGame source_game = ConfigGame::Vorn;
  std::string content;
  std::vector<std::string> keys;
  bool has_mouse = false;
  bool has_controller = false;
  bool has_fov = false;
  bool operator==(const GeneratedConfigContent&) const = default;
};

struct ApplyPreviewItem {
  std::string key;
  std::string label;
  ConfigSection section = ConfigSection::MouseKeyboard;
  std::string desired;
  std::vector<std::string> current_values;
  PreviewStatus status = PreviewStatus::Missing;
  bool operator==(const ApplyPreviewItem&) const = default;
};

struct TargetApplyPreview {
  ConfigGame game = ConfigGame::Vorn;
  std::vector<ConfigFileFingerprint> files;
  std::uint64_t replace_count = 0;
  std::uint64_t unchanged_count = 0;
  std::uint64_t missing_count = 0;
  std::uint64_t conflict_count = 0;
  std::vector<ApplyPreviewItem> items;
  bool operator==(const TargetApplyPreview&) const = default;
};

struct ConfigApplyPreview {
  std::string content_sha256;
  std::vector<std::string> selected_keys;
  std::vector<TargetApplyPreview> targets;
  bool operator==(const ConfigApplyPreview&) const = default;
};

// The confirmed apply request as the page sends it; read only.
struct ApplyConfigRequest {
  std::string content;
  std::vector<std::string> selected_keys;
  std::vector<ConfigGame> target_games;
  ConfigApplyPreview expected_preview;
  std::string source_label;
  bool operator==(const ApplyConfigRequest&) const = default;
};

struct TargetApplyResult {
  ConfigGame game = ConfigGame::Vorn;
  std::uint64_t replaced = 0;
  std::uint64_t unchanged = 0;
  std::uint64_t missing = 0;
  std::optional<std::string> backup_id;
  bool operator==(const TargetApplyResult&) const = default;
};

struct ApplyConfigResult {
  std::vector<TargetApplyResult> targets;
  bool operator==(const ApplyConfigResult&) const = default;
};

struct BackupFileRecord {
  std::string relative_path;
  std::string sha256;
  std::uint64_t size = 0;
  bool operator==(const BackupFileRecord&) const = default;
};

struct ConfigBackupRecord {
  std::string id;
  ConfigGame game = ConfigGame::Vorn;
  std::uint64_t created_at_ms = 0;
  std::string label;
  std::string operation_source;
  std::vector<BackupFileRecord> files;
  std::uint64_t total_size = 0;
  bool operator==(const ConfigBackupRecord&) const = default;
};

// The JSON objects, members in declaration order (nlohmann finds these for nested values).
void to_json(nlohmann::ordered_json& out, ConfigSection section);
void to_json(nlohmann::ordered_json& out, PreviewStatus status);
void to_json(nlohmann::ordered_json& out, const ConfigFileFingerprint& record);
void to_json(nlohmann::ordered_json& out, const GameConfigEntry& record);
void to_json(nlohmann::ordered_json& out, const GameConfigSnapshot& record);
void to_json(nlohmann::ordered_json& out, const GameConfigScanResult& record);
void to_json(nlohmann::ordered_json& out, const GeneratedConfigContent& record);
void to_json(nlohmann::ordered_json& out, const ApplyPreviewItem& record);
void to_json(nlohmann::ordered_json& out, const TargetApplyPreview& record);
void to_json(nlohmann::ordered_json& out, const ConfigApplyPreview& record);
void to_json(nlohmann::ordered_json& out, const TargetApplyResult& record);
void to_json(nlohmann::ordered_json& out, const ApplyConfigResult& record);
void to_json(nlohmann::ordered_json& out, const BackupFileRecord& record);
void to_json(nlohmann::ordered_json& out, const ConfigBackupRecord& record);

// Compact: no whitespace between tokens (every reply). Pretty: two spaces per level, one
// member or element per line, no line break after the closing brace (manifest.json).
enum class JsonLayout : std::uint8_t { Compact, Pretty };

// The JSON text of `value`; a text that is not UTF-8 fails as "JSON 解析: ..." (kind other).
Result<std::string> write_json_text(const nlohmann::ordered_json& value, JsonLayout layout);

template <class T>
Result<std::string> write_record_json(const T& record, JsonLayout layout) {
  nlohmann::ordered_json value;
  to_json(value, record);
  return write_json_text(value, layout);
}

json::Read<ConfigSection> read_config_section(const json::Value& v);
json::Read<PreviewStatus> read_preview_status(const json::Value& v);

// From the page's parsed argument. A member given twice counts once, with its last value.
json::Read<ApplyConfigRequest> read_apply_config_request(const json::Value& v);

// The largest manifest.json that is read; the ones this program writes are a few hundred bytes.
inline constexpr std::size_t kBackupManifestMaxBytes = json::kMiB;

// From the bytes of a manifest.json: one UTF-8 JSON value with only whitespace around it, no
// byte-order mark, no member given twice. Errors end with " at line L column C".
json::Read<ConfigBackupRecord> read_config_backup_record(std::string_view bytes);

}  // namespace qhv::config_sync
