/*
 * Checks an entry name as a whole before any path is built, so callers get a complete relative
 * path or nothing. The typed-error form and the ZipEntry method both go through the same function
 * and cannot disagree.
 */
#include "zip/safe_path.h"

#include "core/paths.h"
#include "zip/entry.h"

#include <string>

#include <fmt/format.h>

namespace qhv::zip {

std::optional<std::filesystem::path> safe_relative_path(std::string_view name) {
  auto parts = safe_relative_components(name, DotDot::ResolveInside);
  if (!parts) return std::nullopt;
  std::filesystem::path out;
  // The char8_t string makes the path read the bytes as UTF-8 instead of the narrow code page on
  // Windows.
  for (std::string_view part : *parts) out /= std::filesystem::path(std::u8string(
      reinterpret_cast<const char8_t*>(part.data()), part.size()));
  return out;
}

ZipResult<std::filesystem::path> require_safe_path(std::string_view name) {
  auto path = safe_relative_path(name);
  if (!path) {
    std::string shown;
    // Control characters are masked so that a refused name stays on one line: a tab or line feed
    // shows as "?".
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
