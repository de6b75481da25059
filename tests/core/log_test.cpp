/*
 * Checks the log from the text of one line to the files on disk. start_file_logging takes a
 * folder, a filter and a clock and returns a guard; the free functions info, warn and debug take
 * no handle, so they write through state shared by the whole process. Lines wait in a queue, so a
 * test calls flush on the guard before it reads a file back. Most tests pass their own clock,
 * which makes both the time stamps and the file names predictable.
 */
#include <fstream>

#include <gtest/gtest.h>

#include "core/log.h"
#include "support/file_text.h"
#include "support/temp_dir.h"

namespace qhv::log {
namespace {

using namespace std::chrono;
namespace fs = std::filesystem;
using qhv::test::read_text;

// Adds the time of day to a calendar date counted from the epoch, so neither the time zone nor the
// clock of the host plays a part.
system_clock::time_point utc(int y, unsigned mo, unsigned d, int h, int mi, int s, int us) {
  return sys_days{year{y} / month{mo} / day{d}} + hours{h} + minutes{mi} + seconds{s} +
         microseconds{us};
}

TEST(LogFormat, line_layout_and_level_padding) {
  auto when = utc(2025, 3, 1, 8, 15, 2, 123456);
  EXPECT_EQ(format_line(when, Level::Info, "launcher", "QHV-CN launcher v0.36.8 starting"),
            "2025-03-01T08:15:02.123456Z  INFO launcher: QHV-CN launcher v0.36.8 starting");
  EXPECT_EQ(format_line(when, Level::Warn, "install", "x", {{"job", "j1"}, {"n", "3"}}),
            "2025-03-01T08:15:02.123456Z  WARN install: x job=j1 n=3");
  // The time stamp takes 27 characters and a space follows, so the level starts at index 28. It is
  // padded on the left to five characters, which is why INFO and WARN show two spaces before them
  // and these three only one.
  EXPECT_EQ(format_line(when, Level::Error, "t", "m").substr(28, 6), "ERROR ");
  EXPECT_EQ(format_line(when, Level::Debug, "t", "m").substr(28, 6), "DEBUG ");
  EXPECT_EQ(format_line(when, Level::Trace, "t", "m").substr(28, 6), "TRACE ");
  EXPECT_EQ(file_name_for(when), "launcher.log.2025-03-01");
}

TEST(LogFilter, level_names_parse_and_anything_else_is_info) {
  // Names match in any case. A missing, empty or unknown name falls back to Info, so a mistyped
  // setting cannot silence the log; only off does that.
  EXPECT_EQ(parse_level_filter(std::nullopt), Level::Info);
  EXPECT_EQ(parse_level_filter("debug"), Level::Debug);
  EXPECT_EQ(parse_level_filter("TRACE"), Level::Trace);
  EXPECT_EQ(parse_level_filter("warn"), Level::Warn);
  EXPECT_EQ(parse_level_filter("off"), Level::Off);
  EXPECT_EQ(parse_level_filter("loud"), Level::Info);
  EXPECT_EQ(parse_level_filter(""), Level::Info);
}

TEST(FileLog, lines_go_to_the_file_of_their_utc_day) {
  test::TempDir dir;
  // The clock steps across UTC midnight between the two lines.
  std::vector<system_clock::time_point> times = {utc(2025, 3, 1, 23, 59, 59, 900000),
                                                 utc(2025, 3, 1, 23, 59, 59, 900000),
                                                 utc(2025, 3, 2, 0, 0, 0, 100000)};
  // The clock holds references to next and times, so both are declared before the guard and
  // outlive it. The index is clamped, so further readings repeat the last instant instead of
  // running past the end.
  std::size_t next = 0;
  auto guard = start_file_logging(
      {dir.path(), std::nullopt, [&] { return times[std::min(next++, times.size() - 1)]; }});
  ASSERT_TRUE(guard.has_value());
  info("launcher", "before {}", "midnight");
  info("launcher", "after midnight");
  (*guard)->flush();
  EXPECT_EQ(read_text(dir.path() / "launcher.log.2025-03-01"),
            "2025-03-01T23:59:59.900000Z  INFO launcher: before midnight\n");
  EXPECT_EQ(read_text(dir.path() / "launcher.log.2025-03-02"),
            "2025-03-02T00:00:00.100000Z  INFO launcher: after midnight\n");
}

TEST(FileLog, the_filter_decides_what_is_written) {
  for (auto [filter, expect_debug] : {std::pair{std::optional<std::string>("debug"), true},
                                      std::pair{std::optional<std::string>("bogus"), false}}) {
    // Each round gets a fresh folder, so the second cannot find lines of the first. The guard is
    // declared later and is therefore destroyed before the folder object.
    test::TempDir dir;
    auto when = utc(2025, 1, 1, 0, 0, 0, 0);
    auto guard = start_file_logging({dir.path(), filter, [&] { return when; }});
    ASSERT_TRUE(guard.has_value());
    debug("t", "d");
    info("t", "i");
    (*guard)->flush();
    std::string text = read_text(dir.path() / "launcher.log.2025-01-01");
    EXPECT_EQ(text.find("DEBUG t: d") != std::string::npos, expect_debug) << text;
    EXPECT_NE(text.find("INFO t: i"), std::string::npos);
  }
}

TEST(FileLog, appends_to_the_existing_file_of_the_day) {
  // The stream below is a temporary that closes at the end of its statement, so the old line is on
  // disk before logging starts. Binary mode keeps the newline a single byte on every system.
  test::TempDir dir;
  { std::ofstream(dir.path() / "launcher.log.2025-01-01", std::ios::binary) << "old\n"; }
  auto when = utc(2025, 1, 1, 1, 0, 0, 0);
  auto guard = start_file_logging({dir.path(), std::nullopt, [&] { return when; }});
  ASSERT_TRUE(guard.has_value());
  warn("t", "new");
  (*guard)->flush();
  EXPECT_EQ(read_text(dir.path() / "launcher.log.2025-01-01"),
            "old\n2025-01-01T01:00:00.000000Z  WARN t: new\n");
}

TEST(FileLog, a_folder_that_cannot_hold_the_file_fails_to_start) {
  test::TempDir dir;
  // Two levels of the path do not exist. The failure has to show in the returned result, not later
  // when the first line is written.
  auto guard = start_file_logging({dir.path() / "missing" / "deeper", std::nullopt});
  EXPECT_FALSE(guard.has_value());
}

TEST(FileLog, a_full_queue_drops_new_lines_instead_of_blocking) {
  test::TempDir dir;
  LogOptions options{dir.path(), std::nullopt};
  options.queue_capacity = 4;
  auto guard = start_file_logging(options);
  ASSERT_TRUE(guard.has_value());
  // Twenty thousand lines against a queue of four make it practically certain that the writer
  // falls behind. How many are lost depends on timing, so the test asks only for more than none.
  for (int i = 0; i < 20000; ++i) info("t", "line {}", i);
  (*guard)->flush();
  EXPECT_GT((*guard)->dropped(), 0u);
}

}  // namespace
}  // namespace qhv::log
