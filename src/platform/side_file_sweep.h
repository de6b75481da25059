// The clean-up of side files that a job which did not finish left behind (see side_file.h).
#pragma once

#include <cstdint>
#include <filesystem>

namespace qhv::platform {

// Removes every file below `folder`, at any depth, whose name has the shape side_file_for
// gives; answers how many went. Links are neither followed nor removed, and anything else
// is left alone. Best effort: a file or folder that cannot be read or removed stays, and a
// missing folder holds nothing to remove. Call it only in a folder the caller's job holds,
// since another job's side files there are still being written.
std::uint64_t remove_leftover_side_files(const std::filesystem::path& folder);

}  // namespace qhv::platform
