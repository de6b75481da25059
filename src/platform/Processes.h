// The list of running processes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/error.h"

namespace qhv::platform {

struct ProcessInfo {
  std::uint32_t pid = 0;
  std::string name;  // the executable's file name ("qvgame.exe")
  std::string exe;   // the executable's full path when it can be read, else empty

  bool operator==(const ProcessInfo&) const = default;
};

class Processes {
 public:
  virtual ~Processes() = default;
  // Fails when the system's list cannot be read at all; a process that ends while the list
  // is read is left out.
  virtual Result<std::vector<ProcessInfo>> list() const = 0;
  // Whether the process with this id still runs.
  virtual bool is_running(std::uint32_t pid) const = 0;
};

std::unique_ptr<Processes> make_system_processes();

}  // namespace qhv::platform
