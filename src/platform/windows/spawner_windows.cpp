// Child processes on Windows: CreateProcessW with the absolute program as the application
// name and a command line quoted by the CommandLineToArgvW rules, never through cmd.exe.
// Every child gets the null device as its standard handles and inherits no other handle.
#include "platform/windows/spawner_windows.h"

#include <fmt/format.h>

#include <algorithm>
#include <initializer_list>
#include <vector>

#include "platform/windows/text_windows.h"

namespace qhv::platform {

namespace {

class Win32Child final : public ChildProcess {
 public:
  Win32Child(win::Handle process, std::uint32_t pid) : process_(std::move(process)), pid_(pid) {}
  std::uint32_t pid() const override { return pid_; }
  Result<std::optional<int>> wait() override {
    if (::WaitForSingleObject(process_.get(), INFINITE) != WAIT_OBJECT_0) return fail(win::last_error());
    DWORD code = 0;
    if (!::GetExitCodeProcess(process_.get(), &code)) return fail(win::last_error());
    return std::optional<int>(windows_exit_code(code));
  }

 private:
  win::Handle process_;  // closed with this object
  std::uint32_t pid_;
};

// The null device, inheritable, for one child's standard handles.
Result<win::Handle> null_device() {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  win::Handle nul(::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                &inherit, OPEN_EXISTING, 0, nullptr));
  if (!nul) return fail(win::last_error());
  return nul;
}

// A proc-thread attribute list that lets the child inherit exactly the given handles (its
// standard ones; the list names each handle once).
class InheritOnly {
 public:
  explicit InheritOnly(std::initializer_list<HANDLE> handles) {
    for (HANDLE h : handles) {
      if (std::find(handles_.begin(), handles_.end(), h) == handles_.end()) handles_.push_back(h);
    }
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    storage_.resize(size);
    if (!storage_.empty() && ::InitializeProcThreadAttributeList(list(), 1, 0, &size)) {
      initialized_ = true;
      ok_ = ::UpdateProcThreadAttribute(list(), 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                        handles_.size() * sizeof(HANDLE), nullptr, nullptr) != FALSE;
    }
  }
  ~InheritOnly() {
    if (initialized_) ::DeleteProcThreadAttributeList(list());
  }
  InheritOnly(const InheritOnly&) = delete;
  InheritOnly& operator=(const InheritOnly&) = delete;

  bool ok() const { return ok_; }
  LPPROC_THREAD_ATTRIBUTE_LIST list() { return reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data()); }

 private:
  std::vector<HANDLE> handles_;  // the attribute points into it until the list is deleted
  std::vector<char> storage_;
  bool initialized_ = false;
  bool ok_ = false;
};

Result<PROCESS_INFORMATION> start(const SpawnRequest& request, DWORD extra_flags) {
  QHV_TRY_ASSIGN(win::Handle nul, null_device());
  return win::start_child(request, {.input = nul.get(), .output = nul.get(), .error = nul.get(),
                                    .creation_flags = extra_flags});
}

class Win32Spawner final : public Spawner {
 public:
  Result<std::unique_ptr<ChildProcess>> spawn(const SpawnRequest& request) override {
    QHV_TRY_ASSIGN(PROCESS_INFORMATION started, start(request, 0));
    ::CloseHandle(started.hThread);
    return std::make_unique<Win32Child>(win::Handle(started.hProcess), started.dwProcessId);
  }

  Status spawn_detached(const SpawnRequest& request) override {
    QHV_TRY_ASSIGN(PROCESS_INFORMATION started, start(request, request.creation_flags));
    ::CloseHandle(started.hThread);
    ::CloseHandle(started.hProcess);
    return {};
  }

  Result<std::filesystem::path> current_exe() const override {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
      const DWORD n = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
      if (n == 0) return fail(win::last_error());
      // A full buffer means the path was cut: try again with more room.
      if (n < path.size()) {
        path.resize(n);
        return std::filesystem::path(path);
      }
      if (path.size() >= 32768) return fail(win::win32_error(ERROR_INSUFFICIENT_BUFFER));
      path.resize(path.size() * 2);
    }
  }
};

}  // namespace

namespace win {

Result<PROCESS_INFORMATION> start_child(const SpawnRequest& request, const ChildStart& start) {
  const std::string program = path_text(request.program);
  if (!request.program.is_absolute()) {
    return fail(LauncherError::invalid_path(fmt::format("program path must be absolute: {}", program)));
  }
  QHV_TRY_ASSIGN(std::string line, windows_command_line(program, request.args));
  std::wstring command_line = widen(line);
  for (const std::string& arg : request.args) {
    // A broken UTF-8 argument would reach the child changed.
    if (!widen_exact(arg)) return fail(LauncherError::invalid_path("an argument is not valid UTF-8"));
  }
  InheritOnly inherit({start.input, start.output, start.error});
  if (!inherit.ok()) return fail(last_error());

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = start.input;
  startup.StartupInfo.hStdOutput = start.output;
  startup.StartupInfo.hStdError = start.error;
  startup.lpAttributeList = inherit.list();

  DWORD flags = CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT | start.creation_flags;
  if (request.hide_console) flags |= CREATE_NO_WINDOW;
  const std::wstring application = file_path(request.program);
  const std::wstring folder = request.working_dir.empty() ? std::wstring() : file_path(request.working_dir);
  // CreateProcessW takes the block as a mutable pointer but does not change it.
  void* environment = start.environment ? const_cast<wchar_t*>(start.environment->c_str()) : nullptr;
  PROCESS_INFORMATION started{};
  if (!::CreateProcessW(application.c_str(), command_line.data(), nullptr, nullptr, TRUE, flags, environment,
                        folder.empty() ? nullptr : folder.c_str(), &startup.StartupInfo, &started)) {
    return fail(last_error());
  }
  return started;
}

}  // namespace win

std::unique_ptr<Spawner> make_system_spawner() { return std::make_unique<Win32Spawner>(); }

}  // namespace qhv::platform
