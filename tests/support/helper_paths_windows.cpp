// Wine's own translation between its paths and the host's (kernel32 exports it under Wine
// only); a test that needs the native test server cannot run on Windows itself.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "support/helper_paths.h"

namespace qhv::test {

namespace {

[[noreturn]] void die(const char* what) {
  std::fprintf(stderr, "native test server: %s\n", what);
  std::abort();
}

template <class Function>
Function wine_function(const char* name) {
  const FARPROC found = ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), name);
  if (found == nullptr) die("this program must run under Wine, which starts the Linux test server");
  // Through a plain function pointer: a direct cast between function types draws a warning.
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(found));
}

}  // namespace

std::string native_path(const std::filesystem::path& local) {
  using ToUnix = char*(CDECL*)(LPCWSTR);
  static const auto to_unix = wine_function<ToUnix>("wine_get_unix_file_name");
  const std::wstring full = std::filesystem::absolute(local).wstring();
  char* text = to_unix(full.c_str());
  if (text == nullptr) die("Wine has no host path for a path of this program");
  std::string out(text);
  ::HeapFree(::GetProcessHeap(), 0, text);
  return out;
}

std::filesystem::path local_path(const std::string& native) {
  using ToDos = WCHAR*(CDECL*)(LPCSTR);
  static const auto to_dos = wine_function<ToDos>("wine_get_dos_file_name");
  WCHAR* text = to_dos(native.c_str());
  if (text == nullptr) die("Wine has no path of its own for a host path");
  std::filesystem::path out(text);
  ::HeapFree(::GetProcessHeap(), 0, text);
  return out;
}

}  // namespace qhv::test
