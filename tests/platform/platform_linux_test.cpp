/*
 * Tests the Linux side of the platform services: known folders, environment, registry, processes,
 * volumes, paths, spawning and durable files. Most tests ask the running system itself, so they
 * compare with facts they have set up or can be sure of, such as their own process id. Parsing of
 * the mount table is fed fixed text instead. Some tests change state of the whole process, such as
 * environment variables, signal handling and resource limits, which other code in the same process
 * would see.
 */
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include <cerrno>
#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "platform/FileSystem.h"
#include "platform/Files.h"
#include "platform/Network.h"
#include "platform/Platform.h"
#include "platform/linux/volumes_linux.h"
#include "support/temp_dir.h"

namespace qhv::platform {
namespace {

namespace fs = std::filesystem;

TEST(LinuxPlatform, known_folders_follow_xdg_variables) {
  ::setenv("XDG_CONFIG_HOME", "/cfg-home", 1);
  ::setenv("XDG_DATA_HOME", "relative/ignored", 1);
  ::setenv("HOME", "/home/player", 1);
  Platform p = make_system_platform();
  EXPECT_EQ(p.known_folders->get(KnownFolder::RoamingAppData).value(), "/cfg-home");
  // A relative XDG_DATA_HOME is ignored, so the answer falls back to .local/share below HOME.
  EXPECT_EQ(p.known_folders->get(KnownFolder::LocalAppData).value(), "/home/player/.local/share");
  EXPECT_EQ(p.known_folders->get(KnownFolder::SavedGames).value(), "/home/player/Saved Games");
  ::unsetenv("HOME");
  ::unsetenv("XDG_DATA_HOME");
  // The same platform object gave a folder above and fails now, so the variables are read at each
  // request and not kept from the start.
  EXPECT_FALSE(p.known_folders->get(KnownFolder::LocalAppData).has_value());
}

TEST(LinuxPlatform, a_variable_the_process_sets_is_read_back_and_seen_by_the_c_library) {
  set_process_variable("QHV_TEST_SET_VARIABLE", "caf\xc3\xa9 = 1");
  // The value holds a two-byte UTF-8 character, blanks and an equals sign; it must come back
  // whole, not cut at the second "=".
  EXPECT_EQ(make_system_environment()->get("QHV_TEST_SET_VARIABLE"), "caf\xc3\xa9 = 1");
  EXPECT_STREQ(std::getenv("QHV_TEST_SET_VARIABLE"), "caf\xc3\xa9 = 1");
  ::unsetenv("QHV_TEST_SET_VARIABLE");
}

TEST(LinuxPlatform, the_registry_is_empty) {
  auto registry = make_system_registry();
  // An absent value is a success holding nothing, so callers can tell it from a failed read.
  EXPECT_EQ(registry
                ->read_value(RegistryHive::CurrentUser,
                             "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Internet Settings",
                             "ProxyEnable")
                .value(),
            std::nullopt);
  EXPECT_TRUE(registry->subkeys(RegistryHive::LocalMachine, "SOFTWARE").value().empty());
}

TEST(LinuxPlatform, processes_include_this_one) {
  Platform p = make_system_platform();
  auto self = static_cast<std::uint32_t>(::getpid());
  bool found = false;
  auto running = p.processes->list();
  ASSERT_TRUE(running.has_value());
  for (const auto& info : *running) found = found || info.pid == self;
  EXPECT_TRUE(found);
  EXPECT_TRUE(p.processes->is_running(self));
}

TEST(LinuxPlatform, socket_errors_are_worded_with_their_code) {
  // The numbers are Linux's own errno values, 111 and 110.
  EXPECT_EQ(network_error_text(std::error_code(ECONNREFUSED, std::system_category())),
            "Connection refused (os error 111)");
  EXPECT_EQ(network_error_text(std::error_code(ETIMEDOUT, std::system_category())),
            "Connection timed out (os error 110)");
}

TEST(LinuxPlatform, free_space_of_a_folder_not_yet_made) {
  test::TempDir dir;
  Platform p = make_system_platform();
  // Neither "a" nor "b" exists, so the answer has to come from a folder above them that does.
  EXPECT_TRUE(p.volumes->free_bytes(dir.path() / "a" / "b").has_value());
  EXPECT_EQ(p.volumes->free_bytes("not/absolute").error().kind(), ErrorKind::InvalidPath);
}

TEST(LinuxPlatform, volumes_are_block_devices_once_per_mount_path_with_escapes_decoded) {
  // The table writes special characters as a backslash and three octal digits: \040 is a blank,
  // \011 a tab and \134 a backslash. In \9 no octal digit follows, so the text stays as it is.
  // proc and tmpfs name no device path and drop out, and the second mount on / adds no second
  // entry.
  const std::string table =
      "/dev/sda1 / ext4 rw 0 0\n"
      "proc /proc proc rw 0 0\n"
      "/dev/sdb1 /mnt/my\\040games ext4 rw 0 0\n"
      "/dev/sdb2 /mnt/tab\\011back\\134slash ext4 rw 0 0\n"
      "/dev/sdc1 / ext4 rw 0 0\n"  // mounted over the root again
      "tmpfs /tmp tmpfs rw 0 0\n"
      "/dev/sdd1 /mnt/odd\\9 ext4 rw 0 0\n";
  EXPECT_EQ(block_device_mount_points(table),
            (std::vector<std::string>{"/", "/mnt/my games", "/mnt/tab\tback\\slash", "/mnt/odd\\9"}));

  // From here on the machine's real volumes are asked. The list may be empty, as in a container,
  // and the loop then checks nothing.
  auto volumes = make_system_volumes()->list();
  ASSERT_TRUE(volumes.has_value());
  for (const VolumeInfo& v : *volumes) {
    EXPECT_GT(v.total_bytes, 0u) << v.mount_point;
    EXPECT_GE(v.total_free_bytes, v.free_bytes) << v.mount_point;  // the user's share of it
  }
}

TEST(LinuxPlatform, canonical_path_resolves_links_and_refuses_missing_paths) {
  test::TempDir dir;
  fs::create_directories(dir.path() / "real" / "x");
  fs::create_directory_symlink(dir.path() / "real", dir.path() / "link");
  // The expected path is built from the canonical form because the temporary folder may itself lie
  // below a link.
  const fs::path real = canonical_path(dir.path() / "real").value();
  EXPECT_TRUE(real.is_absolute());
  EXPECT_EQ(canonical_path(dir.path() / "link" / "." / "x").value(), real / "x");
  EXPECT_EQ(canonical_path(dir.path() / "missing").error().kind(), ErrorKind::Io);
}

TEST(LinuxPlatform, multi_string_values_read_as_lines) {
  EXPECT_EQ(RegistryValue::of_multi_string({"a", "b c"}).text, "a\nb c");
  // The length of 7 is given because the text has NULs inside. The NULs at the end are dropped and
  // the two between x and y become newlines, which keeps the empty string in the middle as an
  // empty line.
  EXPECT_EQ(RegistryValue::multi_string_text(std::string("x\0\0y\0\0\0", 7)), "x\n\ny");
  EXPECT_EQ(RegistryValue::of_multi_string({}).text, "");
  EXPECT_TRUE(RegistryValue::of_multi_string({"a"}).is_text());
  EXPECT_FALSE(RegistryValue::of_dword(1).is_text());
}

TEST(LinuxPlatform, spawns_an_absolute_program_with_arguments_and_folder) {
  test::TempDir dir;
  Platform p = make_system_platform();
  // out.txt is a relative name, so finding it in the temporary folder already shows where the
  // shell ran; its content confirms it.
  auto child = p.spawner->spawn({"/bin/sh", {"-c", "pwd > out.txt; exit 7"}, dir.path(), true});
  ASSERT_TRUE(child.has_value());
  EXPECT_EQ((*child)->wait().value(), 7);
  std::ifstream in(dir.path() / "out.txt");
  std::string pwd;
  std::getline(in, pwd);
  EXPECT_EQ(fs::canonical(pwd), fs::canonical(dir.path()));
  // A bare program name is refused, not searched for in PATH.
  EXPECT_EQ(p.spawner->spawn({"sh", {}, {}, true}).error().kind(), ErrorKind::InvalidPath);
}

TEST(LinuxPlatform, durable_write_and_replace) {
  test::TempDir dir;
  ASSERT_TRUE(write_file_durably(dir.path() / "a.tmp", "new").has_value());
  { std::ofstream(dir.path() / "a") << "old"; }
  // The replacement moves the file: the target gets the new content and the temporary name
  // disappears.
  ASSERT_TRUE(replace_file(dir.path() / "a.tmp", dir.path() / "a").has_value());
  std::ifstream in(dir.path() / "a");
  std::string text;
  in >> text;
  EXPECT_EQ(text, "new");
  EXPECT_FALSE(fs::exists(dir.path() / "a.tmp"));
  auto missing = write_file_durably(dir.path() / "no" / "x", "y");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().kind(), ErrorKind::Io);
}

TEST(LinuxPlatform, a_new_file_that_runs_out_of_room_is_not_left_behind) {
  // A file size limit stands in for a full disk: past it write() fails (EFBIG) part way.
  test::TempDir dir;
  struct sigaction ignore {}, old {};
  // By default SIGXFSZ ends the process. With the signal ignored, write() returns EFBIG and the
  // code under test can handle it.
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &old), 0);
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit small = saved;
  // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft one
  // again afterwards. Of the 10000 bytes 4096 fit, so the failure comes after the file has been
  // created and partly written.
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // The result is only stored here and checked after the limit and the signal handler are
  // restored, since a failed assertion returns at once and would leave later tests under the
  // limit.
  const Status written = make_system_file_system()->write_new(dir.path() / "big", std::string(10000, 'x'));
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::sigaction(SIGXFSZ, &old, nullptr);
  ASSERT_FALSE(written);
  EXPECT_FALSE(fs::exists(dir.path() / "big"));
}

}  // namespace
}  // namespace qhv::platform
