// The single-instance guard on Windows: a named mutex "Local\<key>-<SID>" marks the running
// instance of this user, which listens on the pipe "\\.\pipe\<key>-<SID>". A later start
// connects, sends {"args": [...], "cwd": "..."} and waits for "ok". Both objects carry a
// security descriptor that lets the current user alone in, and the later start checks that
// the pipe belongs to that user too: no other account can pose as either end.
#include "platform/windows/single_instance_windows.h"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <chrono>
#include <memory>
#include <thread>

#include "core/log.h"
#include "platform/SingleInstance.h"
#include "platform/windows/text_windows.h"

namespace qhv::platform {

namespace win {

Result<std::wstring> current_user_sid() {
  HANDLE raw = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &raw)) return fail(last_error());
  Handle token(raw);
  DWORD size = 0;
  ::GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  std::vector<BYTE> buffer(size);
  if (size == 0 || !::GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size)) {
    return fail(last_error());
  }
  wchar_t* text = nullptr;
  if (!::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text)) {
    return fail(last_error());
  }
  std::wstring out(text);
  ::LocalFree(text);
  return out;
}

namespace {

// The key as part of an object name: backslashes end a namespace there.
Result<std::wstring> object_name(std::string_view key) {
  QHV_TRY_ASSIGN(std::wstring sid, current_user_sid());
  std::wstring name = widen(key);
  for (wchar_t& c : name) {
    if (c == L'\\' || c == L'\0') c = L'_';
  }
  return name + L"-" + sid;
}

}  // namespace

Result<std::wstring> single_instance_pipe_name(std::string_view key) {
  QHV_TRY_ASSIGN(std::wstring name, object_name(key));
  return LR"(\\.\pipe\)" + name;
}

}  // namespace win

namespace {

constexpr auto kConnectPatience = std::chrono::seconds(3);
constexpr DWORD kIoTimeoutMs = 3000;

// A security descriptor owned by the current user, whose only entry grants that user full
// access.
class UserOnlySecurity {
 public:
  static Result<std::unique_ptr<UserOnlySecurity>> make() {
    QHV_TRY_ASSIGN(std::wstring sid, win::current_user_sid());
    // The owner is set too: by default it may be a group (Administrators, for an elevated
    // user), and the later start checks the owner.
    const std::wstring sddl = L"O:" + sid + L"D:P(A;;GA;;;" + sid + L")";
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &sd, nullptr)) {
      return fail(win::win32_failure("ConvertStringSecurityDescriptorToSecurityDescriptorW", ::GetLastError()));
    }
    return std::unique_ptr<UserOnlySecurity>(new UserOnlySecurity(sd));
  }
  ~UserOnlySecurity() { ::LocalFree(sd_); }
  UserOnlySecurity(const UserOnlySecurity&) = delete;
  UserOnlySecurity& operator=(const UserOnlySecurity&) = delete;

  SECURITY_ATTRIBUTES* attributes() { return &attributes_; }

 private:
  explicit UserOnlySecurity(PSECURITY_DESCRIPTOR sd) : sd_(sd), attributes_{sizeof attributes_, sd, FALSE} {}
  PSECURITY_DESCRIPTOR sd_;
  SECURITY_ATTRIBUTES attributes_;
};

// One overlapped read or write that gives up after `timeout_ms`, or at once when `stop` is
// set. Answers the bytes moved, or none.
std::optional<DWORD> transfer(HANDLE pipe, bool write, void* data, DWORD size, DWORD timeout_ms,
                              HANDLE stop = nullptr) {
  win::Handle event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!event) return std::nullopt;
  OVERLAPPED io{};
  io.hEvent = event.get();
  const BOOL done = write ? ::WriteFile(pipe, data, size, nullptr, &io) : ::ReadFile(pipe, data, size, nullptr, &io);
  if (!done && ::GetLastError() != ERROR_IO_PENDING) return std::nullopt;
  const HANDLE waits[2] = {event.get(), stop};
  const DWORD woke = ::WaitForMultipleObjects(stop != nullptr ? 2 : 1, waits, FALSE, timeout_ms);
  DWORD moved = 0;
  if (woke != WAIT_OBJECT_0) {
    ::CancelIoEx(pipe, &io);
    ::GetOverlappedResult(pipe, &io, &moved, TRUE);
    return std::nullopt;
  }
  if (!::GetOverlappedResult(pipe, &io, &moved, FALSE)) return std::nullopt;
  return moved;
}

// Reads until a newline, the end of the stream, `kSecondStartMaxBytes` bytes or a quiet spell.
std::string read_line(HANDLE pipe, HANDLE stop = nullptr) {
  std::string data;
  char buffer[4096];
  while (data.size() < kSecondStartMaxBytes && data.find('\n') == std::string::npos) {
    auto n = transfer(pipe, false, buffer, sizeof buffer, kIoTimeoutMs, stop);
    if (!n || *n == 0) break;
    data.append(buffer, *n);
  }
  if (auto nl = data.find('\n'); nl != std::string::npos) data.resize(nl);
  return data;
}

bool write_all(HANDLE pipe, std::string_view data) {
  while (!data.empty()) {
    auto n = transfer(pipe, true, const_cast<char*>(data.data()), static_cast<DWORD>(data.size()), kIoTimeoutMs);
    if (!n || *n == 0) return false;
    data.remove_prefix(*n);
  }
  return true;
}

class PipeGuard final : public SingleInstanceGuard {
 public:
  PipeGuard(win::Handle mutex, win::Handle pipe, win::Handle stop, std::function<void(SecondStart)> on_second_start)
      : mutex_(std::move(mutex)),
        pipe_(std::move(pipe)),
        stop_(std::move(stop)),
        on_second_start_(std::move(on_second_start)) {
    thread_ = std::thread([this] { listen_loop(); });
  }

  ~PipeGuard() override {
    ::SetEvent(stop_.get());
    thread_.join();
  }

 private:
  void listen_loop() {
    for (;;) {
      win::Handle event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
      if (!event) return;
      OVERLAPPED io{};
      io.hEvent = event.get();
      bool connected = ::ConnectNamedPipe(pipe_.get(), &io) != FALSE;
      if (!connected) {
        const DWORD code = ::GetLastError();
        if (code == ERROR_PIPE_CONNECTED) {
          connected = true;
        } else if (code == ERROR_IO_PENDING) {
          const HANDLE waits[2] = {event.get(), stop_.get()};
          const DWORD woke = ::WaitForMultipleObjects(2, waits, FALSE, INFINITE);
          DWORD ignored = 0;
          if (woke != WAIT_OBJECT_0) {
            ::CancelIoEx(pipe_.get(), &io);
            ::GetOverlappedResult(pipe_.get(), &io, &ignored, TRUE);
            return;
          }
          connected = ::GetOverlappedResult(pipe_.get(), &io, &ignored, FALSE) != FALSE;
        } else if (code != ERROR_NO_DATA) {
          return;  // the pipe is broken for good
        }
      }
      if (::WaitForSingleObject(stop_.get(), 0) == WAIT_OBJECT_0) return;
      if (connected) serve();
      ::DisconnectNamedPipe(pipe_.get());
    }
  }

  void serve() {
    auto start = decode_second_start(read_line(pipe_.get(), stop_.get()));
    if (!start) {
      log::warn("launcher_app_lib::single_instance", "ignored a malformed start signal");
      return;
    }
    on_second_start_(std::move(*start));
    if (!write_all(pipe_.get(), "ok\n")) return;
    // Disconnecting throws away what the other end has not read yet: wait for it to hang up.
    char rest[16];
    while (auto n = transfer(pipe_.get(), false, rest, sizeof rest, kIoTimeoutMs, stop_.get())) {
      if (*n == 0) break;
    }
  }

  win::Handle mutex_;  // held for the whole run; its existence marks the running instance
  win::Handle pipe_;
  win::Handle stop_;
  std::function<void(SecondStart)> on_second_start_;
  std::thread thread_;
};

// Whether the pipe's owner is the current user: a pipe made by anyone else is not ours to
// talk to.
bool pipe_is_same_user(HANDLE pipe) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (::GetSecurityInfo(pipe, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                        &sd) != ERROR_SUCCESS) {
    return false;
  }
  bool same = false;
  wchar_t* text = nullptr;
  if (owner != nullptr && ::ConvertSidToStringSidW(owner, &text)) {
    auto sid = win::current_user_sid();
    same = sid && *sid == text;
    ::LocalFree(text);
  }
  ::LocalFree(sd);
  return same;
}

// Tells the running instance about this start. The running instance may still be starting
// (it holds the mutex before it listens), so connecting is retried for a while.
bool notify_primary(const std::wstring& pipe_name, const SecondStart& self) {
  const auto deadline = std::chrono::steady_clock::now() + kConnectPatience;
  win::Handle pipe;
  while (!pipe) {
    pipe.reset(::CreateFileW(pipe_name.c_str(), GENERIC_READ | GENERIC_WRITE | READ_CONTROL, 0, nullptr,
                             OPEN_EXISTING, FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION,
                             nullptr));
    if (pipe) break;
    const DWORD code = ::GetLastError();
    if (std::chrono::steady_clock::now() >= deadline) return false;
    if (code == ERROR_PIPE_BUSY) {
      ::WaitNamedPipeW(pipe_name.c_str(), 500);
    } else if (code == ERROR_FILE_NOT_FOUND) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } else {
      return false;
    }
  }
  if (!pipe_is_same_user(pipe.get())) return false;
  const std::string line = encode_second_start(self) + "\n";
  return write_all(pipe.get(), line) && read_line(pipe.get()) == "ok";
}

}  // namespace

Result<SingleInstance> acquire_single_instance(std::string_view key, const std::filesystem::path&,
                                               const SecondStart& self,
                                               std::function<void(SecondStart)> on_second_start) {
  QHV_TRY_ASSIGN(std::wstring pipe_name, win::single_instance_pipe_name(key));
  QHV_TRY_ASSIGN(std::unique_ptr<UserOnlySecurity> security, UserOnlySecurity::make());
  const std::wstring mutex_name = L"Local\\" + pipe_name.substr(pipe_name.rfind(L'\\') + 1);
  win::Handle mutex(::CreateMutexW(security->attributes(), FALSE, mutex_name.c_str()));
  const DWORD code = ::GetLastError();
  if (!mutex) return fail(win::win32_failure("CreateMutexW", code));
  if (code == ERROR_ALREADY_EXISTS) {
    SingleInstance later;
    later.notified = notify_primary(pipe_name, self);
    return later;
  }
  // FIRST_PIPE_INSTANCE: fails when anyone made this pipe before us.
  win::Handle pipe(::CreateNamedPipeW(
      pipe_name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE | FILE_FLAG_OVERLAPPED,
      PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 4096, 4096, 0,
      security->attributes()));
  if (!pipe) return fail(win::win32_failure("CreateNamedPipeW", ::GetLastError()));
  win::Handle stop(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!stop) return fail(win::win32_failure("CreateEventW", ::GetLastError()));
  SingleInstance instance;
  instance.guard = std::make_unique<PipeGuard>(std::move(mutex), std::move(pipe), std::move(stop),
                                               std::move(on_second_start));
  return instance;
}

Result<std::filesystem::path> single_instance_folder(const Environment&, const KnownFolders& folders) {
  // The guard lives in the system's object namespace; the folder only keeps the interface.
  return folders.temp_dir();
}

}  // namespace qhv::platform
