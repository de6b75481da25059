/*
 * Compares the process list and the running check with two processes whose state is known: the
 * test program itself and a child started from the same file. A named event keeps the child alive
 * while it is looked up, and setting the event lets it end, so no step depends on timing.
 */
#include <algorithm>

#include <gtest/gtest.h>

#include "platform/Processes.h"
#include "platform/Spawner.h"
#include "platform/windows/text_windows.h"
#include "windows_test_support.h"

namespace qhv::platform {
namespace {

// Passing both end iterators makes texts of different length unequal instead of reading past the
// shorter one. The casts are needed because std::tolower is undefined for negative char values.
bool ascii_lower_equal(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return std::tolower(static_cast<unsigned char>(x)) ==
                                                std::tolower(static_cast<unsigned char>(y)); });
}

TEST(WindowsProcesses, the_list_holds_this_process_with_its_name_and_path) {
  auto list = make_system_processes()->list();
  ASSERT_TRUE(list.has_value()) << list.error().text();
  const auto self = std::find_if(list->begin(), list->end(),
                                 [](const ProcessInfo& p) { return p.pid == ::GetCurrentProcessId(); });
  ASSERT_NE(self, list->end());
  EXPECT_EQ(self->name, "platform_windows_tests.exe");
  EXPECT_TRUE(ascii_lower_equal(self->exe, win::path_text(test::self_exe()))) << self->exe;
}

TEST(WindowsProcesses, a_spawned_child_runs_until_it_is_let_go_then_not) {
  const std::string event_name = test::unique_name("Local\\qhv-test-release");
  // The event must exist before the child starts, because the child only opens it by name. It is
  // manual-reset and starts unset, so once set it stays set, even if the child begins to wait
  // later.
  win::Handle release(::CreateEventW(nullptr, TRUE, FALSE, win::widen(event_name).c_str()));
  ASSERT_TRUE(release);
  auto child = make_system_spawner()->spawn({test::self_exe(), {"--wait-for-event", event_name}, {}, true});
  ASSERT_TRUE(child.has_value()) << child.error().text();
  const auto processes = make_system_processes();
  const std::uint32_t pid = (*child)->pid();
  EXPECT_TRUE(processes->is_running(pid));
  auto list = processes->list();
  ASSERT_TRUE(list.has_value());
  EXPECT_TRUE(std::any_of(list->begin(), list->end(), [&](const ProcessInfo& p) {
    return p.pid == pid && p.name == "platform_windows_tests.exe";
  }));
  ::SetEvent(release.get());
  // Waiting first makes sure the child has ended before the running check below; 0 means it saw
  // the event rather than timing out.
  EXPECT_EQ((*child)->wait().value(), std::optional<int>(0));
  // The child object still holds the process handle, so the id cannot be reused yet.
  EXPECT_FALSE(processes->is_running(pid));
}

TEST(WindowsProcesses, an_id_that_names_no_process_is_not_running) {
  // Process ids are multiples of four: this one can never be given out.
  EXPECT_FALSE(make_system_processes()->is_running(0xFFFFFFFD));
}

}  // namespace
}  // namespace qhv::platform
