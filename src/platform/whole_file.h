// Reading a whole file and copying a chunk through File, shared by the systems' facilities.
#pragma once

#include <cstddef>
#include <filesystem>
#include <span>
#include <string>

#include "core/error.h"
#include "platform/Files.h"

namespace qhv::platform {

// The whole file, read from start to end.
Result<std::string> read_whole_file(const std::filesystem::path& path);

// copy_chunk through the process: reads until `buffer` is full or `from` ends, then writes.
Result<std::size_t> copy_chunk_through(File& from, File& to, std::span<std::byte> buffer);

}  // namespace qhv::platform
