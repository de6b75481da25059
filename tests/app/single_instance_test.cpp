/*
 * Checks how starts of one application find each other and how the main window is brought forward.
 * The instance tests meet in a temporary folder: a start with a key that is already held passes
 * its arguments to the holder's callback and is told it is not primary. The focus test uses fakes
 * that record each call, so it can compare the exact sequence of window steps.
 */
#include <type_traits>

#include <gtest/gtest.h>

#include <fstream>
#include <mutex>

#include "app/focus.h"
#include "platform/SingleInstance.h"
#include "support/fake_platform.h"
#include "support/temp_dir.h"

namespace qhv::app {
namespace {

using platform::SecondStart;

TEST(SingleInstance, a_second_start_reaches_the_first_and_is_told_to_end) {
  test::TempDir dir;
  // The callback may run on a thread other than the test's, so both sides take the lock around
  // received.
  std::mutex mutex;
  std::vector<SecondStart> received;
  // The result holds the guard, so it has to stay in scope while the second start is made.
  auto first =
      platform::acquire_single_instance("com.qhv-cn.launcher", dir.path(), {}, [&](SecondStart s) {
        std::lock_guard lock(mutex);
        received.push_back(std::move(s));
      });
  ASSERT_TRUE(first.has_value()) << first.error().display();
  ASSERT_TRUE(first->is_primary());

  auto second = platform::acquire_single_instance(
      "com.qhv-cn.launcher", dir.path(), {{"--flag", "值"}, "/home/player"},
      [](SecondStart) { ADD_FAILURE() << "a later start never listens"; });
  ASSERT_TRUE(second.has_value()) << second.error().display();
  EXPECT_FALSE(second->is_primary());
  EXPECT_TRUE(second->notified);
  {
    std::lock_guard lock(mutex);
    // Read without any waiting: the callback must have run by the time the second acquire
    // returned.
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].args, (std::vector<std::string>{"--flag", "值"}));
    EXPECT_EQ(received[0].working_dir, "/home/player");
  }

  // Another key is another application.
  auto other = platform::acquire_single_instance("other.app", dir.path(), {}, [](SecondStart) {});
  // The folder is the same as before, so the key alone keeps the two applications apart.
  ASSERT_TRUE(other.has_value());
  EXPECT_TRUE(other->is_primary());
}

TEST(SingleInstance, the_guard_passes_on_when_the_first_instance_ends_or_left_a_stale_socket) {
  test::TempDir dir;
  {
    // The guard is released when this scope ends, which is what lets the later acquire with the
    // same key become primary.
    auto first = platform::acquire_single_instance("k", dir.path(), {}, [](SecondStart) {});
    ASSERT_TRUE(first.has_value() && first->is_primary());
  }
  // A crashed run leaves its socket file behind; the lock tells that nobody listens there.
  { std::ofstream(dir.path() / "k.sock") << "stale"; }
  auto next = platform::acquire_single_instance("k", dir.path(), {}, [](SecondStart) {});
  ASSERT_TRUE(next.has_value()) << next.error().display();
  EXPECT_TRUE(next->is_primary());
}

TEST(SingleInstance, its_folder_is_the_runtime_folder_or_a_private_one_in_temp) {
  // Paths hold wchar_t on Windows, which makes this a compile-time test for the platform.
  if constexpr (std::is_same_v<std::filesystem::path::value_type, wchar_t>) {
    GTEST_SKIP() << "Linux rules (XDG_RUNTIME_DIR, POSIX modes): Windows' guard is a named "
                    "pipe, tested in the Windows platform suite";
  }
  test::TempDir dir;
  test::FakeEnvironment env;
  test::FakeKnownFolders folders;
  folders.temp = dir.path();
  // While the variable is set its value is the answer; the temporary folder counts only after the
  // variables are cleared.
  env.vars["XDG_RUNTIME_DIR"] = "/run/user/1000";
  EXPECT_EQ(platform::single_instance_folder(env, folders).value(), "/run/user/1000");
  env.vars.clear();
  auto own = platform::single_instance_folder(env, folders);
  ASSERT_TRUE(own.has_value()) << own.error().display();
  EXPECT_EQ(own->parent_path(), dir.path());
  // Exactly mode 0700: the owner has all rights, group and others none.
  EXPECT_EQ(std::filesystem::status(*own).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
  // A folder of that name that others may enter is not used.
  std::filesystem::permissions(*own, std::filesystem::perms::all);
  // The second call meets the folder made by the first, now with mode 0777, and fails instead of
  // narrowing the rights again.
  EXPECT_FALSE(platform::single_instance_folder(env, folders).has_value());
}

// Keeps a reference to the caller's vector, which must outlive the window.
class FakeWindow final : public shell::AppWindow {
 public:
  explicit FakeWindow(std::vector<std::string>& calls, bool failing)
      : calls_(calls), failing_(failing) {}
  Status unminimize() override { return step("unminimize"); }
  Status show() override { return step("show"); }
  Status set_focus() override { return step("set_focus"); }

 private:
  Status step(std::string name) {
    // Recorded before the failure is returned, so a failing step still shows up in the sequence.
    calls_.push_back(std::move(name));
    if (failing_) return fail(LauncherError::other("no"));
    return {};
  }
  std::vector<std::string>& calls_;
  bool failing_;
};

class FakeWindows final : public shell::WindowLookup {
 public:
  shell::AppWindow* find_window(std::string_view label) override {
    asked.emplace_back(label);
    return window;
  }
  // Not owned. Null stands for a lookup that finds no window.
  shell::AppWindow* window = nullptr;
  std::vector<std::string> asked;
};

TEST(FocusMainWindow, restores_shows_and_focuses_main_even_when_a_step_fails) {
  // The expected sequence is the same in both rounds: an error from unminimize must not stop show
  // or set_focus.
  for (bool failing : {false, true}) {
    std::vector<std::string> calls;
    FakeWindow window(calls, failing);
    FakeWindows windows;
    windows.window = &window;
    focus_main_window(windows, {"ignored"}, "/ignored");
    EXPECT_EQ(windows.asked, (std::vector<std::string>{"main"}));
    EXPECT_EQ(calls, (std::vector<std::string>{"unminimize", "show", "set_focus"}));
  }
  // With no window to be found, the label is asked for once and the call returns without touching
  // the null pointer.
  FakeWindows none;
  focus_main_window(none, {}, {});
  EXPECT_EQ(none.asked.size(), 1u);
}

}  // namespace
}  // namespace qhv::app
