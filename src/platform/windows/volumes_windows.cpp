// Volumes on Windows: the logical drives that are fixed or removable disks, sized by
// GetDiskFreeSpaceExW.
#include <vector>

#include "platform/Volumes.h"
#include "platform/windows/text_windows.h"

namespace qhv::platform {

namespace {

// Under disk quotas the space free to the caller can be smaller than the space free on the whole
// disk, so both are kept.
struct Space {
  std::uint64_t free_to_caller = 0;
  std::uint64_t total = 0;
  std::uint64_t total_free = 0;
};

// On failure `out` is untouched and the reason is left in GetLastError, which free_bytes reads.
bool disk_space(const std::wstring& root, Space& out) {
  ULARGE_INTEGER free_to_caller{}, total{}, total_free{};
  if (!::GetDiskFreeSpaceExW(root.c_str(), &free_to_caller, &total, &total_free)) return false;
  out = {free_to_caller.QuadPart, total.QuadPart, total_free.QuadPart};
  return true;
}

class DriveVolumes final : public Volumes {
 public:
  Result<std::vector<VolumeInfo>> list() const override {
    std::wstring drives(128, L'\0');
    for (;;) {
      const DWORD n = ::GetLogicalDriveStringsW(static_cast<DWORD>(drives.size()), drives.data());
      if (n == 0) return fail(win::last_error());
      // On success n leaves out the final NUL; when the buffer is too small, n is the size needed.
      // Drives C: and D: give n = 8, two names of three characters, each with its own NUL.
      if (n < drives.size()) {
        drives.resize(n);
        break;
      }
      drives.resize(n + 1);
    }
    std::vector<VolumeInfo> out;
    // "C:\<NUL>D:\<NUL>...<NUL>"
    for (std::size_t at = 0; at < drives.size();) {
      const std::size_t end = drives.find(L'\0', at);
      const std::wstring root = drives.substr(at, end == std::wstring::npos ? std::wstring::npos : end - at);
      at = end == std::wstring::npos ? drives.size() : end + 1;
      if (root.empty()) continue;
      const UINT type = ::GetDriveTypeW(root.c_str());
      if (type != DRIVE_FIXED && type != DRIVE_REMOVABLE) continue;
      Space space;
      // An empty card reader or a locked drive has no sizes: left out.
      const UINT previous = ::SetErrorMode(SEM_FAILCRITICALERRORS);
      // With critical-error boxes off, a drive without a medium fails the call and opens no system
      // dialog. The mode belongs to the whole process, so it is put back at once.
      const bool sized = disk_space(root, space);
      ::SetErrorMode(previous);
      if (!sized || space.total == 0) continue;
      VolumeInfo info;
      info.mount_point = std::filesystem::path(root);
      info.total_bytes = space.total;
      info.free_bytes = space.free_to_caller;
      info.total_free_bytes = space.total_free;
      info.removable = type == DRIVE_REMOVABLE;
      out.push_back(std::move(info));
    }
    return out;
  }

  // Climbs to the nearest existing parent, so the space can be asked for a folder that has not
  // been created yet.
  Result<std::uint64_t> free_bytes(const std::filesystem::path& path) const override {
    std::filesystem::path probe = path;
    while (!probe.empty() && ::GetFileAttributesW(win::file_path(probe).c_str()) == INVALID_FILE_ATTRIBUTES) {
      // A root is its own parent; without this stop, a missing drive would keep the loop running
      // forever.
      if (probe == probe.parent_path()) break;
      probe = probe.parent_path();
    }
    // A relative path with no existing part shrinks to empty, as a/b goes to a and then to
    // nothing.
    if (probe.empty()) return fail(LauncherError::invalid_path(win::path_text(path)));
    Space space;
    if (!disk_space(win::file_path(probe), space)) return fail(win::last_error());
    return space.free_to_caller;
  }
};

}  // namespace

std::unique_ptr<Volumes> make_system_volumes() { return std::make_unique<DriveVolumes>(); }

}  // namespace qhv::platform
