// Volumes on Linux: the mounted block devices of /proc/self/mounts, sized by statvfs.
#include <sys/statvfs.h>

#include <cerrno>
#include <fstream>
#include <sstream>

#include "platform/Volumes.h"

namespace qhv::platform {

namespace {

class StatvfsVolumes final : public Volumes {
 public:
  Result<std::vector<VolumeInfo>> list() const override {
    std::ifstream mounts("/proc/self/mounts");
    if (!mounts) return fail(LauncherError::io_message("cannot read /proc/self/mounts"));
    std::vector<VolumeInfo> out;
    std::string line;
    while (std::getline(mounts, line)) {
      std::istringstream fields(line);
      std::string device, mount_point, type;
      fields >> device >> mount_point >> type;
      // Only real disks: skip kernel and memory file systems.
      if (device.empty() || device.front() != '/') continue;
      struct statvfs st {};
      if (::statvfs(mount_point.c_str(), &st) != 0) continue;
      VolumeInfo info;
      info.mount_point = mount_point;
      info.total_bytes = static_cast<std::uint64_t>(st.f_blocks) * st.f_frsize;
      info.free_bytes = static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
      out.push_back(std::move(info));
    }
    return out;
  }

  Result<std::uint64_t> free_bytes(const std::filesystem::path& path) const override {
    std::filesystem::path probe = path;
    std::error_code ec;
    while (!probe.empty() && !std::filesystem::exists(probe, ec)) {
      if (probe == probe.parent_path()) break;
      probe = probe.parent_path();
    }
    if (probe.empty()) return fail(LauncherError::invalid_path(path.string()));
    struct statvfs st {};
    if (::statvfs(probe.c_str(), &st) != 0) return fail(LauncherError::io_errno(errno));
    return static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
  }
};

}  // namespace

std::unique_ptr<Volumes> make_system_volumes() { return std::make_unique<StatvfsVolumes>(); }

}  // namespace qhv::platform
