// The process list on Linux, read from /proc.
#include <signal.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "platform/Processes.h"

namespace qhv::platform {

namespace {

class ProcProcesses final : public Processes {
 public:
  Result<std::vector<ProcessInfo>> list() const override {
    std::vector<ProcessInfo> out;
    out.reserve(500);
    std::error_code ec;
    std::filesystem::directory_iterator entries("/proc", ec);
    if (ec) return fail(LauncherError::io(ec));
    // A process may end while it is read: its entry is then skipped, not an error.
    for (const auto& entry : entries) {
      const std::string name = entry.path().filename().string();
      if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
      ProcessInfo info;
      info.pid = static_cast<std::uint32_t>(std::stoul(name));
      // comm is cut at 15 bytes: the executable's own name is the better answer, and comm
      // is read only where the executable cannot be (another user's process, a kernel thread).
      std::error_code link_ec;
      auto exe = std::filesystem::read_symlink(entry.path() / "exe", link_ec);
      if (!link_ec) {
        info.exe = exe.string();
        info.name = exe.filename().string();
      } else {
        std::ifstream comm(entry.path() / "comm");
        std::getline(comm, info.name);
      }
      if (!info.name.empty()) out.push_back(std::move(info));
    }
    return out;
  }

  bool is_running(std::uint32_t pid) const override {
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
  }
};

}  // namespace

std::unique_ptr<Processes> make_system_processes() { return std::make_unique<ProcProcesses>(); }

}  // namespace qhv::platform
