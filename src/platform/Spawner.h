// Starting child processes. Programs are given as absolute paths and arguments as a vector;
// no shell ever sees a command line built from outside text.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/error.h"

namespace qhv::platform {

struct SpawnRequest {
  std::filesystem::path program;  // absolute
  std::vector<std::string> args;  // without the program itself
  std::filesystem::path working_dir;  // empty: inherit
  bool hide_console = true;       // Windows: no console window
};

class ChildProcess {
 public:
  virtual ~ChildProcess() = default;
  virtual std::uint32_t pid() const = 0;
  // Blocks until the child ends; answers its exit code.
  virtual Result<int> wait() = 0;
};

class Spawner {
 public:
  virtual ~Spawner() = default;
  virtual Result<std::unique_ptr<ChildProcess>> spawn(const SpawnRequest& request) = 0;
  // The path of the running executable.
  virtual Result<std::filesystem::path> current_exe() const = 0;
};

std::unique_ptr<Spawner> make_system_spawner();

// Windows rules (CommandLineToArgvW) for quoting one argument; pure text, used by the
// Windows spawner and tested everywhere.
std::string quote_windows_argument(std::string_view arg);

}  // namespace qhv::platform
