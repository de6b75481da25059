#include "zip/safe_path.h"

#include "zip/entry.h"

#include <string>
#include <vector>

#include <fmt/format.h>

namespace qhv::zip {

namespace {

bool only_dots_and_blanks(std::string_view part) {
  return part.find_first_not_of(". ") == std::string_view::npos;
}

}  // namespace

std::optional<std::filesystem::path> safe_relative_path(std::string_view name) {
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7f) return std::nullopt;
  }
  if (!name.empty() && (name.front() == '/' || name.front() == '\\')) return std::nullopt;

  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = name.size();
    std::string_view part = name.substr(start, end - start);
    start = end + 1;

    if (part.empty() || part == ".") continue;
    if (part.find(':') != std::string_view::npos) return std::nullopt;
    if (part == "..") {
      if (parts.empty()) return std::nullopt;
      parts.pop_back();
      continue;
    }
    if (only_dots_and_blanks(part)) return std::nullopt;
    parts.push_back(part);
  }

  std::filesystem::path out;
  for (std::string_view part : parts) out /= std::filesystem::path(std::u8string(
      reinterpret_cast<const char8_t*>(part.data()), part.size()));
  return out;
}

ZipResult<std::filesystem::path> require_safe_path(std::string_view name) {
  auto path = safe_relative_path(name);
  if (!path) {
    std::string shown;
    for (unsigned char c : name) shown += (c < 0x20 || c == 0x7f) ? '?' : static_cast<char>(c);
    return zip_fail(ZipErrorKind::UnsafePath,
                    fmt::format("entry \"{}\" would be written outside the target folder", shown));
  }
  return std::move(*path);
}

std::optional<std::filesystem::path> ZipEntry::safe_path() const {
  return safe_relative_path(name);
}

}  // namespace qhv::zip
