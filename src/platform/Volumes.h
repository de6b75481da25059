// Mounted disks and their free space.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "core/error.h"

namespace qhv::platform {

struct VolumeInfo {
  std::filesystem::path mount_point;  // "C:\" on Windows, "/" or "/mnt/games" on Linux
  std::uint64_t total_bytes = 0;
  std::uint64_t free_bytes = 0;        // available to this user (within a quota)
  std::uint64_t total_free_bytes = 0;  // free on the volume, whoever may use them
  bool removable = false;

  bool operator==(const VolumeInfo&) const = default;
};

class Volumes {
 public:
  virtual ~Volumes() = default;
  // The mounted fixed and removable disks in the system's order, one entry per mount path;
  // a disk whose sizes cannot be read, or whose size is 0, is left out. Fails when the list
  // itself cannot be read.
  virtual Result<std::vector<VolumeInfo>> list() const = 0;
  // Free space on the volume that holds `path` (which may not exist yet: its nearest
  // existing parent decides).
  virtual Result<std::uint64_t> free_bytes(const std::filesystem::path& path) const = 0;
};

std::unique_ptr<Volumes> make_system_volumes();

}  // namespace qhv::platform
