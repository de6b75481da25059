// File operations whose guarantees differ between systems.
#pragma once

#include <filesystem>
#include <string_view>

#include "core/error.h"

namespace qhv::platform {

// Creates or truncates `path`, writes `data` and forces it to the disk before returning, so
// that a rename that follows never exposes an empty or torn file after a crash.
Status write_file_durably(const std::filesystem::path& path, std::string_view data);

// Renames `from` over `to`, replacing an existing file, and makes the rename itself durable.
Status replace_file(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace qhv::platform
