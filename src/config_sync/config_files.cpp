/*
 * Works out where an edition's configuration files lie, and parses and writes the setting lines in
 * them. Paths come from the system's Saved Games folder or, failing that, from the user profile
 * variable. Text is handled as views: split_lines keeps the terminators and parse_cfg_line reports
 * offsets into the line it was given, so a caller can replace just a value and leave the other
 * bytes alone. The caller must keep the text alive as long as those views are used.
 */
#include "config_sync/config_files.h"

#include "core/paths.h"

#include <optional>

namespace qhv::config_sync {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool is_blank(char c) { return c == ' ' || c == '\t'; }
// What ends a key: ASCII white space without the vertical tab.
bool ends_key(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }
bool is_key_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '.';
}

std::string_view trim_line_space(std::string_view text) {
  constexpr std::string_view kSpace = " \t\r\n";
  const std::size_t first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

// A Saved Games folder from the environment counts only when it is absolute: a relative one
// would put the edition folders below whatever the working folder happens to be.
std::optional<fs::path> user_profile_saved_games(const platform::Environment& environment) {
  auto profile = environment.get(msg::kUserProfileVariable);
  if (!profile || profile->empty()) return std::nullopt;
  fs::path folder = path_from_utf8(*profile);
  // An absolute path is required of the variable only; the known folder's answer is used as it
  // comes.
  if (!folder.is_absolute()) return std::nullopt;
  return folder / msg::kSavedGamesFolder;
}

}  // namespace

Result<fs::path> game_config_dir(const platform::Platform& platform, ConfigGame game) {
  std::optional<fs::path> saved_games;
  // The environment is asked only when the system gives no known folder, so the variable cannot
  // override it.
  if (auto known = platform.known_folders->get(platform::KnownFolder::SavedGames)) {
    saved_games = std::move(*known);
  } else {
    saved_games = user_profile_saved_games(*platform.environment);
  }
  if (!saved_games) return fail(LauncherError::not_found(std::string(msg::kNoSavedGames)));
  return *saved_games / msg::kPublisherFolder / config_game_folder_name(game);
}

fs::path config_file_path(const fs::path& folder, std::string_view relative_name) {
  // Appending puts the system's separator between the two and leaves the name as it is.
  return folder / path_from_utf8(relative_name);
}

std::string folder_text(const fs::path& path) { return path_to_utf8(path); }

// Traced on cl_fovScale "1.2": the key is bytes 0 to 10, key_end is 11, the opening quote is at
// 12, value_start is 13 and value_end is 16. With a byte-order mark in front, the last two become
// 16 and 19.
CfgLineResult parse_cfg_line(std::string_view line, CfgMode mode) {
  std::size_t at = line.size() >= kByteOrderMark.size() && line.starts_with(kByteOrderMark)
                       ? kByteOrderMark.size()
                       : 0;
  while (at < line.size() && is_blank(line[at])) ++at;
  const std::string_view rest = line.substr(at);
  if (trim_line_space(rest).empty()) return std::monostate{};
  if (rest.starts_with("//") || rest.starts_with("#")) {
    if (mode == CfgMode::Lenient) return std::monostate{};
    return CfgLineError{msg::kCommentLine};
  }

  std::size_t key_end = at;
  while (key_end < line.size() && !ends_key(line[key_end])) ++key_end;
  // Reached when the text ends right after the key. If a line feed follows instead, the key ends
  // there and the missing quote is reported below.
  if (key_end == line.size()) return CfgLineError{msg::kMissingValue};
  const std::string_view key = line.substr(at, key_end - at);
  // The key is empty when the line opens with a form feed, say: that ends a key but is not among
  // the blanks skipped above.
  if (key.empty()) return CfgLineError{msg::kBadKey};
  for (char c : key) {
    if (!is_key_char(c)) return CfgLineError{msg::kBadKey};
  }

  std::size_t quote = key_end;
  while (quote < line.size() && is_blank(line[quote])) ++quote;
  if (quote == line.size() || line[quote] != '"') return CfgLineError{msg::kUnquotedValue};
  const std::size_t value_start = quote + 1;
  // The first quote after the opening one closes the value, since the format has no escapes. An
  // empty value "" is accepted, with value_start equal to value_end.
  const std::size_t value_end = line.find('"', value_start);
  if (value_end == std::string_view::npos) return CfgLineError{msg::kUnclosedValue};

  const std::string_view trailing = trim_line_space(line.substr(value_end + 1));
  if (mode == CfgMode::Strict) {
    // The trimming has already removed the line's terminator, so a line from split_lines passes in
    // strict mode too.
    if (!trailing.empty()) return CfgLineError{msg::kExtraContent};
  } else if (!trailing.empty() && !trailing.starts_with("//")) {
    return CfgLineError{msg::kExtraCommand};
  }
  return CfgLine{key, line.substr(value_start, value_end - value_start), value_start, value_end};
}

std::string render_cfg_line(std::string_view key, std::string_view value) {
  std::string out;
  // The 3 extra bytes are the space and the two quotes.
  out.reserve(key.size() + value.size() + 3);
  out += key;
  out += " \"";
  out += value;
  out += '"';
  return out;
}

std::string join_lines(const std::vector<std::string>& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += '\n';
    out += lines[i];
  }
  return out;
}

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t lf = text.find('\n');
    // The line feed stays with its piece: "a\r\nb" gives "a\r\n" and "b". Joining the pieces gives
    // back the exact text, and empty text gives no pieces.
    const std::size_t length = lf == std::string_view::npos ? text.size() : lf + 1;
    lines.push_back(text.substr(0, length));
    text.remove_prefix(length);
  }
  return lines;
}

bool is_valid_utf8(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    const unsigned char b = p[i];
    if (b < 0x80) {
      ++i;
      continue;
    }
    std::size_t length = 0;
    unsigned char low = 0x80;  // the range of the second byte, which rules out overlong
    unsigned char high = 0xBF;  // forms, surrogates and values above U+10FFFF
    // Lead bytes start at C2 because C0 and C1 could only begin overlong forms of ASCII, and 80 to
    // BF are continuation bytes.
    if (b >= 0xC2 && b <= 0xDF) {
      length = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      length = 3;
      if (b == 0xE0) low = 0xA0;
      // ED A0 80 would encode the surrogate U+D800, so the second byte after ED stops at 9F.
      if (b == 0xED) high = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      length = 4;
      if (b == 0xF0) low = 0x90;
      if (b == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    // Guards the reads below against a sequence cut off by the end of the text.
    if (n - i < length) return false;
    if (p[i + 1] < low || p[i + 1] > high) return false;
    for (std::size_t k = 2; k < length; ++k) {
      if (p[i + k] < 0x80 || p[i + k] > 0xBF) return false;
    }
    i += length;
  }
  return true;
}

}  // namespace qhv::config_sync
