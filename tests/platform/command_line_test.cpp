/*
 * Checks how arguments become a single Windows command line and how an exit code comes back.
 * Quoting is tested first against fixed pairs, then by a round trip: a line is built from a
 * program and its arguments, split again by an independent splitter, and compared with the input.
 * The last tests cover input that must be refused, since no quoting could carry it, and the signed
 * reading of 32-bit exit codes.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/Spawner.h"

namespace qhv::platform {
namespace {

TEST(WindowsArgumentQuoting, survives_the_windows_argument_rules) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"plain", "plain"},
      {"", "\"\""},
      {"two words", "\"two words\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"C:\\Games\\", "C:\\Games\\"},
      {"C:\\Program Files\\", "\"C:\\Program Files\\\\\""},
      {"a\\\\\"b", "\"a\\\\\\\\\\\"b\""},
      {"tab\there", "\"tab\there\""},
  };
  for (auto [arg, quoted] : cases) EXPECT_EQ(quote_windows_argument(arg), quoted) << arg;
}

// The splitting rules of CommandLineToArgvW, written out here so the line is checked against
// them rather than against the quoting code itself.
std::vector<std::string> split_windows_command_line(std::string_view line) {
  std::vector<std::string> words;
  std::size_t i = 0;
  // The program: up to the closing quote, or up to the first blank; no escapes.
  std::string program;
  if (i < line.size() && line[i] == '"') {
    ++i;
    while (i < line.size() && line[i] != '"') program += line[i++];
    if (i < line.size()) ++i;
  } else {
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') program += line[i++];
  }
  words.push_back(program);
  while (true) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= line.size()) break;
    std::string word;
    bool quoted = false;
    while (i < line.size()) {
      const char c = line[i];
      if (c == '\\') {
        std::size_t n = 0;
        while (i < line.size() && line[i] == '\\') ++n, ++i;
        if (i < line.size() && line[i] == '"') {
          // Five backslashes before a quote give two backslashes and a literal quote. After an
          // even count the quote is left in place, and the next turn of the loop takes it as a
          // delimiter.
          word.append(n / 2, '\\');
          if (n % 2 == 1) {
            word += '"';
            ++i;
          }
        } else {
          word.append(n, '\\');
        }
        continue;
      }
      if (c == '"') {
        // Inside quotes, a doubled quote stands for one literal quote and the quoted part goes on.
        if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
          word += '"';
          i += 2;
          continue;
        }
        quoted = !quoted;
        ++i;
        continue;
      }
      if (!quoted && (c == ' ' || c == '\t')) break;
      word += c;
      ++i;
    }
    // Pushed even when empty, so that "" on the line counts as an argument.
    words.push_back(word);
  }
  return words;
}

TEST(WindowsCommandLine, arguments_come_back_whole_through_the_windows_rules) {
  const std::string program = "C:\\Games\\QHV Library\\LIVE\\qvgame.exe";
  const std::vector<std::string> args = {
      "plain", "two words", "tab\there", "say \"hi\"", "C:\\trailing\\", "C:\\Program Files\\",
      "", "a\\\\\"b", "\\\"", "-窗口模式 全屏", "\"\"", "end\\\\"};
  auto line = windows_command_line(program, args);
  ASSERT_TRUE(line.has_value());
  std::vector<std::string> expected = {program};
  expected.insert(expected.end(), args.begin(), args.end());
  EXPECT_EQ(split_windows_command_line(*line), expected) << *line;
}

TEST(WindowsCommandLine, a_program_without_blanks_stays_bare) {
  EXPECT_EQ(windows_command_line("C:\\Windows\\System32\\cmd.exe", {"/c", "start", "", "eadesktop://"}).value(),
            "C:\\Windows\\System32\\cmd.exe /c start \"\" eadesktop://");
}

TEST(WindowsCommandLine, refuses_what_cannot_be_passed_whole) {
  using namespace std::string_literals;
  // The s suffix keeps the bytes after the NUL; a plain literal would end at "cut" and the case
  // would test nothing.
  EXPECT_FALSE(windows_command_line("C:\\game.exe", {"ok", "cut\0here"s}).has_value());
  EXPECT_FALSE(windows_command_line("C:\\odd\"name.exe", {}).has_value());
  // Here a value means a refusal, the reverse of windows_command_line.
  EXPECT_TRUE(refuse_unpassable_argument({"a", "b\0"s}).has_value());
  EXPECT_FALSE(refuse_unpassable_argument({"a", ""}).has_value());
}

TEST(WindowsExitCode, is_read_bit_for_bit_as_signed) {
  // 0xC0000005 is 3221225477; less 2^32 that is -1073741819.
  EXPECT_EQ(windows_exit_code(0xC0000005u), -1073741819);
  EXPECT_EQ(windows_exit_code(0xFFFFFFFFu), -1);
  EXPECT_EQ(windows_exit_code(1u), 1);
  EXPECT_EQ(windows_exit_code(0x7FFFFFFFu), 2147483647);
}

}  // namespace
}  // namespace qhv::platform
