// Choosing the install root: the volumes with their free space, roomier ones and those other
// than C: first, and the checks of a typed or picked folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/Volumes.h"

namespace qhv::detect {

struct InstallPathSuggestion {
  std::string path;  // the volume's mount path with forward slashes, for example "D:/"
  std::uint64_t free_bytes = 0;  // free on the volume, not only within the user's quota

  bool operator==(const InstallPathSuggestion&) const = default;
};
void to_json(nlohmann::ordered_json& out, const InstallPathSuggestion& suggestion);

struct InstallPathCheck {
  bool ok = false;  // no errors (warnings do not count)
  std::string normalized;
  std::vector<std::string> errors;
  std::vector<std::string> warnings;

  bool operator==(const InstallPathCheck&) const = default;
};
void to_json(nlohmann::ordered_json& out, const InstallPathCheck& check);

// Whether a path text is on C: ("c:\...", "c:/..." or "c:" in any case); C: is taken as the
// system drive whatever drive Windows runs from.
bool is_on_system_drive(std::string_view path);

// Volumes other than C: first, then the roomier first; equal ones keep their order.
void sort_install_suggestions(std::vector<InstallPathSuggestion>& suggestions);

// The sorted suggestions for the system's volumes; none when the list cannot be read.
std::vector<InstallPathSuggestion> suggest_install_path(const platform::Volumes& volumes);

// An existing path's canonical form, or an error when it has none.
using Canonicalizer = std::function<Result<std::filesystem::path>(const std::filesystem::path&)>;

// The checks of `path` as given. Never fails: problems are in errors and warnings, and a
// path that cannot be resolved is answered as given.
InstallPathCheck validate_install_path(std::string_view path, const Canonicalizer& canonical);

}  // namespace qhv::detect
