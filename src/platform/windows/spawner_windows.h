// The one way a Windows child is started, shared by the spawner and by test drivers that
// give a child pipes for its standard handles.
#pragma once

#include <windows.h>

#include <string>

#include "core/error.h"
#include "platform/Spawner.h"

namespace qhv::platform::win {

// What a child gets besides its program, arguments and working folder.
struct ChildStart {
  // Its standard input, output and error. Each must be inheritable: the child inherits
  // these and no other handle.
  HANDLE input = nullptr;
  HANDLE output = nullptr;
  HANDLE error = nullptr;
  // Its environment as a block of "NAME=value" strings, each ended by NUL, with one more NUL
  // at the end; null: the caller's own.
  const std::wstring* environment = nullptr;
  DWORD creation_flags = 0;  // beside those start_child sets itself
};

// CreateProcessW with the absolute program as the application name and a command line
// quoted by the CommandLineToArgvW rules, never through cmd.exe. The caller closes both
// handles of the answer.
Result<PROCESS_INFORMATION> start_child(const SpawnRequest& request, const ChildStart& start);

}  // namespace qhv::platform::win
