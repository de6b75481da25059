// The shortcut reader over fixtures built here, every prefix of a valid file and mutated
// bytes (run under AddressSanitizer by the asan preset).
#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "detect/shell_link.h"
#include "support/shell_link_builder.h"
#include "support/temp_dir.h"

namespace qhv::detect {
namespace {

using test::ShellLinkFixture;

// Feeds shortcut bytes to the reader and checks that it returns the relative path and working
// folder, or an error that carries a text. A ShellLinkFixture is filled in, build() turns it into
// bytes, and a test compares the parsed value or first damages the bytes. The damaged inputs come
// from fixtures with a known layout, so a refusal can be traced to the byte or length that was
// changed. The last test goes through read_shell_link and real files, where a size limit and a
// missing file come into play.
Result<ShellLink> parse(const std::vector<std::uint8_t>& bytes) {
  return parse_shell_link(bytes);
}

TEST(ShellLink, reads_the_relative_path_and_working_folder_of_every_layout) {
  struct Case {
    std::string name;
    ShellLinkFixture fixture;
    ShellLink expected;
  };
  ShellLinkFixture bare;
  ShellLinkFixture ansi = test::typical_shell_link();
  ansi.unicode = false;
  ansi.working_dir = u"C:\\Spiele\\Q\u00e9";  // a byte outside ASCII: the code page is unknown
  ShellLinkFixture no_working = test::typical_shell_link();
  no_working.working_dir.reset();
  // An empty working folder that is present must come back as an empty string, not as nullopt,
  // which stands for a field the file does not have.
  ShellLinkFixture empty_working;
  empty_working.working_dir = u"";
  ShellLinkFixture wide;
  wide.name = u"名字";
  // D83D DE00 is a surrogate pair and decodes to one character, U+1F600. D800 before "x" and DC00
  // at the end have no partner, so each becomes U+FFFD while the text around them survives.
  wide.working_dir = std::u16string(u"D:\\游戏\\") + char16_t(0xD83D) + char16_t(0xDE00) + u"\\" +
                     char16_t(0xD800) + u"x" + char16_t(0xDC00);
  const Case cases[] = {
      {"nothing", bare, {}},
      {"typical", test::typical_shell_link(),
       {"..\\..\\QHV Launcher\\launcher.exe", "C:\\Games\\QHV\\QHV Launcher"}},
      {"ansi", ansi, {"..\\..\\QHV Launcher\\launcher.exe", "C:\\Spiele\\Q\uFFFD"}},
      {"no working folder", no_working, {"..\\..\\QHV Launcher\\launcher.exe", std::nullopt}},
      {"empty working folder", empty_working, {std::nullopt, ""}},
      {"utf-16", wide, {std::nullopt, "D:\\游戏\\😀\\\uFFFDx\uFFFD"}},
  };
  for (const Case& c : cases) {
    auto link = parse(c.fixture.build());
    ASSERT_TRUE(link.has_value()) << c.name << ": " << link.error().display();
    EXPECT_EQ(*link, c.expected) << c.name;
  }
}

TEST(ShellLink, refuses_a_wrong_header_or_lying_sizes) {
  auto valid = test::typical_shell_link().build();
  // Copies the valid bytes for each case, so one case's damage does not leak into the next.
  auto with = [&](std::size_t at, std::uint8_t value) {
    auto bytes = valid;
    bytes[at] = value;
    return bytes;
  };
  ShellLinkFixture short_info;
  short_info.link_info = std::vector<std::uint8_t>{};
  // This fixture carries its link info straight after the 0x4C-byte header, so the size field
  // starts at offset 0x4C. In the typical file that offset holds the low byte of the id list's
  // size instead.
  auto info_size_3 = short_info.build();
  info_size_3[0x4C] = 3;  // LinkInfoSize below its own four bytes

  const std::pair<std::string, std::vector<std::uint8_t>> cases[] = {
      {"header size", with(0, 0x4D)},
      {"class id", with(4, 0x02)},
      {"id list longer than the file", with(0x4C, 0xFF)},
      {"link info size 3", info_size_3},
      {"empty", {}},
  };
  for (const auto& [name, bytes] : cases) {
    auto link = parse(bytes);
    ASSERT_FALSE(link.has_value()) << name;
    EXPECT_FALSE(link.error().text().empty()) << name;
  }
}

TEST(ShellLink, every_prefix_and_mutation_gives_a_value_or_an_error) {
  const auto valid = test::typical_shell_link().build();
  std::size_t errors = 0;
  for (std::size_t n = 0; n < valid.size(); ++n) {
    // The copy holds exactly n bytes, so a read past the cut leaves the allocation and
    // AddressSanitizer can report it.
    auto link = parse(std::vector<std::uint8_t>(valid.begin(), valid.begin() + static_cast<std::ptrdiff_t>(n)));
    // Every field up to the working folder is needed, so a cut before its end fails.
    if (!link) ++errors;
  }
  // The arguments are a 2-byte count and 15 UTF-16 units, 32 bytes in all. The 32 longest
  // prefixes, from size - 32 to size - 1 bytes, therefore parse, and the shorter ones fail.
  EXPECT_EQ(errors, valid.size() - (2 + 2 * 15));  // only the unread arguments may be cut
  // The fixed seed gives the same mutations on each run, so a failure can be repeated.
  std::mt19937 rng(1234);
  for (int round = 0; round < 20000; ++round) {
    auto bytes = valid;
    const int edits = 1 + static_cast<int>(rng() % 4);
    for (int e = 0; e < edits; ++e) bytes[rng() % bytes.size()] = static_cast<std::uint8_t>(rng());
    // About a third of the rounds also cut the file, to between 0 and size - 1 bytes, which
    // combines wrong sizes with missing data.
    if (rng() % 3 == 0) bytes.resize(rng() % bytes.size());
    // A mutated file may still be valid, so success is not checked further; a refusal must explain
    // itself.
    auto link = parse(bytes);
    if (!link) {
      EXPECT_FALSE(link.error().text().empty());
    }
  }
}

TEST(ShellLink, reads_files_and_refuses_large_ones_unread) {
  test::TempDir dir;
  const auto bytes = test::typical_shell_link().build();
  auto write = [&](const std::string& name, const std::vector<std::uint8_t>& data) {
    // The stream is a temporary that closes at the end of this statement, so the data is flushed
    // before the path is handed to the reader.
    std::ofstream(dir.path() / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    return dir.path() / name;
  };
  auto link = read_shell_link(write("a.lnk", bytes));
  ASSERT_TRUE(link.has_value()) << link.error().display();
  EXPECT_EQ(link->working_dir, "C:\\Games\\QHV\\QHV Launcher");

  auto large = bytes;
  // The front is still a valid shortcut and the rest is zero padding, so the size alone is the
  // reason for refusal. The limit plus one is 1048577, the number looked for in the message.
  large.resize(kMaxShellLinkBytes + 1);
  auto refused = read_shell_link(write("large.lnk", large));
  ASSERT_FALSE(refused.has_value());
  EXPECT_NE(refused.error().text().find("1048577"), std::string::npos) << refused.error().text();
  EXPECT_EQ(refused.error().kind(), ErrorKind::Other);
  auto missing = read_shell_link(dir.path() / "missing.lnk");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().kind(), ErrorKind::Io) << missing.error().debug();
}

}  // namespace
}  // namespace qhv::detect
