// Which manifest entries concern this installation.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "install/server/manifest.h"

namespace qhv::install {

// Copies of the entries to check and install, in manifest order: never the player's own data
// (settings, screenshots, logs); optional high-resolution files only when asked for and only
// when they belong to no language; other files when they belong to no language or to one of
// `languages` (ASCII case ignored).
std::vector<ManifestEntry> select_manifest_files(std::span<const ManifestEntry> files, bool hd_textures,
                                                 std::span<const std::string> languages);

}  // namespace qhv::install
