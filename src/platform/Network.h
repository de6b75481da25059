// Name resolution through the operating system, and the system's texts of network errors.
#pragma once

#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "core/error.h"

namespace qhv::platform {

class Resolver {
 public:
  virtual ~Resolver() = default;
  // The addresses of `host` as numeric texts ("127.0.0.1", "::1") in the order the system
  // gives them, for stream connections. Blocks for as long as the system's lookup takes.
  // Fails with the system's text and code; the error's text() is that text.
  virtual Result<std::vector<std::string>> resolve(const std::string& host) const = 0;
};

std::unique_ptr<Resolver> make_system_resolver();

// The system's text of a socket or lookup error in UTF-8, followed by its code:
// "Connection refused (os error 111)".
std::string network_error_text(const std::error_code& ec);

}  // namespace qhv::platform
