/*
 * Starts small shell scripts through the system spawner and judges the outcome by the files they
 * leave and the exit status they return. Covered are what the child receives, how its end is
 * reported, which starts fail before any program runs, and the detached start, where there is no
 * child to wait for and the test has to poll for a result.
 */
#include <sys/stat.h>

#include <fstream>

#include <gtest/gtest.h>

#include "platform/Spawner.h"
#include "support/eventually.h"
#include "support/file_text.h"
#include "support/temp_dir.h"

namespace qhv::platform {
namespace {

namespace fs = std::filesystem;
using qhv::test::read_text;

// The inner braces close the stream before returning: Linux refuses to execute a file that is
// still open for writing. The chmod sets the mode outright, so the umask has no say in it.
fs::path write_program(const fs::path& dir, std::string_view name, std::string_view body, mode_t mode = 0755) {
  const fs::path path = dir / name;
  { std::ofstream(path) << body; }
  ::chmod(path.c_str(), mode);
  return path;
}

TEST(LinuxSpawner, gives_the_child_its_folder_arguments_and_the_null_device) {
  test::TempDir dir;
  fs::create_directory(dir.path() / "game");
  // The relative file names land in the child's working folder, which proves where it ran. Inside
  // $(...), $$ is still the id of the main shell, so readlink reports the script's own streams and
  // not the pipe of the substitution. The echoes to both outputs must not disturb the exit code 3.
  auto program = write_program(dir.path(), "game.sh",
                               "#!/bin/sh\n"
                               "pwd > where.txt\n"
                               "printf '[%s]\\n' \"$@\" > args.txt\n"
                               "s0=$(readlink /proc/$$/fd/0); s1=$(readlink /proc/$$/fd/1); s2=$(readlink /proc/$$/fd/2)\n"
                               "echo \"$s0 $s1 $s2\" > streams.txt\n"
                               "echo to-stdout; echo to-stderr >&2\n"
                               "exit 3\n");
  auto spawner = make_system_spawner();
  // printf repeats its format for each argument, so every argument gives one bracketed line. Split
  // words, lost quotes or a dropped empty argument would all show; the empty one appears as "[]".
  SpawnRequest request{program, {"-x", "two words", "say \"hi\"", "C:\\end\\", "", "全屏"}, dir.path() / "game"};
  auto child = spawner->spawn(request);
  ASSERT_TRUE(child.has_value()) << child.error().debug();
  EXPECT_EQ((*child)->wait().value(), std::optional<int>(3));
  std::string where = read_text(dir.path() / "game" / "where.txt");
  // pwd ends its line with a newline, which has to go before the text is used as a path; pop_back
  // needs a non-empty string. Both sides are made canonical because the temporary folder may be
  // reached through a link.
  ASSERT_FALSE(where.empty());
  where.pop_back();
  EXPECT_EQ(fs::canonical(where), fs::canonical(dir.path() / "game"));
  EXPECT_EQ(read_text(dir.path() / "game" / "args.txt"), "[-x]\n[two words]\n[say \"hi\"]\n[C:\\end\\]\n[]\n[全屏]\n");
  EXPECT_EQ(read_text(dir.path() / "game" / "streams.txt"), "/dev/null /dev/null /dev/null\n");
}

TEST(LinuxSpawner, a_child_killed_by_a_signal_has_no_exit_code) {
  test::TempDir dir;
  auto program = write_program(dir.path(), "die.sh", "#!/bin/sh\nkill -9 $$\n");
  auto child = make_system_spawner()->spawn({program, {}, dir.path()});
  ASSERT_TRUE(child.has_value());
  auto ended = (*child)->wait();
  ASSERT_TRUE(ended.has_value());
  // Waiting succeeded, so the outer result holds a value; only the exit code inside it is absent.
  EXPECT_EQ(*ended, std::nullopt);
}

TEST(LinuxSpawner, a_program_that_cannot_run_here_is_a_start_error) {
  test::TempDir dir;
  struct Case {
    std::string_view name;
    std::string_view body;
    mode_t mode;
  };
  const Case cases[] = {
      {"not-executable.sh", "#!/bin/sh\nexit 0\n", 0644},
      {"qvgame.exe", "MZ\x90\x00 not a program of this system", 0755},
  };
  auto spawner = make_system_spawner();
  for (const auto& c : cases) {
    auto program = write_program(dir.path(), c.name, c.body, c.mode);
    // The failure has to come from spawn itself, not later as an exit code from a child that never
    // became the program.
    auto child = spawner->spawn({program, {}, dir.path()});
    ASSERT_FALSE(child.has_value()) << c.name;
    EXPECT_FALSE(child.error().text().empty()) << c.name;
    EXPECT_FALSE(spawner->spawn_detached({program, {}, dir.path()}).has_value()) << c.name;
  }
  fs::create_directory(dir.path() / "folder.exe");
  EXPECT_FALSE(spawner->spawn({dir.path() / "folder.exe", {}, dir.path()}).has_value());
}

TEST(LinuxSpawner, refuses_an_argument_holding_nul) {
  using namespace std::string_literals;
  test::TempDir dir;
  auto program = write_program(dir.path(), "ok.sh", "#!/bin/sh\ntouch ran\n");
  auto spawner = make_system_spawner();
  // The s suffix keeps the NUL inside the string. Program arguments end at their first NUL, so the
  // child would otherwise receive just "cut".
  EXPECT_EQ(spawner->spawn({program, {"cut\0here"s}, dir.path()}).error().kind(), ErrorKind::InvalidPath);
  EXPECT_FALSE(fs::exists(dir.path() / "ran"));
}

TEST(LinuxSpawner, a_detached_start_runs_the_program_without_waiting) {
  test::TempDir dir;
  // The text is written under another name and then renamed, so "mark" appears with its content
  // complete and the polling test cannot read it half written.
  auto program = write_program(dir.path(), "mark.sh", "#!/bin/sh\necho \"$1\" > mark.tmp && mv mark.tmp mark\n");
  SpawnRequest request{program, {"started"}, dir.path()};
  request.creation_flags = kDetachedNoWindow;
  ASSERT_TRUE(make_system_spawner()->spawn_detached(request).has_value());
  ASSERT_TRUE(test::eventually([&] { return fs::exists(dir.path() / "mark"); }));
  EXPECT_EQ(read_text(dir.path() / "mark"), "started\n");
}

}  // namespace
}  // namespace qhv::platform
