// A walk through a folder tree: the folder itself first, then everything below it, depth
// first, each folder before its contents, in the order the system lists each folder. Links
// inside the tree are reported and never entered: symbolic links, and on Windows also every
// folder that is a reparse point (junctions, mount points); the starting folder itself is
// followed when it is a link.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "core/error.h"

namespace qhv::platform {

enum class WalkItemKind : std::uint8_t { Folder, File, Link, Other };

struct WalkItem {
  std::filesystem::path path;  // the starting folder joined with the names below it
  WalkItemKind kind = WalkItemKind::File;
  // A file's length as the walk read it with the file's type; none when the walk did not.
  std::optional<std::uint64_t> size;
};

class DirectoryWalk {
 public:
  virtual ~DirectoryWalk() = default;
  // The next item, or none at the end. A folder that cannot be listed or an entry that
  // cannot be read is an error (kind io, naming the path); the walk ends with it.
  virtual Result<std::optional<WalkItem>> next() = 0;
};

std::unique_ptr<DirectoryWalk> walk_directory(const std::filesystem::path& root);

}  // namespace qhv::platform
