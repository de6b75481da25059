// The tests' child driver: every wait ends at its limit, and no child outlives its driver.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "platform/Processes.h"
#include "support/host_system.h"
#include "support/temp_dir.h"
#include "support/test_child.h"

namespace qhv::test {
namespace {

using std::chrono::milliseconds;

ChildStart silent_sleeper(const TempDir& dir) {
  return {.argv = sleeper_command(dir.path() / "sleeper.exe"), .env = system_variables(), .io = ChildIo::Pipes,
          .errors = ChildErrors::Null};
}

TEST(TestChild, waits_end_at_their_limits_and_a_child_past_its_limit_is_killed) {
  TempDir dir;
  const auto processes = platform::make_system_processes();
  TestChild child(silent_sleeper(dir));
  const std::uint32_t pid = child.pid();
  ASSERT_TRUE(processes->is_running(pid));
  // It writes nothing and reads nothing: more than any pipe holds cannot go in.
  EXPECT_EQ(child.read(milliseconds(50)), "");
  EXPECT_FALSE(child.write(std::string(4 << 20, 'x'), milliseconds(200)));
  EXPECT_GT(child.peak_memory_bytes(), 0u);

  const ChildExit end = child.wait(milliseconds(50));
  EXPECT_FALSE(end.ended);
  EXPECT_FALSE(end.code.has_value());
  EXPECT_FALSE(processes->is_running(pid));
  EXPECT_EQ(child.read(milliseconds(50)), "");  // its output has ended
}

TEST(TestChild, a_driver_that_goes_away_takes_its_child_with_it) {
  TempDir dir;
  const auto processes = platform::make_system_processes();
  std::uint32_t pid = 0;
  {
    TestChild child(silent_sleeper(dir));
    pid = child.pid();
    ASSERT_TRUE(processes->is_running(pid));
  }
  EXPECT_FALSE(processes->is_running(pid));
}

}  // namespace
}  // namespace qhv::test
