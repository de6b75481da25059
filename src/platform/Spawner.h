// Starting child processes. Programs are given as absolute paths and arguments as a vector;
// no shell ever sees a command line built from outside text.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace qhv::platform {

// Every child gets the null device as its standard input, output and error, and none of the
// launcher's other handles: nothing it writes can reach the headless host's protocol.
struct SpawnRequest {
  std::filesystem::path program;  // absolute
  std::vector<std::string> args;  // without the program itself; an argument holding NUL is refused
  std::filesystem::path working_dir;  // empty: inherit
  bool hide_console = true;       // Windows: no console window
  // Windows process-creation flags for a detached start (spawn_detached); 0 for none.
  std::uint32_t creation_flags = 0;

  bool operator==(const SpawnRequest&) const = default;
};

// Windows: CREATE_NO_WINDOW | DETACHED_PROCESS.
inline constexpr std::uint32_t kDetachedNoWindow = 0x08000008;
// Windows: CREATE_NO_WINDOW alone.
inline constexpr std::uint32_t kCreateNoWindow = 0x08000000;

class ChildProcess {
 public:
  virtual ~ChildProcess() = default;
  virtual std::uint32_t pid() const = 0;
  // Blocks until the child ends; answers its exit code, or none when it ended without one
  // (on Linux: killed by a signal). Call it once.
  virtual Result<std::optional<int>> wait() = 0;
};

class Spawner {
 public:
  virtual ~Spawner() = default;
  virtual Result<std::unique_ptr<ChildProcess>> spawn(const SpawnRequest& request) = 0;
  // Starts the program and lets it go at once: nobody waits for it, and it runs on when the
  // launcher ends. Windows applies request.creation_flags.
  virtual Status spawn_detached(const SpawnRequest& request) = 0;
  // The path of the running executable.
  virtual Result<std::filesystem::path> current_exe() const = 0;
};

std::unique_ptr<Spawner> make_system_spawner();

// Windows rules (CommandLineToArgvW) for quoting one argument; pure text, used by the
// Windows spawner and tested everywhere.
std::string quote_windows_argument(std::string_view arg);

// The whole Windows command line for a program and its arguments: the program by the rule
// for the first word (quoted when it holds a blank or is empty; it cannot hold a quote),
// then each argument by quote_windows_argument, joined by single blanks. Refused (kind
// invalid_path) when any part holds NUL or the program holds a quote, since such a line
// cannot give the child the same words.
Result<std::string> windows_command_line(std::string_view program, const std::vector<std::string>& args);

// Why an argument cannot be passed whole, or none.
std::optional<LauncherError> refuse_unpassable_argument(const std::vector<std::string>& args);

// A Windows exit code read back as the signed number the program returned, bit for bit
// (0xC0000005 is -1073741819).
constexpr int windows_exit_code(std::uint32_t raw) { return static_cast<int>(static_cast<std::int32_t>(raw)); }

}  // namespace qhv::platform
