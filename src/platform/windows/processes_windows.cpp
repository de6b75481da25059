// The process list on Windows: a Toolhelp32 snapshot, with each full path read where the
// process lets itself be opened.
#include <windows.h>
#include <tlhelp32.h>

#include "platform/Processes.h"
#include "platform/windows/text_windows.h"

namespace qhv::platform {

namespace {

// The full path of the process's executable, or empty when it cannot be read (another
// user's or a protected process, or one that has ended).
std::string image_path(DWORD pid) {
  win::Handle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  if (!process) return {};
  std::wstring path(MAX_PATH, L'\0');
  for (int attempt = 0; attempt < 4; ++attempt) {
    DWORD size = static_cast<DWORD>(path.size());
    if (::QueryFullProcessImageNameW(process.get(), 0, path.data(), &size)) {
      path.resize(size);
      return win::narrow(path);
    }
    if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER) return {};
    path.resize(path.size() * 4);  // up to the 32767 characters of a long path
  }
  return {};
}

class ToolhelpProcesses final : public Processes {
 public:
  Result<std::vector<ProcessInfo>> list() const override {
    win::Handle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) return fail(win::last_error());
    std::vector<ProcessInfo> out;
    out.reserve(300);
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    if (!::Process32FirstW(snapshot.get(), &entry)) {
      if (::GetLastError() == ERROR_NO_MORE_FILES) return out;
      return fail(win::last_error());
    }
    do {
      ProcessInfo info;
      info.pid = entry.th32ProcessID;
      // szExeFile always ends with a NUL within its array, but never trust it.
      const std::wstring_view name(entry.szExeFile, ::wcsnlen(entry.szExeFile, std::size(entry.szExeFile)));
      info.name = win::narrow(name);
      // The snapshot is a picture of one moment: a process that has ended since reads
      // with an empty path.
      if (info.pid != 0) info.exe = image_path(info.pid);
      if (!info.name.empty()) out.push_back(std::move(info));
      entry.dwSize = sizeof entry;
    } while (::Process32NextW(snapshot.get(), &entry));
    return out;
  }

  bool is_running(std::uint32_t pid) const override {
    win::Handle process(::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!process) return ::GetLastError() == ERROR_ACCESS_DENIED;  // it exists, but is not ours
    return ::WaitForSingleObject(process.get(), 0) == WAIT_TIMEOUT;
  }
};

}  // namespace

std::unique_ptr<Processes> make_system_processes() { return std::make_unique<ToolhelpProcesses>(); }

}  // namespace qhv::platform
