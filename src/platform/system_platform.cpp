// The running machine's bundle, assembled from each facility's own factory.
#include "platform/Platform.h"

namespace qhv::platform {

Platform make_system_platform() {
  Platform p;
  std::shared_ptr<const Environment> env = make_system_environment();
  std::shared_ptr<Spawner> spawner = make_system_spawner();
  p.environment = env;
  p.known_folders = make_system_known_folders(env);
  p.registry = make_system_registry();
  p.processes = make_system_processes();
  p.volumes = make_system_volumes();
  p.spawner = spawner;
  p.opener = make_system_opener(spawner);
  p.resolver = make_system_resolver();
  return p;
}

}  // namespace qhv::platform
