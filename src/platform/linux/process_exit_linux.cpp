// Process exit on Linux: _Exit ends the process without running exit handlers.
#include <cstdlib>

#include "platform/ProcessExit.h"

namespace qhv::platform {

namespace {

class SystemProcessExit final : public ProcessExit {
 public:
  void exit_now(int status) const override { std::_Exit(status); }
};

}  // namespace

std::unique_ptr<ProcessExit> make_system_process_exit() { return std::make_unique<SystemProcessExit>(); }

}  // namespace qhv::platform
