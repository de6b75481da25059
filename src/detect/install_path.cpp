/*
 * Ranks volumes as places for an install and judges a folder text. The ranking makes one
 * suggestion per listed volume and then sorts them. The check gathers errors and a warning from
 * the text alone, and goes to the disk, through the canonicalizer it is given, only when there are
 * no errors. The verdict rests on the errors, so a folder with a warning or one that cannot be
 * resolved still passes.
 */
#include "detect/install_path.h"

#include <algorithm>
#include <optional>

#include "core/paths.h"
#include "core/unicode.h"
#include "detect/messages.h"
#include "detect/win_path.h"

namespace qhv::detect {

namespace fs = std::filesystem;

void to_json(nlohmann::ordered_json& out, const InstallPathSuggestion& suggestion) {
  out = nlohmann::ordered_json::object();
  out["path"] = suggestion.path;
  out["free_bytes"] = suggestion.free_bytes;
}

void to_json(nlohmann::ordered_json& out, const InstallPathCheck& check) {
  out = nlohmann::ordered_json::object();
  out["ok"] = check.ok;
  out["normalized"] = check.normalized;
  out["errors"] = check.errors;
  out["warnings"] = check.warnings;
}

bool is_on_system_drive(std::string_view path) {
  // substr() shortens to what is there, so "c:" alone works. "C:foo" gives "c:f" and does not
  // match.
  const std::string lower = ascii_lower(path.substr(0, 3));
  return lower == "c:" || lower == "c:\\" || lower == "c:/";
}

void sort_install_suggestions(std::vector<InstallPathSuggestion>& suggestions) {
  std::stable_sort(suggestions.begin(), suggestions.end(),
                   [](const InstallPathSuggestion& a, const InstallPathSuggestion& b) {
                     const bool a_system = is_on_system_drive(a.path);
                     const bool b_system = is_on_system_drive(b.path);
                     // Free space decides only between volumes on the same side of this test: C:
                     // with 900 GB, D: with 50 GB and E: with 200 GB come out as E:, D:, C:.
                     if (a_system != b_system) return !a_system;
                     return a.free_bytes > b.free_bytes;
                   });
}

std::vector<InstallPathSuggestion> suggest_install_path(const platform::Volumes& volumes) {
  std::vector<InstallPathSuggestion> out;
  auto list = volumes.list();
  if (!list) return out;
  for (const platform::VolumeInfo& volume : *list) {
    out.push_back({path_to_slash_string(volume.mount_point), volume.total_free_bytes});
  }
  sort_install_suggestions(out);
  return out;
}

namespace {

// The canonical display form of an existing absolute path, or none (the canonical form of a
// missing path fails). A relative path would be read against the launcher's working folder,
// and a NUL would cut the path short.
std::optional<std::string> canonical_form(std::string_view text, const Canonicalizer& canonical) {
  if (text.empty() || text.find('\0') != std::string_view::npos) return std::nullopt;
  const fs::path path = path_from_utf8(text);
  if (!path.is_absolute()) return std::nullopt;
  auto resolved = canonical(path);
  if (!resolved) return std::nullopt;
  const std::u8string utf8 = resolved->u8string();
  // The prefix is removed while the text still has its backslashes; the slash form is made last.
  const std::string plain = without_verbatim_prefix(std::string(utf8.begin(), utf8.end()));
  return path_to_slash_string(std::string_view(plain));
}

}  // namespace

InstallPathCheck validate_install_path(std::string_view path, const Canonicalizer& canonical) {
  InstallPathCheck check;
  const InstallRootTextCheck text = check_install_root_text(path);
  if (text.blank) check.errors.emplace_back(msg::kPathEmpty);
  if (text.non_ascii) check.errors.emplace_back(msg::kPathNotAscii);

  const std::string lower = ascii_lower(path);
  const bool on_c = lower.size() > 2 && (lower.starts_with("c:\\") || lower.starts_with("c:/"));
  // The name is matched as a prefix of any component, so "C:\Program Files (x86)\Game" is warned
  // about as well, while the same folder on D: is not.
  if (on_c && (lower.find("\\program files") != std::string::npos ||
               lower.find("/program files") != std::string::npos)) {
    check.warnings.emplace_back(msg::kPathNeedsAdmin);
  }

  std::optional<std::string> resolved;
  if (check.errors.empty()) resolved = canonical_form(path, canonical);
  check.normalized = resolved ? std::move(*resolved) : std::string(path);
  check.ok = check.errors.empty();
  return check;
}

}  // namespace qhv::detect
