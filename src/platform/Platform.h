// Every operating-system facility the launcher uses, bundled so that subsystems receive
// them as one parameter and tests can swap any of them for a fake.
#pragma once

#include <memory>

#include "platform/Clock.h"
#include "platform/Environment.h"
#include "platform/FileSystem.h"
#include "platform/KnownFolders.h"
#include "platform/Network.h"
#include "platform/Opener.h"
#include "platform/ProcessExit.h"
#include "platform/Processes.h"
#include "platform/Registry.h"
#include "platform/Spawner.h"
#include "platform/Volumes.h"

namespace qhv::platform {

struct Platform {
  std::shared_ptr<const Environment> environment;
  std::shared_ptr<const KnownFolders> known_folders;
  std::shared_ptr<const Registry> registry;
  std::shared_ptr<const Processes> processes;
  std::shared_ptr<const Volumes> volumes;
  std::shared_ptr<Spawner> spawner;
  std::shared_ptr<Opener> opener;
  WallClock clock = system_wall_clock();
  std::shared_ptr<const Resolver> resolver;  // null: the system's
  std::shared_ptr<const FileSystem> files = make_system_file_system();
  std::shared_ptr<const ProcessExit> process_exit = make_system_process_exit();
};

// The running machine's facilities.
Platform make_system_platform();

}  // namespace qhv::platform
