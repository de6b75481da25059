// Entry names as paths below an extraction folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "zip/zip_error.h"

namespace qhv::zip {

// The entry name as a relative path that cannot leave the folder it is joined to, or none:
// the rule of `safe_relative_components` (core/paths.h) for every path from outside, with
// a ".." that stays inside resolved, so the answer names the same place without any "..".
// Both "/" and "\\" separate components (archives written on Windows use either). Refused,
// among others: a NUL or other control character, a root, a ":" (a drive, an alternate data
// stream), a name Windows would shorten (ending in a dot or a blank) or that it reserves for
// a device (CON, NUL.txt, COM1 ...), a ".." that climbs above the start.
// The answer is empty for a name such as "./" or "a/..": there is nothing to write.
std::optional<std::filesystem::path> safe_relative_path(std::string_view name);

// The same check as a typed error (UnsafePath) for callers that report refusals.
ZipResult<std::filesystem::path> require_safe_path(std::string_view name);

}  // namespace qhv::zip
