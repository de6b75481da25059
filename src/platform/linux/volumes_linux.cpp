// Volumes on Linux: the mounted block devices of /proc/self/mounts, sized by statvfs.
#include "platform/linux/volumes_linux.h"

#include <sys/statvfs.h>

#include <cerrno>
#include <fstream>
#include <set>
#include <sstream>

#include "platform/Volumes.h"

namespace qhv::platform {

namespace {

// A field of the mounts table with its octal escapes decoded.
std::string unescape_mount_field(std::string_view field) {
  std::string out;
  out.reserve(field.size());
  for (std::size_t i = 0; i < field.size(); ++i) {
    auto octal = [&](std::size_t at) { return field[at] >= '0' && field[at] <= '7'; };
    // The length test comes first and guards the three look-aheads. "\040" gives 0 * 64 + 4 * 8 +
    // 0 = 32, a blank; "\777" would be 511, too large for a byte, and stays as written.
    if (field[i] == '\\' && i + 3 < field.size() && octal(i + 1) && octal(i + 2) && octal(i + 3)) {
      const int value = (field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0');
      if (value <= 0xFF) {
        out += static_cast<char>(value);
        // Skips the three digits; the loop's own step passes the backslash.
        i += 3;
        continue;
      }
    }
    out += field[i];
  }
  return out;
}

class StatvfsVolumes final : public Volumes {
 public:
  Result<std::vector<VolumeInfo>> list() const override {
    std::ifstream mounts("/proc/self/mounts");
    if (!mounts) return fail(LauncherError::io_message("cannot read /proc/self/mounts"));
    std::stringstream table;
    table << mounts.rdbuf();
    std::vector<VolumeInfo> out;
    for (const std::string& mount_point : block_device_mount_points(table.str())) {
      struct statvfs st {};
      // One mount point that can't be queried is left out instead of failing the whole list.
      if (::statvfs(mount_point.c_str(), &st) != 0) continue;
      VolumeInfo info;
      info.mount_point = mount_point;
      // Block counts are in units of f_frsize, and the cast makes the product 64 bits wide.
      // f_bavail below leaves out blocks reserved for privileged users, which f_bfree includes.
      info.total_bytes = static_cast<std::uint64_t>(st.f_blocks) * st.f_frsize;
      info.free_bytes = static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
      info.total_free_bytes = static_cast<std::uint64_t>(st.f_bfree) * st.f_frsize;
      if (info.total_bytes == 0) continue;
      out.push_back(std::move(info));
    }
    return out;
  }

  // Also answers for a path that doesn't exist yet, by climbing to its nearest existing ancestor:
  // for /data/a/b with only /data present, /data is measured. A relative path with no existing
  // part climbs to an empty path and is refused.
  Result<std::uint64_t> free_bytes(const std::filesystem::path& path) const override {
    std::filesystem::path probe = path;
    std::error_code ec;
    while (!probe.empty() && !std::filesystem::exists(probe, ec)) {
      // The root is its own parent, so without this stop the climb would never end.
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

std::vector<std::string> block_device_mount_points(std::string_view mounts_table) {
  std::vector<std::string> out;
  std::set<std::string> seen;
  std::istringstream lines{std::string(mounts_table)};
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string device, mount_point;
    fields >> device >> mount_point;
    // Only real disks: skip kernel and memory file systems.
    if (device.empty() || device.front() != '/' || mount_point.empty()) continue;
    // Decoded only after the split, since an escaped blank must not end the field. Duplicates are
    // compared in decoded form.
    std::string decoded = unescape_mount_field(mount_point);
    if (seen.insert(decoded).second) out.push_back(std::move(decoded));
  }
  return out;
}

std::unique_ptr<Volumes> make_system_volumes() { return std::make_unique<StatvfsVolumes>(); }

}  // namespace qhv::platform
