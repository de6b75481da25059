// The Linux volume list's reading of /proc/self/mounts, for tests.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qhv::platform {

// The mount points of block devices in a mounts table, in table order, each once (a path
// mounted over again keeps its first place). The kernel writes blanks, tabs, line feeds
// and backslashes in paths as octal escapes ("\040"); they are decoded here.
std::vector<std::string> block_device_mount_points(std::string_view mounts_table);

}  // namespace qhv::platform
