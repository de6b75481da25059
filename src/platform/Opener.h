// Opening a folder or a web address with the system's default handler.
#pragma once

#include <memory>
#include <string>

#include "core/error.h"
#include "platform/Spawner.h"

namespace qhv::platform {

class Opener {
 public:
  virtual ~Opener() = default;
  // Answers once the system has taken the request or refused it, after a second at most
  // (a handler still running then counts as success). Fails with kind other and the
  // system's reason. It may wait, so it never runs on the UI thread.
  virtual Status open(const std::string& path_or_url) = 0;
};

// The system's opener; on Linux it starts xdg-open through `spawner`.
std::unique_ptr<Opener> make_system_opener(std::shared_ptr<Spawner> spawner);

}  // namespace qhv::platform
