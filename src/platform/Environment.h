// Reading the process environment.
#pragma once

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

}  // namespace qhv::platform
