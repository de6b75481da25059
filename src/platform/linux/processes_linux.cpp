// The process list on Linux, read from /proc.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>

#include "platform/Processes.h"

namespace qhv::platform {

namespace {

// The first line of /proc/<pid>/comm, or empty.
std::string read_comm(const std::string& dir) {
  const int fd = ::open((dir + "/comm").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::array<char, 64> buffer{};
  const ssize_t n = ::read(fd, buffer.data(), buffer.size());
  ::close(fd);
  if (n <= 0) return {};
  std::string text(buffer.data(), static_cast<std::size_t>(n));
  if (auto nl = text.find('\n'); nl != std::string::npos) text.resize(nl);
  return text;
}

class ProcProcesses final : public Processes {
 public:
  Result<std::vector<ProcessInfo>> list() const override {
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) return fail(LauncherError::io_errno(errno));
    std::vector<ProcessInfo> out;
    out.reserve(500);
    std::array<char, 4096> link{};
    // A process may end while it is read: its entry is then skipped, not an error. One
    // system call per process where possible: the list is taken every 15 seconds.
    while (const dirent* entry = ::readdir(proc)) {
      const std::string_view name = entry->d_name;
      std::uint32_t pid = 0;
      auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), pid);
      if (ec != std::errc() || end != name.data() + name.size() || name.empty()) continue;
      ProcessInfo info;
      info.pid = pid;
      // comm is cut at 15 bytes: the executable's own name is the better answer, and comm
      // is read only where the executable cannot be (another user's process, a kernel thread).
      const std::string exe_link = std::string(name) + "/exe";
      const ssize_t n = ::readlinkat(::dirfd(proc), exe_link.c_str(), link.data(), link.size());
      if (n > 0 && static_cast<std::size_t>(n) < link.size()) {
        info.exe.assign(link.data(), static_cast<std::size_t>(n));
        info.name = info.exe.substr(info.exe.rfind('/') + 1);
      } else {
        info.name = read_comm("/proc/" + std::string(name));
      }
      if (!info.name.empty()) out.push_back(std::move(info));
    }
    ::closedir(proc);
    return out;
  }

  bool is_running(std::uint32_t pid) const override {
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
  }
};

}  // namespace

std::unique_ptr<Processes> make_system_processes() { return std::make_unique<ProcProcesses>(); }

}  // namespace qhv::platform
