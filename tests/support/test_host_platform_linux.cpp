// On Linux the known folders already come from the environment (the XDG variables, HOME).
#include "support/test_host_platform.h"

namespace qhv::test {

platform::Platform test_host_platform() { return platform::make_system_platform(); }

}  // namespace qhv::test
