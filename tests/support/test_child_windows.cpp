// A test's child on Windows, started the way the launcher starts its own (start_child): its
// standard input and output are named pipes whose ends here are overlapped, so that every
// read and write waits with a limit; the pipes' other ends and the rest of its standard
// handles are the only handles it inherits.
#include "support/test_child.h"

#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cwctype>

#include <fmt/format.h>

#include "platform/windows/spawner_windows.h"
#include "platform/windows/text_windows.h"

namespace qhv::test {

namespace {

namespace win = platform::win;
using Clock = std::chrono::steady_clock;

[[noreturn]] void broken_fixture(const std::string& what, DWORD error) {
  std::fprintf(stderr, "test child: %s: %s\n", what.c_str(), win::system_text(error).c_str());
  std::abort();
}

DWORD remaining_ms(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<DWORD>(left) : 0;
}

SECURITY_ATTRIBUTES inheritable() { return {sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE}; }

win::Handle open_for_child(const std::wstring& path, DWORD access, DWORD disposition) {
  SECURITY_ATTRIBUTES inherit = inheritable();
  win::Handle h(::CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              &inherit, disposition, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h) broken_fixture(fmt::format("cannot open {}", win::narrow(path)), ::GetLastError());
  return h;
}

// One pipe between the test and its child: this end overlapped, the child's end an
// ordinary inheritable handle.
struct Pipe {
  win::Handle ours;
  win::Handle theirs;
};

Pipe make_pipe(bool child_reads) {
  static std::atomic<unsigned> count{0};
  const std::wstring name = win::widen(fmt::format("\\\\.\\pipe\\qhv-test-child-{}-{}-{}", ::GetCurrentProcessId(),
                                                   count.fetch_add(1), ::GetTickCount64()));
  constexpr DWORD kBuffer = 64 * 1024;
  Pipe p;
  p.ours.reset(::CreateNamedPipeW(
      name.c_str(), (child_reads ? PIPE_ACCESS_OUTBOUND : PIPE_ACCESS_INBOUND) | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
      PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, kBuffer, kBuffer, 0, nullptr));
  if (!p.ours) broken_fixture("CreateNamedPipeW", ::GetLastError());
  p.theirs = open_for_child(name, child_reads ? GENERIC_READ : GENERIC_WRITE, OPEN_EXISTING);
  return p;
}

// The environment block for CreateProcessW, sorted by name as Windows keeps it.
std::wstring environment_block(std::vector<std::string> env) {
  std::vector<std::wstring> wide;
  for (const std::string& e : env) wide.push_back(win::widen(e));
  std::sort(wide.begin(), wide.end(), [](const std::wstring& a, const std::wstring& b) {
    const std::wstring na = a.substr(0, a.find(L'=')), nb = b.substr(0, b.find(L'='));
    return std::lexicographical_compare(na.begin(), na.end(), nb.begin(), nb.end(), [](wchar_t x, wchar_t y) {
      return std::towupper(x) < std::towupper(y);
    });
  });
  std::wstring block;
  for (const std::wstring& e : wide) {
    block += e;
    block += L'\0';
  }
  block += L'\0';
  return block;
}

// An overlapped operation on one handle, with its event.
struct Overlapped {
  OVERLAPPED ov{};
  win::Handle event;
  bool pending = false;

  Overlapped() {
    event.reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!event) broken_fixture("CreateEventW", ::GetLastError());
    ov.hEvent = event.get();
  }
  void rearm() {
    HANDLE e = ov.hEvent;
    ov = OVERLAPPED{};
    ov.hEvent = e;
    ::ResetEvent(e);
  }
  // Stops a pending operation and waits until the system no longer touches its buffer.
  void cancel(HANDLE h) {
    if (!pending) return;
    ::CancelIoEx(h, &ov);
    DWORD ignored = 0;
    ::GetOverlappedResult(h, &ov, &ignored, TRUE);
    pending = false;
  }
};

}  // namespace

struct TestChild::Impl {
  win::Handle process;
  DWORD pid = 0;
  bool reaped = false;
  win::Handle to;    // the child's standard input
  win::Handle from;  // its standard output
  Overlapped reading;
  char buffer[4096];
  std::size_t final_peak = 0;

  std::size_t peak_now() const {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    if (!process || !::K32GetProcessMemoryInfo(process.get(), &counters, sizeof counters)) return 0;
    return counters.PeakWorkingSetSize;
  }

  void kill_and_reap() {
    if (reaped || !process) return;
    ::TerminateProcess(process.get(), 1);
    // The end of a killed process is a matter of moments; never wait for it forever.
    ::WaitForSingleObject(process.get(), 30'000);
    reaped = true;
  }
};

TestChild::TestChild(ChildStart start) : impl_(std::make_unique<Impl>()) {
  if (start.argv.empty()) broken_fixture("no program", ERROR_INVALID_PARAMETER);
  platform::SpawnRequest request;
  // GetFullPathNameW puts a path rooted without a drive on the current one.
  const std::wstring named = win::widen(start.argv[0]);
  std::wstring full(32768, L'\0');
  full.resize(::GetFullPathNameW(named.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr));
  if (full.empty()) broken_fixture("cannot resolve " + start.argv[0], ::GetLastError());
  request.program = std::filesystem::path(full);
  request.args.assign(start.argv.begin() + 1, start.argv.end());
  // No console at all: with a hidden one (CREATE_NO_WINDOW) Wine starts a conhost.exe for
  // the child, and one whose child is killed while it starts stays behind for good, holding
  // the standard error the test was given (CTest's pipe, so CTest waits for it).
  request.hide_console = false;

  Pipe in;
  Pipe out;
  win::Handle nul;
  if (start.io == ChildIo::Pipes) {
    in = make_pipe(true);
    out = make_pipe(false);
  }
  auto null_device = [&] {
    if (!nul) nul = open_for_child(L"NUL", GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING);
    return nul.get();
  };
  win::Handle errors;
  switch (start.errors) {
    case ChildErrors::Inherit: {
      const HANDLE own = ::GetStdHandle(STD_ERROR_HANDLE);
      HANDLE copy = nullptr;
      if (own != nullptr && own != INVALID_HANDLE_VALUE &&
          ::DuplicateHandle(::GetCurrentProcess(), own, ::GetCurrentProcess(), &copy, 0, TRUE,
                            DUPLICATE_SAME_ACCESS)) {
        errors.reset(copy);
      }
      break;
    }
    case ChildErrors::ToFile:
      errors = open_for_child(start.error_file.wstring(), GENERIC_WRITE, CREATE_ALWAYS);
      break;
    case ChildErrors::Null: break;
  }

  const std::wstring block = start.env ? environment_block(*start.env) : std::wstring();
  platform::win::ChildStart handles;
  handles.input = start.io == ChildIo::Pipes ? in.theirs.get() : null_device();
  handles.output = start.io == ChildIo::Pipes ? out.theirs.get() : null_device();
  handles.error = errors ? errors.get() : null_device();
  handles.environment = start.env ? &block : nullptr;
  handles.creation_flags = DETACHED_PROCESS;
  auto started = platform::win::start_child(request, handles);
  if (!started) {
    std::fprintf(stderr, "test child: cannot start %s: %s\n", start.argv[0].c_str(), started.error().text().c_str());
    std::abort();
  }
  ::CloseHandle(started->hThread);
  impl_->process.reset(started->hProcess);
  impl_->pid = started->dwProcessId;
  impl_->to = std::move(in.ours);
  impl_->from = std::move(out.ours);
}

TestChild::~TestChild() {
  close_input();
  impl_->kill_and_reap();
  // The child's end is closed with it, so a read still pending ends now.
  if (impl_->from) impl_->reading.cancel(impl_->from.get());
}

std::uint32_t TestChild::pid() const { return impl_->pid; }

bool TestChild::write(std::string_view bytes, std::chrono::milliseconds limit) {
  if (!impl_->to) return false;
  const auto deadline = Clock::now() + limit;
  Overlapped writing;
  while (!bytes.empty()) {
    writing.rearm();
    const DWORD size = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1 << 20));
    DWORD written = 0;
    if (!::WriteFile(impl_->to.get(), bytes.data(), size, nullptr, &writing.ov)) {
      if (::GetLastError() != ERROR_IO_PENDING) return false;
      writing.pending = true;
      if (::WaitForSingleObject(writing.event.get(), remaining_ms(deadline)) != WAIT_OBJECT_0) {
        writing.cancel(impl_->to.get());
        return false;
      }
      writing.pending = false;
    }
    if (!::GetOverlappedResult(impl_->to.get(), &writing.ov, &written, FALSE)) return false;
    bytes.remove_prefix(written);
  }
  return true;
}

std::string TestChild::read(std::chrono::milliseconds limit) {
  if (!impl_->from) return {};
  Overlapped& r = impl_->reading;
  // A read that timed out before stays pending: its bytes are the next ones.
  if (!r.pending) {
    r.rearm();
    if (!::ReadFile(impl_->from.get(), impl_->buffer, sizeof impl_->buffer, nullptr, &r.ov)) {
      if (::GetLastError() != ERROR_IO_PENDING) return {};  // the child's end is closed
    }
    r.pending = true;
  }
  if (::WaitForSingleObject(r.event.get(), static_cast<DWORD>(limit.count())) != WAIT_OBJECT_0) return {};
  r.pending = false;
  DWORD got = 0;
  if (!::GetOverlappedResult(impl_->from.get(), &r.ov, &got, FALSE)) return {};
  return std::string(impl_->buffer, got);
}

void TestChild::close_input() { impl_->to.reset(); }

ChildExit TestChild::wait(std::chrono::milliseconds limit) {
  ChildExit out;
  if (impl_->reaped || !impl_->process) return out;
  if (::WaitForSingleObject(impl_->process.get(), static_cast<DWORD>(limit.count())) != WAIT_OBJECT_0) {
    impl_->kill_and_reap();
    return out;
  }
  impl_->final_peak = impl_->peak_now();
  impl_->reaped = true;
  out.ended = true;
  DWORD code = 0;
  if (::GetExitCodeProcess(impl_->process.get(), &code)) out.code = platform::windows_exit_code(code);
  return out;
}

std::size_t TestChild::peak_memory_bytes() const {
  if (impl_->reaped || !impl_->process || ::WaitForSingleObject(impl_->process.get(), 0) == WAIT_OBJECT_0) return 0;
  return impl_->peak_now();
}

std::size_t TestChild::final_peak_memory_bytes() const { return impl_->final_peak; }

std::string utf8_path(const std::filesystem::path& path) { return win::path_text(path); }

}  // namespace qhv::test
