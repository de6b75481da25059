// What the tests that start the headless host, and the programs around it, do differently
// on each system (host_system_<system>.cpp): the variables that put the host's folders in a
// test's own tree, and the stand-ins for programs of the machine.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace qhv::test {

// What any program needs to run at all. Linux: PATH. Windows: the test's own variables but
// the four that name the host's folders (APPDATA, LOCALAPPDATA, ProgramData, USERPROFILE).
std::vector<std::string> system_variables();

// system_variables() and the host's folders below `root`: its configuration in root/config,
// its data in root/data and the user's home (Saved Games below it) in root/home.
std::vector<std::string> env_for(const std::filesystem::path& root);
// The same without the home folder.
std::vector<std::string> env_without_home(const std::filesystem::path& root);

// The variable naming the user's home folder, below which Saved Games lies (Linux HOME,
// Windows USERPROFILE).
std::string home_variable(const std::filesystem::path& home);
// The variable naming the machine's shared data folder, where the Start menu's shortcuts
// lie (Linux XDG_DATA_DIRS, first; Windows ProgramData).
std::string shared_data_variable(const std::filesystem::path& folder);

// Puts a program at `exe` that does nothing until this test program ends, at most two
// minutes, and answers the command line that starts it (Linux: a copy of sleep; Windows: of
// qhv-test-sleeper.exe, which watches this process).
std::vector<std::string> sleeper_command(const std::filesystem::path& exe);

// The bytes of a game for the launch tests: it writes each of its arguments as "[arg]" on a
// line of its own into args.txt in its working folder, prints a line and exits with 3
// (Linux: a shell script; Windows: qhv-test-game.exe).
std::string recording_game();

// Makes a FIFO at `path`; false where the system has none in its file system (Windows).
bool make_fifo(const std::filesystem::path& path);

}  // namespace qhv::test
