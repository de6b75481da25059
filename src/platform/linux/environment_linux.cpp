// The environment on Linux: the process's own variables.
#include <cstdlib>

#include "platform/Environment.h"

namespace qhv::platform {

namespace {

class SystemEnvironment final : public Environment {
 public:
  // The name is copied into a std::string because getenv needs a NUL-terminated text, which a view
  // does not promise. A variable set to nothing gives an empty string, an unset one gives none.
  std::optional<std::string> get(std::string_view name) const override {
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  }
};

}  // namespace

std::unique_ptr<Environment> make_system_environment() { return std::make_unique<SystemEnvironment>(); }

void set_process_variable(std::string_view name, std::string_view value) {
  ::setenv(std::string(name).c_str(), std::string(value).c_str(), 1);
}

void use_binary_standard_streams() {}

std::vector<std::string> process_arguments(int argc, char** argv) {
  // With an argc of 0 there is no program name to skip, and argv + 1 would lie beyond argv + argc.
  if (argc < 1) return {};
  return std::vector<std::string>(argv + 1, argv + argc);
}

}  // namespace qhv::platform
