// Reading the process environment.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace qhv::platform {

class Environment {
 public:
  virtual ~Environment() = default;
  // The variable's value, or none when it is not set.
  virtual std::optional<std::string> get(std::string_view name) const = 0;
};

// The process's own environment.
std::unique_ptr<Environment> make_system_environment();

}  // namespace qhv::platform
