// qhv-test-recorder: a stand-in for a program the launcher starts and never talks to (the
// update's installer, the launcher started again). Appends one line to the file named by
// QHV_TEST_RECORD_FILE, its own file name and then each argument as " [arg]", and exits 0.
#include <fstream>
#include <string>

#include "core/paths.h"
#include "platform/Environment.h"
#include "platform/Spawner.h"

int main(int argc, char** argv) {
  namespace platform = qhv::platform;
  const auto file = platform::make_system_environment()->get("QHV_TEST_RECORD_FILE");
  if (!file) return 2;
  const auto exe = platform::make_system_spawner()->current_exe();
  if (!exe) return 3;
  std::string line = qhv::path_to_utf8(exe->filename());
  for (const std::string& arg : platform::process_arguments(argc, argv)) line += " [" + arg + "]";
  // One write of the whole line, so that a reader never sees half of it.
  line += '\n';
  std::ofstream out(qhv::path_from_utf8(*file), std::ios::binary | std::ios::app);
  out.write(line.data(), static_cast<std::streamsize>(line.size()));
  out.close();
  return out ? 0 : 1;
}
