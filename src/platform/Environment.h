// The process environment: its variables, its arguments, its standard streams.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qhv::platform {

class Environment {
 public:
  virtual ~Environment() = default;
  // The variable's value, or none when it is not set.
  virtual std::optional<std::string> get(std::string_view name) const = 0;
};

// The process's own environment.
std::unique_ptr<Environment> make_system_environment();

// Sets a variable of the process's own environment, for what this process starts or loads
// later. Call it before other threads read the environment.
void set_process_variable(std::string_view name, std::string_view value);

// The program's arguments after its name, as UTF-8 (Windows hands main() the ANSI code page's
// form, so there they are read from the wide command line instead).
std::vector<std::string> process_arguments(int argc, char** argv);

// Standard input and output carry bytes unchanged: Windows' C runtime otherwise turns "\n"
// into "\r\n" on the way out (nothing to do on Linux).
void use_binary_standard_streams();

}  // namespace qhv::platform
