// Skips that must not hide a broken run. Under CI (CI set, as .ci/run sets it) the set-up has
// installed every tool the tests start and every fixture can be made, so there a test that
// would skip fails instead; only what the system itself cannot do still skips.
#pragma once

// (The macros below stand in test bodies, which include GoogleTest.)
#include <cstdlib>

namespace qhv::test {

inline bool under_ci() {
  const char* value = std::getenv("CI");
  return value != nullptr && *value != '\0';
}

}  // namespace qhv::test

// Ends the test: skipped with `why`, or failed with it under CI.
#define QHV_SKIP_OUTSIDE_CI(why)                                 \
  do {                                                           \
    if (::qhv::test::under_ci()) FAIL() << "under CI: " << (why); \
    GTEST_SKIP() << (why);                                       \
  } while (false)
