// The one lane of the configuration sync commands: the writer's side files and the backup
// store rely on no two of them overlapping. The application's exit takes it as well, so no
// transaction is cut in half.
#pragma once

#include <mutex>

namespace qhv::commands {

std::timed_mutex& config_sync_lane();

}  // namespace qhv::commands
