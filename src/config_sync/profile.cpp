/*
 * Turns profile text into checked settings and an edition's scanned files into profile text.
 * Parsing checks every line for form, catalogue key, finite number and repetition, sorts the
 * result, and only then narrows it to the selection, so a bad line refuses the text even if its
 * key was not selected. Generation goes the other way, from the scan's entries through the
 * selection to rendered lines. The number check is written out by hand because a range error from
 * the library does not tell too large from too small.
 */
#include "config_sync/profile.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <unordered_set>
#include <variant>

#include <fmt/format.h>

#include "config_sync/config_files.h"
#include "config_sync/messages.h"
#include "config_sync/scan.h"

namespace qhv::config_sync {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The power of ten of the leading non-zero digit of a number that matched the grammar, with
// the exponent saturated far beyond the range of a double; only its sign is used.
long long leading_power(std::string_view mantissa, std::string_view exponent) {
  // Without a point, find gives npos and the minimum places the point after the last digit.
  const std::size_t dot = std::min(mantissa.find('.'), mantissa.size());
  long long power = 0;
  for (std::size_t i = 0; i < mantissa.size(); ++i) {
    if (mantissa[i] == '.' || mantissa[i] == '0') continue;
    // In "250.5" the point is at 3 and the first non-zero digit at 0, giving 2; in "0.05" they are
    // at 1 and 3, giving -2. A mantissa of zeros alone keeps the power 0.
    power = i < dot ? static_cast<long long>(dot - i) - 1 : -static_cast<long long>(i - dot);
    break;
  }
  long long exp = 0;
  bool negative = false;
  for (char c : exponent) {
    if (c == '-') negative = true;
    // The test comes before the multiplication, so the result stays below ten thousand million and
    // cannot overflow. Further digits are dropped, which leaves the sign right because a mantissa
    // within the profile size limit cannot outweigh such an exponent.
    if (is_digit(c) && exp < 1'000'000'000) exp = exp * 10 + (c - '0');
  }
  return power + (negative ? -exp : exp);
}

// An optional sign, digits with at most one decimal point and at least one digit, then
// optionally e or E, an optional sign and digits; the number it denotes, rounded to a double,
// must be finite (a value too small for a double rounds to zero and counts).
bool is_finite_number(std::string_view text) {
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  const std::size_t mantissa_start = i;
  std::size_t digits = 0;
  while (i < text.size() && is_digit(text[i])) {
    ++i;
    ++digits;
  }
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && is_digit(text[i])) {
      ++i;
      ++digits;
    }
  }
  // Refuses "", "-" and ".", while "5." and ".5" pass, since the digits on both sides of the point
  // are counted together.
  if (digits == 0) return false;
  const std::string_view mantissa = text.substr(mantissa_start, i - mantissa_start);
  std::string_view exponent;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    // The exponent text starts before its sign, because leading_power needs to see a minus there.
    const std::size_t exponent_start = ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    const std::size_t exponent_digits = i;
    while (i < text.size() && is_digit(text[i])) ++i;
    // An "e" must be followed by at least one digit, so "1e" and "1e+" are refused.
    if (i == exponent_digits) return false;
    exponent = text.substr(exponent_start, i - exponent_start);
  }
  if (i != text.size()) return false;

  // from_chars reads the C locale's form whatever the process locale, without a leading "+".
  const std::string_view number = text.starts_with('+') ? text.substr(1) : text;
  double value = 0;
  const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
  // Overflow and underflow give the same error code and leave the value unset, so the magnitude
  // decides: "1e-400" has power -400 and is accepted as zero, "1e400" has power 400 and is
  // refused.
  if (ec == std::errc::result_out_of_range) return leading_power(mantissa, exponent) < 0;
  return ec == std::errc() && end == number.data() + number.size() && std::isfinite(value);
}

LauncherError line_error(std::size_t line_number, std::string_view text) {
  return LauncherError::other(fmt::format(msg::kLineError, line_number, text));
}

}  // namespace

void sort_profile_keys(std::vector<ProfileEntry>& entries) {
  if (entries.size() < 2) return;
  // catalog_key_rank serves as the "comes before" test, so it must remain a strict ordering, false
  // for two equal keys.
  std::stable_sort(entries.begin(), entries.end(), [](const ProfileEntry& a, const ProfileEntry& b) {
    return catalog_key_rank(a.key, b.key);
  });
}

Result<std::vector<ProfileEntry>> parse_profile_content(std::string_view content,
                                                        const std::vector<std::string>& selected_keys) {
  if (content.size() > MAX_PROFILE_CONTENT_BYTES) {
    return fail(LauncherError::other(std::string(msg::kContentTooLarge)));
  }
  std::vector<ProfileEntry> entries;
  // Holds views that outlive each round of the loop, so the parsed keys must point into the
  // content and not into the per-line result.
  std::unordered_set<std::string_view> seen;
  std::size_t line_number = 0;
  for (std::string_view line : split_lines(content)) {
    // Counted before anything is skipped, so the number in a message matches the line the user
    // sees, blank lines included.
    ++line_number;
    const CfgLineResult parsed = parse_cfg_line(line, CfgMode::Strict);
    if (const auto* error = std::get_if<CfgLineError>(&parsed)) {
      return fail(line_error(line_number, error->text));
    }
    const auto* setting = std::get_if<CfgLine>(&parsed);
    // Neither an error nor a setting: the line is passed over without being refused.
    if (setting == nullptr) continue;
    const ConfigKeyDef* row = find_catalog_key(setting->key);
    if (row == nullptr) {
      return fail(LauncherError::other(fmt::format(msg::kKeyNotAllowed, line_number, setting->key)));
    }
    if (!is_finite_number(setting->value)) {
      return fail(LauncherError::other(fmt::format(msg::kNotFinite, line_number)));
    }
    if (!seen.insert(setting->key).second) {
      return fail(LauncherError::other(fmt::format(msg::kRepeatedKey, setting->key)));
    }
    entries.push_back({std::string(setting->key), std::string(setting->value), *row});
  }
  if (entries.empty()) return fail(LauncherError::other(std::string(msg::kContentEmpty)));
  sort_profile_keys(entries);

  // The set drops repeated selections, which the size comparison below depends on.
  const std::unordered_set<std::string_view> selected(selected_keys.begin(), selected_keys.end());
  if (selected.empty()) return fail(LauncherError::other(std::string(msg::kNothingSelected)));
  std::vector<ProfileEntry> kept;
  for (ProfileEntry& entry : entries) {
    if (selected.contains(entry.key)) kept.push_back(std::move(entry));
  }
  if (kept.empty()) return fail(LauncherError::other(std::string(msg::kNoSelectedKeyInContent)));
  // Keys in the text are unique by now, so comparing sizes is enough: three distinct selected keys
  // with two entries kept means that one is not set by the text.
  if (kept.size() < selected.size()) {
    return fail(LauncherError::other(std::string(msg::kSomeSelectedKeysMissing)));
  }
  return kept;
}

std::vector<std::string> render_profile_lines(const std::vector<ProfileEntry>& entries) {
  std::vector<std::string> lines;
  lines.reserve(entries.size());
  for (const ProfileEntry& entry : entries) lines.push_back(render_cfg_line(entry.key, entry.value));
  return lines;
}

std::vector<ConfigGame> unique_target_games(const std::vector<ConfigGame>& games) {
  std::vector<ConfigGame> out;
  for (ConfigGame game : games) {
    if (std::find(out.begin(), out.end(), game) == out.end()) out.push_back(game);
  }
  return out;
}

Result<GeneratedConfigContent> generate_game_config_content(const platform::Platform& platform,
                                                            ConfigGame source,
                                                            const std::vector<std::string>& selected_keys) {
  QHV_TRY_ASSIGN(const GameConfigSnapshot snapshot, scan_game_config(platform, source));
  if (!snapshot.detected) {
    return fail(LauncherError::not_found(fmt::format(msg::kNotDetected, config_game_folder_name(source))));
  }
  const std::unordered_set<std::string_view> selected(selected_keys.begin(), selected_keys.end());
  GeneratedConfigContent generated;
  generated.source_game = source;
  std::vector<std::string> lines;
  for (const GameConfigEntry& entry : snapshot.entries) {
    // A selected key that the scan does not list is skipped silently here.
    if (!selected.contains(entry.key)) continue;
    if (entry.conflict) {
      return fail(LauncherError::other(fmt::format(msg::kConflictingSource, entry.key)));
    }
    // Selected keys the edition does not set are left out without an error, so the caller has to
    // read generated.keys to learn which ones made it into the text.
    if (!entry.value) continue;
    lines.push_back(render_cfg_line(entry.key, *entry.value));
    generated.keys.push_back(entry.key);
    // The flags follow the lines actually written, not the selection: a selected controller key
    // without a value leaves has_controller as it was.
    switch (entry.section) {
      case ConfigSection::MouseKeyboard: generated.has_mouse = true; break;
      case ConfigSection::Controller: generated.has_controller = true; break;
      case ConfigSection::Fov: generated.has_fov = true; break;
    }
  }
  if (lines.empty()) return fail(LauncherError::other(std::string(msg::kNothingToGenerate)));
  generated.content = join_lines(lines);
  return generated;
}

}  // namespace qhv::config_sync
