// Reading a whole file through File, shared by the systems' file-system facilities.
#pragma once

#include <filesystem>
#include <string>

#include "core/error.h"

namespace qhv::platform {

// The whole file, read from start to end.
Result<std::string> read_whole_file(const std::filesystem::path& path);

}  // namespace qhv::platform
