/*
 * Checks how an entry name from an archive becomes a relative path below a target folder. A table
 * of names runs through safe_relative_path(), which answers a path, or nothing for a refused name.
 * require_safe_path() is then tried with one bad and one good name: it answers the path, or an
 * error whose kind and message tell what was refused.
 */
#include "zip/safe_path.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace qhv::zip {
namespace {

struct PathCase {
  std::string name;
  std::optional<std::string> expected;  // with "/" separators; none = refused
};

TEST(SafeRelativePath, refuses_names_that_leave_the_folder_and_normalises_the_rest) {
  using namespace std::string_literals;
  // ".." is followed step by step: "QHV Library/../../evil.dll" goes one down, back to the folder,
  // then above it and is refused, while "a/b/../../c" just returns to the folder and gives "c". An
  // empty expected string means accepted with nothing left to write, unlike std::nullopt. "a\0b"
  // needs the s suffix: a plain literal would end at the NUL and test "a".
  const std::vector<PathCase> cases = {
      {"QHV Library/LIVE/qvgame.exe", "QHV Library/LIVE/qvgame.exe"},
      {"a\\b\\c.txt", "a/b/c.txt"},
      {"a/./b//c", "a/b/c"},
      {"a/../b.txt", "b.txt"},                  // ".." that stays inside is resolved
      {"a/b/../../c", "c"},
      {"QHV Library/../../evil.dll", std::nullopt},
      {"../evil.dll", std::nullopt},
      {"a/../../b", std::nullopt},
      {"..\\evil.dll", std::nullopt},
      {"a\\..\\..\\b", std::nullopt},
      {"/etc/passwd", std::nullopt},            // root
      {"\\Windows\\x.dll", std::nullopt},
      {"\\\\server\\share\\x", std::nullopt},  // UNC
      {"C:/Windows/x.dll", std::nullopt},       // drive
      {"C:evil.txt", std::nullopt},             // drive-relative
      {"d/file.txt:stream", std::nullopt},      // alternate data stream
      {"a/\x01name", std::nullopt},             // control character
      {"a/b\x7f", std::nullopt},
      {"a\0b"s, std::nullopt},                  // NUL
      {"a/.../b", std::nullopt},                // Windows would shorten it
      {"a/. ./b", std::nullopt},
      {"a/ /b", std::nullopt},
      {"./", ""},                               // nothing to write
      {"a/..", ""},
      {"", ""},
      {"dir/", "dir"},
      {"..name/x", "..name/x"},                 // dots inside a name are fine
      {"name..x/y", "name..x/y"},
      {"name../x", std::nullopt},               // Windows would drop the dots
      {"a/b /c", std::nullopt},                 // and the blank
      {"QHV Library/LIVE/CON", std::nullopt},   // device names, with or without extension
      {"QHV Library/LIVE/nul.txt", std::nullopt},
      {"QHV Library/com1/x", std::nullopt},
      {"QHV Library/Lpt9.log", std::nullopt},
      {"QHV Library/CONSOLE/COM10", "QHV Library/CONSOLE/COM10"},
      {"中文/文件.txt", "中文/文件.txt"},
  };
  for (const auto& c : cases) {
    auto got = safe_relative_path(c.name);
    if (!c.expected) {
      // The message is built only when the check fails, that is when `got` does hold a path to
      // print.
      EXPECT_FALSE(got.has_value()) << "name: " << c.name << " gave " << got->generic_string();
    } else {
      ASSERT_TRUE(got.has_value()) << "name: " << c.name;
      // generic_string() writes "/" on Windows too, so one table serves both systems.
      EXPECT_EQ(got->generic_string(), *c.expected) << "name: " << c.name;
      EXPECT_FALSE(got->is_absolute()) << "name: " << c.name;
    }
  }
}

TEST(SafeRelativePath, the_typed_form_names_the_refused_entry) {
  // The name breaks two rules, a leading ".." and a control character. The message must quote it
  // with "?" in place of \x01.
  auto bad = require_safe_path("../x\x01.txt");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind(), ZipErrorKind::UnsafePath);
  EXPECT_NE(bad.error().message().find("\"../x?.txt\""), std::string::npos) << bad.error().message();
  auto good = require_safe_path("a\\b.txt");
  ASSERT_TRUE(good);
  EXPECT_EQ(good->generic_string(), "a/b.txt");
}

}  // namespace
}  // namespace qhv::zip
