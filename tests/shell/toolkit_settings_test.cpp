/*
 * Checks when keep_toolkit_settings_in_memory answers true: no store chosen, no bus address, and
 * no bus entry in the runtime folder. Environment and file system are fakes, so the machine's own
 * session has no influence; the runtime folder itself is a real temporary one.
 */
#include "shell/toolkit_settings.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "support/fake_file_system.h"
#include "support/fake_platform.h"
#include "support/temp_dir.h"

namespace qhv::shell {
namespace {

// One environment and the expected answer. A nullptr leaves the variable out, while "" sets it to
// empty; an empty bus address must count like a missing one.
struct Case {
  const char* what;
  const char* chosen_store;  // nullptr: not set
  const char* bus_address;   // nullptr: not set
  bool runtime_folder;       // XDG_RUNTIME_DIR names a folder
  bool bus_socket;           // ... that holds the session bus's socket
  bool in_memory;
};

TEST(ToolkitSettings, are_kept_in_memory_only_where_no_store_was_chosen_and_no_session_bus_runs) {
  const Case cases[] = {
      {"bare machine", nullptr, nullptr, false, false, true},
      {"runtime folder without a bus", nullptr, nullptr, true, false, true},
      {"empty bus address", nullptr, "", true, false, true},
      {"bus address", nullptr, "unix:path=/run/user/1000/bus", false, false, false},
      {"bus socket in the runtime folder", nullptr, nullptr, true, true, false},
      {"store chosen", "dconf", nullptr, false, false, false},
      {"memory chosen beside a bus", "memory", "unix:path=/x", true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir runtime;
    // An ordinary file stands in for the socket, so what counts is that an entry named "bus"
    // exists, not its type.
    if (c.bus_socket) std::ofstream(runtime.path() / "bus") << "";
    test::FakeEnvironment env;
    if (c.chosen_store != nullptr) env.vars["GSETTINGS_BACKEND"] = c.chosen_store;
    if (c.bus_address != nullptr) env.vars["DBUS_SESSION_BUS_ADDRESS"] = c.bus_address;
    if (c.runtime_folder) env.vars["XDG_RUNTIME_DIR"] = runtime.path().string();
    test::FailingFileSystem files;
    EXPECT_EQ(keep_toolkit_settings_in_memory(env, files), c.in_memory);
  }
}

TEST(ToolkitSettings, are_left_to_the_toolkit_when_the_runtime_folder_cannot_be_read) {
  test::TempDir runtime;
  test::FakeEnvironment env;
  env.vars["XDG_RUNTIME_DIR"] = runtime.path().string();
  test::FailingFileSystem files;
  // Makes the first attribute lookup fail. A failed lookup does not prove the bus absent, so the
  // answer is false, whereas a missing entry gives true. The count of one shows that the lookup
  // was made and not repeated.
  files.fail_call(test::FailingFileSystem::Op::Attributes, 1);
  EXPECT_FALSE(keep_toolkit_settings_in_memory(env, files));
  EXPECT_EQ(files.count(test::FailingFileSystem::Op::Attributes), 1u);
}

}  // namespace
}  // namespace qhv::shell
