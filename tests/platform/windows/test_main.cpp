// The Windows platform tests' entry. Started with one of the helper modes below, the program
// is the child that the process tests need; otherwise it runs the tests.
//   --echo-args <file> <args...>   writes {"args": [...], "cwd": "..."} (UTF-8) to <file>
//   --exit-with <n>                ends with exit code n (a 32-bit value)
//   --wait-for-event <name>        ends once the named event is set (at most after a minute)
//   --second-start <key> <args...> a later start of the single-instance guard <key>: exits
//                                  0 when the running instance confirmed it
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <fstream>
#include <random>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/SingleInstance.h"
#include "platform/windows/text_windows.h"
#include "windows_test_support.h"

namespace qhv::platform::test {

namespace {

std::vector<std::string> all_arguments() {
  int count = 0;
  wchar_t** words = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) out.push_back(win::narrow(words[i]));
  ::LocalFree(words);
  return out;
}

std::string current_folder() {
  std::wstring folder(32768, L'\0');
  folder.resize(::GetCurrentDirectoryW(static_cast<DWORD>(folder.size()), folder.data()));
  return win::narrow(folder);
}

int run_helper(const std::vector<std::string>& args) {
  const std::string& mode = args[1];
  const std::vector<std::string> rest(args.begin() + 2, args.end());
  if (mode == "--echo-args" && !rest.empty()) {
    nlohmann::json answer;
    answer["args"] = std::vector<std::string>(rest.begin() + 1, rest.end());
    answer["cwd"] = current_folder();
    std::ofstream(u8path(rest[0]), std::ios::binary) << answer.dump();
    return 0;
  }
  if (mode == "--exit-with" && rest.size() == 1) {
    ::ExitProcess(static_cast<UINT>(std::stoul(rest[0])));
  }
  if (mode == "--wait-for-event" && rest.size() == 1) {
    win::Handle event(::OpenEventW(SYNCHRONIZE, FALSE, win::widen(rest[0]).c_str()));
    if (!event) return 2;
    return ::WaitForSingleObject(event.get(), 60'000) == WAIT_OBJECT_0 ? 0 : 3;
  }
  if (mode == "--second-start" && !rest.empty()) {
    SecondStart self{std::vector<std::string>(rest.begin() + 1, rest.end()), current_folder()};
    auto instance = acquire_single_instance(rest[0], {}, self, [](SecondStart) {});
    if (!instance) return 5;
    if (instance->is_primary()) return 3;
    return instance->notified ? 0 : 4;
  }
  return 64;
}

}  // namespace

std::filesystem::path self_exe() {
  std::wstring path(32768, L'\0');
  path.resize(::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
  return path;
}

std::string unique_name(std::string_view prefix) {
  std::random_device random;
  return fmt::format("{}-{:08x}{:08x}", prefix, random(), random());
}

std::filesystem::path u8path(std::string_view utf8) { return win::path_from_text(utf8); }

}  // namespace qhv::platform::test

int main(int argc, char** argv) {
  const auto args = qhv::platform::test::all_arguments();
  if (args.size() >= 2 && args[1].starts_with("--") && !args[1].starts_with("--gtest")) {
    return qhv::platform::test::run_helper(args);
  }
  // Test lists and results go to a pipe: "\r\n" line ends would end up in the test names.
  _setmode(_fileno(stdout), _O_BINARY);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
