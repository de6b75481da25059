// Ending the launcher process at once, without unwinding: no destructor, no atexit handler
// and no window close handling runs. Callers write out what must survive first.
#pragma once

#include <memory>

namespace qhv::platform {

class ProcessExit {
 public:
  virtual ~ProcessExit() = default;
  // Ends the process with `status` (Windows: ExitProcess). The system's object never
  // returns; a test's fake records the call and returns.
  virtual void exit_now(int status) const = 0;
};

std::unique_ptr<ProcessExit> make_system_process_exit();

}  // namespace qhv::platform
