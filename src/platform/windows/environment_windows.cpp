// The environment on Windows: the process's own variables, read as UTF-16.
#include <windows.h>
#include <shellapi.h>
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>

#include "platform/Environment.h"
#include "platform/windows/text_windows.h"

namespace qhv::platform {

namespace {

class SystemEnvironment final : public Environment {
 public:
  std::optional<std::string> get(std::string_view name) const override {
    if (name.empty() || name.find('\0') != std::string_view::npos) return std::nullopt;
    const std::wstring wide = win::widen(name);
    std::wstring value(256, L'\0');
    for (;;) {
      ::SetLastError(ERROR_SUCCESS);
      const DWORD n = ::GetEnvironmentVariableW(wide.c_str(), value.data(), static_cast<DWORD>(value.size()));
      if (n == 0) {
        // 0 is also the length of a variable set to nothing.
        if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
        return std::string();
      }
      if (n < value.size()) {
        value.resize(n);
        return win::narrow(value);
      }
      value.resize(n);  // n counts the terminating NUL here
    }
  }
};

}  // namespace

std::unique_ptr<Environment> make_system_environment() { return std::make_unique<SystemEnvironment>(); }

void set_process_variable(std::string_view name, std::string_view value) {
  // The C runtime's copy as well as the process's block: both are read.
  ::_wputenv_s(win::widen(name).c_str(), win::widen(value).c_str());
}

void use_binary_standard_streams() {
  ::_setmode(::_fileno(stdin), _O_BINARY);
  ::_setmode(::_fileno(stdout), _O_BINARY);
}

std::vector<std::string> process_arguments(int argc, char** argv) {
  int count = 0;
  LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (wide == nullptr) {
    // Without the wide form the narrow one is all there is.
    if (argc < 1) return {};
    return std::vector<std::string>(argv + 1, argv + argc);
  }
  std::vector<std::string> out;
  for (int i = 1; i < count; ++i) out.push_back(win::narrow(wide[i]));
  ::LocalFree(wide);
  return out;
}

}  // namespace qhv::platform
