// Side files: a game file that a job writes is written beside its final path under a name of
// this program's own, then renamed over the final path once whole (and checked), so that the
// final path only ever holds a whole file. A side file still there after a job belongs to one
// that did not finish: the next job in that folder removes it and never counts it as a game
// file.
#pragma once

#include <filesystem>
#include <string_view>

#include "core/error.h"

namespace qhv::platform {

inline constexpr std::string_view kSideFileSuffix = ".qhv-part";

// "<folder>/.<name>.<eight random letters or digits>.qhv-part", beside `final_path`.
Result<std::filesystem::path> side_file_for(const std::filesystem::path& final_path);

// Whether `file_name` (a name, not a path) has the shape side_file_for gives.
bool is_side_file_name(std::string_view file_name);

}  // namespace qhv::platform
