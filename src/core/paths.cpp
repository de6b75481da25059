#include "core/paths.h"

#include <array>
#include <cstdint>
#include <type_traits>

#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include "core/unicode.h"

namespace qhv {

std::string normalize_channel(std::string_view channel) {
  std::string upper = to_upper_full(channel);
  if (upper == "LIVE_GAME" || upper == "LIVE") return "LIVE";
  return upper;
}

bool is_user_data_path(std::string_view path) {
  // Rebuild the path from its meaningful components so that "a//b" and "a/./b" read as a\b.
  std::string normalized;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(start, end - start);
    if (!part.empty() && part != ".") {
      if (!normalized.empty()) normalized += '\\';
      normalized += ascii_lower(part);
    }
    start = end + 1;
  }
  static constexpr std::array<std::string_view, 3> kUserData = {
      "platform\\cfg\\user", "platform\\screenshots", "platform\\logs"};
  for (std::string_view marker : kUserData) {
    if (normalized.find(marker) != std::string::npos) return true;
  }
  return false;
}

InstallRootTextCheck check_install_root_text(std::string_view root) {
  return {trim_white_space(root).empty(), !is_ascii(root)};
}

std::string path_to_slash_string(std::string_view path_text) {
  std::string out = sanitize_utf8(path_text);
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  return out;
}

namespace {
constexpr bool kNarrowPaths = std::is_same_v<std::filesystem::path::value_type, char>;
}  // namespace

std::filesystem::path path_from_utf8(std::string_view text) {
  if constexpr (kNarrowPaths) {
    return std::filesystem::path(std::string(text));
  } else {
    std::wstring wide;
    wide.reserve(text.size());
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t i = 0;
    while (i < length) {
      UChar32 c;
      U8_NEXT(s, i, length, c);
      if (c < 0) c = 0xFFFD;
      if (c <= 0xFFFF) {
        wide += static_cast<wchar_t>(c);
      } else {
        wide += static_cast<wchar_t>(U16_LEAD(c));
        wide += static_cast<wchar_t>(U16_TRAIL(c));
      }
    }
    return std::filesystem::path(std::move(wide));
  }
}

namespace {

// The path's UTF-8 text. Where paths are bytes, they are kept as they are; an unpaired
// surrogate shows as U+FFFD. With `exact`, it is told whether the path has an exact UTF-8
// form (no bytes that are not UTF-8, no unpaired surrogate).
std::string utf8_text(const std::filesystem::path& path, bool* exact) {
  if (exact != nullptr) *exact = true;
  if constexpr (kNarrowPaths) {
    std::string out = path.string();
    if (exact != nullptr) *exact = sanitize_utf8(out) == out;
    return out;
  } else {
    const std::wstring wide = path.wstring();
    std::string out;
    out.reserve(wide.size());
    const std::size_t length = wide.size();
    std::size_t i = 0;
    while (i < length) {
      char32_t c = static_cast<char16_t>(wide[i++]);
      if (U16_IS_LEAD(c) && i < length && U16_IS_TRAIL(static_cast<char16_t>(wide[i]))) {
        c = static_cast<char32_t>(U16_GET_SUPPLEMENTARY(c, static_cast<char16_t>(wide[i++])));
      } else if (U16_IS_SURROGATE(c)) {
        c = 0xFFFD;  // an unpaired half
        if (exact != nullptr) *exact = false;
      }
      append_utf8(out, c);
    }
    return out;
  }
}

}  // namespace

std::string path_to_utf8(const std::filesystem::path& path) { return utf8_text(path, nullptr); }

std::optional<std::string> path_to_exact_utf8(const std::filesystem::path& path) {
  bool exact = true;
  std::string text = utf8_text(path, &exact);
  if (!exact) return std::nullopt;
  return text;
}

std::string path_to_slash_string(const std::filesystem::path& path) {
  return path_to_slash_string(std::string_view(path_to_utf8(path)));
}

namespace {

// The device names Windows reserves in every folder: the part before the first dot, with
// trailing blanks dropped, compared without case.
bool is_device_name(std::string_view name) {
  std::string_view base = name.substr(0, name.find('.'));
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  // Every device name is 3 to 5 bytes long ("con", "com1", "com" and a superscript digit).
  if (base.size() < 3 || base.size() > 5) return false;
  const std::string lower = ascii_lower(base);
  if (lower == "con" || lower == "prn" || lower == "aux" || lower == "nul") return true;
  if (!lower.starts_with("com") && !lower.starts_with("lpt")) return false;
  const std::string_view number = std::string_view(lower).substr(3);
  if (number.size() == 1) return number[0] >= '1' && number[0] <= '9';
  // Superscript one, two and three count as digits here.
  return number == "\xC2\xB9" || number == "\xC2\xB2" || number == "\xC2\xB3";
}

}  // namespace

bool is_safe_path_component(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (unsigned char c : name) {
    if (c == '/' || c == '\\' || c == ':' || c < 0x20 || c == 0x7f) return false;
  }
  if (name.back() == '.' || name.back() == ' ') return false;
  return !is_device_name(name);
}

bool is_plain_folder_name(std::string_view name) {
  return is_safe_path_component(name);
}

std::optional<std::vector<std::string_view>> safe_relative_components(std::string_view path,
                                                                       DotDot dot_dot) {
  std::vector<std::string_view> parts;
  const bool safe = for_each_path_component(path, [&](std::string_view part) {
    if (part == "..") {
      if (dot_dot == DotDot::Refuse || parts.empty()) return false;
      parts.pop_back();
      return true;
    }
    if (!is_safe_path_component(part)) return false;
    parts.push_back(part);
    return true;
  });
  if (!safe) return std::nullopt;
  return parts;
}

bool is_safe_relative_path(std::string_view path) {
  // Asked of every path of a manifest: counted, not listed.
  std::size_t count = 0;
  const bool safe = for_each_path_component(path, [&](std::string_view part) {
    ++count;
    return is_safe_path_component(part);  // which refuses ".." too
  });
  return safe && count > 0;
}

bool is_absolute_on_host(std::string_view path_text) {
  return !path_text.empty() && std::filesystem::path(path_text).is_absolute();
}

}  // namespace qhv
