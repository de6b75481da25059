// Helpers of the Windows platform tests: the test program itself as a child, unique names.
#pragma once

#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

namespace qhv::platform::test {

// The running test program, which also serves as the child of the process tests.
std::filesystem::path self_exe();

// A name no other run uses: "<prefix>-<random hex>".
std::string unique_name(std::string_view prefix);

// A path from UTF-8 text (u8 literals give std::u8string; this takes plain strings).
std::filesystem::path u8path(std::string_view utf8);

}  // namespace qhv::platform::test
