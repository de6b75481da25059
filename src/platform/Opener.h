// Opening a folder or a web address with the system's default handler.
#pragma once

#include <string>

#include "core/error.h"

namespace qhv::platform {

class Opener {
 public:
  virtual ~Opener() = default;
  // Fails with kind other and the system's reason.
  virtual Status open(const std::string& path_or_url) = 0;
};

}  // namespace qhv::platform
