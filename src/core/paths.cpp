#include "core/paths.h"

#include <array>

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

std::string path_to_slash_string(std::string_view path_text) {
  std::string out = sanitize_utf8(path_text);
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  return out;
}

std::string path_to_slash_string(const std::filesystem::path& path) {
  return path_to_slash_string(std::string_view(path.native()));
}

bool is_plain_folder_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (unsigned char c : name) {
    if (c == '/' || c == '\\' || c == ':' || c < 0x20 || c == 0x7f) return false;
  }
  return true;
}

bool is_safe_relative_path(std::string_view path) {
  if (path.empty() || path[0] == '/' || path[0] == '\\') return false;
  bool has_component = false;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(start, end - start);
    for (unsigned char c : part) {
      if (c == ':' || c < 0x20 || c == 0x7f) return false;
    }
    if (!part.empty() && part != ".") {
      // Windows drops trailing dots and spaces from a name, so ". ." or "..." could end up
      // meaning "." or "..": a name made of nothing else is refused.
      if (part.find_first_not_of(". ") == std::string_view::npos) return false;
      has_component = true;
    }
    start = end + 1;
  }
  return has_component;
}

}  // namespace qhv
