// Entry names as paths below an extraction folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "zip/zip_error.h"

namespace qhv::zip {

// The entry name as a relative path that cannot leave the folder it is joined to, or none.
// Both "/" and "\" separate components (archives written on Windows use either). Refused:
// a NUL or other control character anywhere; a leading "/" or "\" (a root, a UNC or device
// prefix); a ":" in any component (a drive, an alternate data stream); a component of only
// dots and blanks other than "." and "..", which Windows would shorten to something else;
// a ".." that climbs above the start. Empty and "." components are dropped and ".." that
// stays inside is resolved, so the answer names the same place without any "..".
// The answer is empty for a name such as "./" or "a/..": there is nothing to write.
std::optional<std::filesystem::path> safe_relative_path(std::string_view name);

// The same check as a typed error (UnsafePath) for callers that report refusals.
ZipResult<std::filesystem::path> require_safe_path(std::string_view name);

}  // namespace qhv::zip
