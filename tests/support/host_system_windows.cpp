// The host tests on Windows: the test host (test_host_main.cpp) takes its known folders from
// APPDATA, LOCALAPPDATA, ProgramData and USERPROFILE, so each test gives its host folders of
// its own; the programs it stands in for are small Windows programs of this build.
#include "support/host_system.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <cwchar>
#include <fstream>
#include <iterator>
#include <string_view>

#include "core/paths.h"
#include "platform/windows/text_windows.h"

namespace qhv::test {

namespace fs = std::filesystem;

namespace {

constexpr std::array<std::string_view, 4> kFolderVariables = {"APPDATA", "LOCALAPPDATA", "ProgramData", "USERPROFILE"};

bool names_a_folder(std::string_view entry) {
  const std::string_view name = entry.substr(0, entry.find('='));
  for (std::string_view folder : kFolderVariables) {
    if (name.size() == folder.size() &&
        std::equal(name.begin(), name.end(), folder.begin(), [](char a, char b) {
          return (a >= 'a' && a <= 'z' ? a - 32 : a) == (b >= 'a' && b <= 'z' ? b - 32 : b);
        }))
      return true;
  }
  return false;
}

std::string variable(std::string_view name, const fs::path& folder) {
  return std::string(name) + "=" + path_to_utf8(folder);
}

}  // namespace

std::vector<std::string> system_variables() {
  std::vector<std::string> out;
  wchar_t* block = ::GetEnvironmentStringsW();
  if (block == nullptr) return out;
  for (const wchar_t* at = block; *at != L'\0'; at += std::wcslen(at) + 1) {
    std::string entry = platform::win::narrow(at);
    if (!names_a_folder(entry)) out.push_back(std::move(entry));
  }
  ::FreeEnvironmentStringsW(block);
  return out;
}

std::vector<std::string> env_without_home(const fs::path& root) {
  std::vector<std::string> env = system_variables();
  env.push_back(variable("APPDATA", root / "config"));
  env.push_back(variable("LOCALAPPDATA", root / "data"));
  return env;
}

std::vector<std::string> env_for(const fs::path& root) {
  std::vector<std::string> env = env_without_home(root);
  env.push_back(home_variable(root / "home"));
  return env;
}

std::string home_variable(const fs::path& home) { return variable("USERPROFILE", home); }

std::string shared_data_variable(const fs::path& folder) { return variable("ProgramData", folder); }

std::vector<std::string> sleeper_command(const fs::path& exe) {
  fs::copy_file(fs::absolute(QHV_TEST_SLEEPER_EXE), exe);
  return {path_to_utf8(exe), std::to_string(::GetCurrentProcessId()), "120"};
}

std::string recording_game() {
  std::ifstream in(fs::absolute(QHV_TEST_GAME_EXE), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool make_fifo(const fs::path&) { return false; }

}  // namespace qhv::test
