// Where an edition keeps its configuration files, and the game's line format.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "config_sync/config_game.h"
#include "config_sync/messages.h"
#include "core/error.h"
#include "core/sha256.h"
#include "platform/Platform.h"

namespace qhv::config_sync {

// The two files of an edition, always in this order, relative to its folder.
inline constexpr std::array<std::string_view, 2> kConfigFiles = {msg::kSettingsFile,
                                                                 msg::kProfileFile};

// The most a game's configuration file (or its backed-up copy) may hold to be read at all: the
// game's own files are a few KiB.
inline constexpr std::size_t kConfigFileMaxBytes = std::size_t{16} << 20;

// <Saved Games>\Morvane\Vorn or ...\Vorn_fnf. The Saved Games known folder, else USERPROFILE
// (when set to an absolute path) and "Saved Games"; neither gives not_found. Only computes:
// nothing is checked or created.
Result<std::filesystem::path> game_config_dir(const platform::Platform& platform, ConfigGame game);

// One of an edition's files: the folder joined with a relative name from kConfigFiles. The
// relative name keeps its forward slash, so on Windows the file's text reads
// <folder>\local/settings.cfg; every record, message and file operation takes the file from
// here.
std::filesystem::path config_file_path(const std::filesystem::path& folder, std::string_view relative_name);

// A path as text (UTF-8): a folder's, or a file's from config_file_path.
std::string folder_text(const std::filesystem::path& path);

// One setting line. The views point into the line that was parsed; the offsets count from
// the start of that line, a byte-order mark included.
struct CfgLine {
  std::string_view key;
  std::string_view value;
  std::size_t value_start = 0;  // the first value byte, just after the opening quote
  std::size_t value_end = 0;    // the closing quote
  bool operator==(const CfgLine&) const = default;
};

// Why a line is not a setting: one of the seven fixed texts.
struct CfgLineError {
  std::string_view text;
  bool operator==(const CfgLineError&) const = default;
};

// Strict: profile text (no comments, nothing after the value). Lenient: the game's own files
// (comment lines and a trailing "//" comment allowed).
enum class CfgMode : std::uint8_t { Strict, Lenient };

// Nothing (blank or comment line), a setting, or the reason the line is malformed. The line
// may keep its terminator.
using CfgLineResult = std::variant<std::monostate, CfgLine, CfgLineError>;
CfgLineResult parse_cfg_line(std::string_view line, CfgMode mode);

// key "value": no escaping.
std::string render_cfg_line(std::string_view key, std::string_view value);
// Lines joined with single line feeds, none after the last.
std::string join_lines(const std::vector<std::string>& lines);

// The text cut after every line feed, each piece with its terminator; a last piece without
// one counts when it is not empty.
std::vector<std::string_view> split_lines(std::string_view text);

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view bytes);

}  // namespace qhv::config_sync
