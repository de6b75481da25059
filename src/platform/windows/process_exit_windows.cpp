// Process exit on Windows: ExitProcess ends every thread of the process with the status.
#include "platform/ProcessExit.h"

#include <windows.h>

namespace qhv::platform {

namespace {

class SystemProcessExit final : public ProcessExit {
 public:
  void exit_now(int status) const override { ::ExitProcess(static_cast<UINT>(status)); }
};

}  // namespace

std::unique_ptr<ProcessExit> make_system_process_exit() { return std::make_unique<SystemProcessExit>(); }

}  // namespace qhv::platform
