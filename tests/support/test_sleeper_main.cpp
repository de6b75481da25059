// qhv-test-sleeper PID SECONDS: does nothing until the process PID ends, at most SECONDS.
// Copied under another program's name, it stands in for that program in a test, and a test
// that is killed leaves it running no longer than the test itself.
#include <windows.h>

#include <cstdlib>
#include <string>

#include "platform/Environment.h"

int main(int argc, char** argv) {
  const auto args = qhv::platform::process_arguments(argc, argv);
  if (args.size() != 2) return 2;
  const DWORD pid = std::strtoul(args[0].c_str(), nullptr, 10);
  const DWORD limit_ms = std::strtoul(args[1].c_str(), nullptr, 10) * 1000;
  // A parent that cannot be opened has ended already.
  HANDLE parent = ::OpenProcess(SYNCHRONIZE, FALSE, pid);
  if (parent == nullptr) return 0;
  ::WaitForSingleObject(parent, limit_ms);
  ::CloseHandle(parent);
  return 0;
}
