// Paths between a test program and the native test server it starts. On Linux both sides
// name files alike; a Windows program under Wine names them in its own form (Z:\tmp\...,
// C:\users\...), which Wine translates.
#pragma once

#include <filesystem>
#include <string>

namespace qhv::test {

// `local` (a path of this program) as the native test server names it.
std::string native_path(const std::filesystem::path& local);
// A path the native test server named, in this program's form.
std::filesystem::path local_path(const std::string& native);

}  // namespace qhv::test
