// What the running application keeps for its whole run: the handle that commands receive,
// the run time, the application state and the log writer.
#pragma once

#include <memory>

#include "commands/command_call.h"
#include "core/log.h"
#include "state/app_state.h"
#include "async/runtime.h"

namespace qhv::app {

struct Application {
  std::shared_ptr<commands::AppHandle> handle;
  // Filled by setup_app; from then on commands are served.
  std::shared_ptr<AppState> state;
  std::unique_ptr<log::LogGuard> log_guard;
  // Declared last so that it stops first: no task outlives the log or the state it uses.
  std::unique_ptr<async::Runtime> runtime;

  commands::CommandEnv command_env() const { return {handle, state}; }
};

}  // namespace qhv::app
