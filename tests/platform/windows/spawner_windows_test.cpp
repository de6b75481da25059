/*
 * Starts real child processes from the test program and checks what reaches them and what comes
 * back. For arguments and the working folder, the child writes what it received to a JSON file in
 * a temporary folder, which the parent reads once the child has ended. Exit codes come back
 * through waiting on the child, while a detached child can only be observed through the file it
 * writes. Starts that must fail are checked by the kind of error they return.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/Spawner.h"
#include "platform/windows/text_windows.h"
#include "support/eventually.h"
#include "support/file_text.h"
#include "support/temp_dir.h"
#include "windows_test_support.h"

namespace qhv::platform {
namespace {

namespace fs = std::filesystem;

// Both fields stay empty when the child did not start or left no readable answer, so the
// comparisons in the caller fail as well.
struct Echo {
  std::vector<std::string> args;
  std::string cwd;
};

// Starts the test program as a child that writes down the arguments and working folder it
// got, as CommandLineToArgvW and GetCurrentDirectoryW give them.
Echo echo_through_child(const fs::path& program, const std::vector<std::string>& args,
                        const fs::path& working_dir) {
  qhv::test::TempDir dir;
  const fs::path answer = dir.path() / L"\u56de\u7b54.json";
  // The child takes the first argument after the mode as its output file and echoes only those
  // behind it.
  std::vector<std::string> all = {"--echo-args", win::path_text(answer)};
  all.insert(all.end(), args.begin(), args.end());
  auto child = make_system_spawner()->spawn({program, all, working_dir, true});
  EXPECT_TRUE(child.has_value()) << child.error().text();
  // The ASSERT macros need a function that returns void, so this one records the failure and
  // returns by hand.
  if (!child) return {};
  EXPECT_EQ((*child)->wait().value(), std::optional<int>(0));
  // With exceptions turned off, a missing or broken answer gives a discarded value, which is
  // reported below as a test failure.
  const auto doc = nlohmann::json::parse(qhv::test::read_text(answer), nullptr, false);
  if (doc.is_discarded()) {
    ADD_FAILURE() << "the child wrote no answer";
    return {};
  }
  return {doc.at("args").get<std::vector<std::string>>(), doc.at("cwd").get<std::string>()};
}

TEST(WindowsSpawner, arguments_arrive_whole_through_a_child) {
  // Most of these are hard to quote. CommandLineToArgvW reads a backslash before a quote as an
  // escape, so the closing backslash of "C:\Program Files\", which needs quotes for its blank,
  // must be doubled or it would swallow the closing quote. Backslashes that are not followed by a
  // quote must stay as they are, and the empty argument vanishes unless it is written as "".
  const std::vector<std::string> args = {
      "plain",
      "",
      "two words",
      "say \"hi\"",
      "\"",
      "C:\\Games\\",
      "C:\\Program Files\\",
      "trailing\\\\",
      "a\\\\\"b",
      "tab\there",
      "中文 参数",
      "-MatchmakingServer=matchmaking.qhv-cn.example",
      "\\\\server\\share\\",
  };
  qhv::test::TempDir dir;
  const fs::path folder = dir.path() / L"\u5de5\u4f5c \u76ee\u5f55";
  fs::create_directory(folder);
  const Echo echo = echo_through_child(test::self_exe(), args, folder);
  EXPECT_EQ(echo.args, args);
  EXPECT_EQ(echo.cwd, win::path_text(folder));
}

TEST(WindowsSpawner, a_program_in_a_folder_with_blanks_and_chinese_text_starts) {
  qhv::test::TempDir dir;
  const fs::path folder = dir.path() / L"\u542f\u52a8\u5668 \u526f\u672c";
  fs::create_directory(folder);
  const fs::path copy = folder / L"\u6d4b\u8bd5 \u7a0b\u5e8f.exe";
  // The copy runs under its new path, so this covers quoting of the program itself, not just of
  // its arguments.
  ASSERT_TRUE(::CopyFileW(test::self_exe().c_str(), copy.c_str(), TRUE));
  const Echo echo = echo_through_child(copy, {"一", "two"}, {});
  EXPECT_EQ(echo.args, (std::vector<std::string>{"一", "two"}));
}

TEST(WindowsSpawner, exit_codes_are_read_bit_for_bit) {
  // Windows exit codes are unsigned 32-bit values, while wait() gives an int with the same bits:
  // 3221225477 - 4294967296 = -1073741819.
  const std::pair<std::string, int> cases[] = {
      {"0", 0}, {"1", 1}, {"42", 42}, {"3221225477", -1073741819},  // 0xC0000005
  };
  for (const auto& [code, expected] : cases) {
    auto child = make_system_spawner()->spawn({test::self_exe(), {"--exit-with", code}, {}, true});
    ASSERT_TRUE(child.has_value()) << child.error().text();
    EXPECT_EQ((*child)->wait().value(), std::optional<int>(expected)) << code;
  }
}

TEST(WindowsSpawner, refuses_what_cannot_start_with_a_clear_error) {
  const auto spawner = make_system_spawner();
  // The name is that of the test program itself, so what is refused is the relative path, not an
  // unknown program.
  auto relative = spawner->spawn({"platform_windows_tests.exe", {}, {}, true});
  ASSERT_FALSE(relative.has_value());
  EXPECT_EQ(relative.error().kind(), ErrorKind::InvalidPath);

  // A Windows command line ends at the first NUL, so this argument could only arrive as "a" and
  // without those behind it.
  auto nul = spawner->spawn({test::self_exe(), {std::string("a\0b", 3)}, {}, true});
  ASSERT_FALSE(nul.has_value());
  EXPECT_EQ(nul.error().kind(), ErrorKind::InvalidPath);

  // The byte 0xFF never occurs in valid UTF-8, so the text has no faithful UTF-16 form.
  auto broken = spawner->spawn({test::self_exe(), {"\xFF"}, {}, true});
  ASSERT_FALSE(broken.has_value());
  EXPECT_EQ(broken.error().kind(), ErrorKind::InvalidPath);

  qhv::test::TempDir dir;
  auto missing = spawner->spawn({dir.path() / L"\u4e0d\u5b58\u5728.exe", {}, {}, true});
  ASSERT_FALSE(missing.has_value());
  // Unlike the cases above, the input is well formed and the system's own error is passed on, with
  // its text unchanged.
  EXPECT_EQ(missing.error().kind(), ErrorKind::Io);
  EXPECT_EQ(missing.error().text(), win::win32_error(ERROR_FILE_NOT_FOUND).text());
}

TEST(WindowsSpawner, a_detached_child_runs_on_its_own) {
  qhv::test::TempDir dir;
  const fs::path answer = dir.path() / "detached.json";
  ASSERT_TRUE(make_system_spawner()
                  ->spawn_detached({test::self_exe(), {"--echo-args", win::path_text(answer), "自由"}, {}, true,
                                    kDetachedNoWindow})
                  .has_value());
  // Nobody waits for a detached child: wait for what it writes.
  std::string text;
  // The file may be missing or half written when it is read. The closing brace is the last
  // character of the JSON, so it serves as the sign that the text is complete.
  EXPECT_TRUE(qhv::test::eventually(
      [&] { return (text = qhv::test::read_text(answer)).find('}') != std::string::npos; }));
  EXPECT_NE(text.find("\"自由\""), std::string::npos) << text;
}

TEST(WindowsSpawner, current_exe_is_the_running_program) {
  auto exe = make_system_spawner()->current_exe();
  ASSERT_TRUE(exe.has_value()) << exe.error().text();
  EXPECT_TRUE(exe->is_absolute());
  EXPECT_EQ(*exe, test::self_exe());
  EXPECT_EQ(exe->filename(), "platform_windows_tests.exe");
}

}  // namespace
}  // namespace qhv::platform
