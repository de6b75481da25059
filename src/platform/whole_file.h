// Reading a whole file, the read errors of File, and copying a chunk through File: shared by
// the systems' facilities.
#pragma once

#include <cstddef>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "core/error.h"
#include "platform/Files.h"

namespace qhv::platform {

// The whole regular file, read from start to end, with no cap: for files this program has
// just written itself.
Result<std::string> read_whole_file(const std::filesystem::path& path);

// The refusals of FileMode::ReadRegular and read_regular_file, the same on every system.
inline constexpr std::string_view kNotRegularFile = "not a regular file";
LauncherError not_regular_file_error();
LauncherError file_too_large_error();

// copy_chunk through the process: reads until `buffer` is full or `from` ends, then writes.
Result<std::size_t> copy_chunk_through(File& from, File& to, std::span<std::byte> buffer);

}  // namespace qhv::platform
