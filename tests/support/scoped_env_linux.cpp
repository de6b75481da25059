/*
 * Setting replaces an earlier value; the name's characters must outlive the object.
 */
#include <stdlib.h>

#include "support/scoped_env.h"

namespace qhv::test {

ScopedEnv::ScopedEnv(const char* name, const std::string& value) : name_(name) { ::setenv(name, value.c_str(), 1); }

ScopedEnv::~ScopedEnv() { ::unsetenv(name_); }

}  // namespace qhv::test
