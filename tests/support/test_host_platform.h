// The test host's facilities: the machine's, with its folders where its environment says on
// every system (test_host_platform_<system>.cpp).
#pragma once

#include "platform/Platform.h"

namespace qhv::test {

platform::Platform test_host_platform();

}  // namespace qhv::test
