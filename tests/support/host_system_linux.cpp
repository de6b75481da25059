// The host tests on Linux: the XDG variables and HOME name the host's folders.
#include "support/host_system.h"

#include <sys/stat.h>

namespace qhv::test {

namespace fs = std::filesystem;

std::vector<std::string> system_variables() { return {"PATH=/usr/bin:/bin"}; }

std::vector<std::string> env_without_home(const fs::path& root) {
  std::vector<std::string> env = {"XDG_CONFIG_HOME=" + (root / "config").string(),
                                  "XDG_DATA_HOME=" + (root / "data").string()};
  for (std::string& v : system_variables()) env.push_back(std::move(v));
  return env;
}

std::vector<std::string> env_for(const fs::path& root) {
  std::vector<std::string> env = env_without_home(root);
  env.insert(env.begin(), home_variable(root / "home"));
  return env;
}

std::string home_variable(const fs::path& home) { return "HOME=" + home.string(); }

std::string shared_data_variable(const fs::path& folder) { return "XDG_DATA_DIRS=" + folder.string() + ":/usr/share"; }

std::vector<std::string> sleeper_command(const fs::path& exe) {
  fs::copy_file("/bin/sleep", exe);
  fs::permissions(exe, fs::perms::owner_all);
  // The longest a test may run (CTest's limit): a test that is killed leaves it no longer.
  return {exe.string(), "120"};
}

std::string recording_game() { return "#!/bin/sh\nprintf '[%s]\\n' \"$@\" > args.txt\necho noise\nexit 3\n"; }

bool make_fifo(const fs::path& path) { return ::mkfifo(path.c_str(), 0600) == 0; }

}  // namespace qhv::test
