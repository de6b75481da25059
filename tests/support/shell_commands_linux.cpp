// Shell commands for fixtures made by other tools (Linux only: the tests that use them are
// left out of the Windows build).
#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "support/zip_builder.h"

namespace qhv::test::zipfx {

bool have_program(std::string_view name) {
  std::string cmd = "command -v '" + std::string(name) + "' >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

int run_command(const std::string& command_line) {
  int status = std::system(command_line.c_str());
  if (status == -1) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace qhv::test::zipfx
