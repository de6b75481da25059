/*
 * Runs the Linux opener against small shell scripts that take the place of xdg-open. Each script
 * writes down the argument it was given and then exits or waits as the test needs. The opener's
 * answer depends on whether the script ends within the configured wait: if it does, its exit
 * status decides, and if not, the request counts as taken.
 */
#include <fstream>

#include <gtest/gtest.h>

#include "platform/linux/opener_linux.h"
#include "support/eventually.h"
#include "support/file_text.h"
#include "support/temp_dir.h"

namespace qhv::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A stand-in for xdg-open: records its argument, then runs `body`.
fs::path fake_xdg_open(const fs::path& dir, const std::string& body) {
  const fs::path script = dir / "xdg-open";
  {
    std::ofstream out(script);
    // printf with '%s' adds no newline, and the quoted "$1" keeps blanks, so the file holds the
    // argument byte for byte.
    out << "#!/bin/sh\nprintf '%s' \"$1\" > \"" << (dir / "argument").string() << "\"\n" << body << "\n";
  }
  // The script is started as a program and therefore needs the execute permission.
  fs::permissions(script, fs::perms::owner_all);
  return script;
}

std::string argument_seen(const fs::path& dir) { return qhv::test::read_text(dir / "argument"); }

struct ExitCase {
  std::string body;
  // The expected error text, or none when opening must succeed.
  std::optional<std::string> failure;
};

TEST(XdgOpener, answers_with_the_exit_status_of_xdg_open) {
  const std::vector<ExitCase> cases = {
      {"exit 0", std::nullopt},
      {"exit 3", "xdg-open exited with status 3 (no program to open it was found)"},
      {"exit 9", "xdg-open exited with status 9"},
  };
  for (const auto& c : cases) {
    // A new folder for each case, so an argument recorded by an earlier script cannot satisfy this
    // one.
    test::TempDir dir;
    // A generous wait: these scripts end at once, and the answer comes as soon as they do.
    auto opener = make_xdg_opener(make_system_spawner(), {{fake_xdg_open(dir.path(), c.body)}, 60s});
    // The blank in the address shows that it arrives as one argument.
    auto opened = opener->open("https://example.com/a b");
    if (c.failure) {
      ASSERT_FALSE(opened.has_value()) << c.body;
      EXPECT_EQ(opened.error().kind(), ErrorKind::Other);
      EXPECT_EQ(opened.error().display(), *c.failure);
    } else {
      EXPECT_TRUE(opened.has_value()) << opened.error().display();
    }
    EXPECT_EQ(argument_seen(dir.path()), "https://example.com/a b");
  }
}

TEST(XdgOpener, a_handler_still_running_after_the_wait_has_taken_the_request) {
  test::TempDir dir;
  const fs::path release = dir.path() / "release";
  const fs::path ended = dir.path() / "ended";
  // The script polls for the release file, then makes the "ended" file and exits with 4. That
  // failing status comes after the 50 ms wait, too late to change the answer.
  const std::string body = "while [ ! -e '" + release.string() + "' ]; do sleep 0.01; done\n: > '" +
                           ended.string() + "'\nexit 4";
  auto opener = make_xdg_opener(make_system_spawner(), {{fake_xdg_open(dir.path(), body)}, 50ms});
  EXPECT_TRUE(opener->open("/some/folder").has_value());
  // The script cannot have ended: it waits for the file made only now.
  EXPECT_FALSE(fs::exists(ended));
  { std::ofstream(release).put('x'); }
  // Waiting here also keeps the temporary folder in place until the script has made its last file.
  EXPECT_TRUE(test::eventually([&] { return fs::exists(ended); }));
}

TEST(XdgOpener, a_missing_program_is_named) {
  test::TempDir dir;
  // The folder is empty, so starting the program fails, which must not read like an exit status.
  auto opener = make_xdg_opener(make_system_spawner(), {{dir.path() / "xdg-open"}, 1s});
  auto opened = opener->open("https://example.com");
  ASSERT_FALSE(opened.has_value());
  EXPECT_EQ(opened.error().display(), "xdg-open is not installed");
}

}  // namespace
}  // namespace qhv::platform
