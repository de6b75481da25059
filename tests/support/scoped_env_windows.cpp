// The test variables are ASCII names and values, so the narrow calls name them exactly.
#include <windows.h>

#include "support/scoped_env.h"

namespace qhv::test {

ScopedEnv::ScopedEnv(const char* name, const std::string& value) : name_(name) {
  ::SetEnvironmentVariableA(name, value.c_str());
}

ScopedEnv::~ScopedEnv() { ::SetEnvironmentVariableA(name_, nullptr); }

}  // namespace qhv::test
