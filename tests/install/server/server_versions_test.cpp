// Version texts: completion, the community version, build.txt.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>

#include "install/server/server_text.h"
#include "install/server/versions.h"
#include "support/temp_dir.h"

namespace qhv::install {
namespace {

using std::nullopt;
using Opt = std::optional<std::string>;

// Pins down how version texts are read, completed and shown. A raw version is trimmed, loses its
// leading marker and is then completed with the suffix of a reference version, so a bare number
// ends up on the same channel as the reference. The build.txt tests cover the two halves apart:
// reading gives the raw text or nothing, and parsing turns such text into a version or nothing.
// The remaining tests cover the fallback reference, the white space set, the text shown in
// messages and the JSON of an update check.
TEST(VersionText, completion_takes_the_reference_suffix_only_when_missing) {
  EXPECT_EQ(complete_version("1.0.1", "1.0.0-live"), "1.0.1-live");
  EXPECT_EQ(complete_version("1.0.1", "1.0.0-live-x"), "1.0.1-live-x");
  EXPECT_EQ(complete_version("1.0.1-rc", "1.0.0-live"), "1.0.1-rc");
  EXPECT_EQ(complete_version("1.0.1", "1.0.0"), "1.0.1");
  EXPECT_EQ(complete_version("1.0.1", ""), "1.0.1");
}

TEST(VersionText, server_texts_in_messages_are_cut_and_lose_control_characters) {
  const std::string kib(1024, 'a');
  struct Case {
    std::string text;
    std::string shown;
  };
  // The limit counts bytes, and the ellipsis comes on top of it: 1024 bytes pass unchanged, one
  // more is cut. Each control character becomes one question mark, so the escape byte goes while
  // its harmless tail [31m stays. The literal is split after \x7f because a hex escape would
  // swallow the following e as another digit.
  const Case cases[] = {
      {"维护中", "维护中"},
      {"a\nb\rc\td\x1b[31m\x7f" "e", "a?b?c?d?[31m?e"},
      {kib, kib},
      {kib + "b", kib + "…"},
      // A cut never splits a character: "中" is three bytes, the third would be byte 1025.
      {std::string(1022, 'a') + "中", std::string(1022, 'a') + "…"},
      {std::string(5u << 20, '\n'), std::string(1024, '?') + "…"},
  };
  // Only the first 40 bytes go into the failure message, since one case is 5 MiB long.
  for (const Case& c : cases) EXPECT_EQ(shown_server_text(c.text), c.shown) << c.text.substr(0, 40);
}

TEST(VersionText, community_version_trims_and_drops_one_v) {
  struct Case {
    std::string_view version;
    std::string_view reference;
    Opt expected;
  };
  // Trimming happens on both sides of the marker: "v 1.0" loses the v, then the space, then gains
  // -live. Only one v goes, so "vv1.0" keeps its second. When nothing is left the result is
  // nullopt, not a lone suffix.
  const Case cases[] = {
      {"v1.0.1", "1.0.0-live", "1.0.1-live"},
      {"  V1.0.1\n", "0-pts", "1.0.1-pts"},
      {"vv1.0", "0-live", "v1.0-live"},
      {"v 1.0", "0-live", "1.0-live"},
      {"\u30001.0.1-beta\u00A0", "1.0.0-live", "1.0.1-beta"},
      {"1.0.1", "1.0.0", "1.0.1"},
      {"v", "0-live", nullopt},
      {" V ", "0-live", nullopt},
      {"   ", "0-live", nullopt},
      {"", "0-live", nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(community_version(c.version, c.reference), c.expected) << c.version;
  }
}

TEST(VersionText, build_txt_text_cases) {
  struct Case {
    std::string_view text;
    Opt expected;
  };
  // Outer white space goes before the byte-order marks, so spaces ahead of a mark are accepted but
  // a space right after it hides the prefix and gives nullopt. White space inside the remaining
  // version refuses the whole text, which also rules out a second line.
  const Case cases[] = {
      {"QHV-v1.0.1", "1.0.1-live"},
      {"QHV-v1.0.1-rc", "1.0.1-rc"},
      {"qhv-V1.0.1", "1.0.1-live"},
      {"Qhv-v1.0.1\r\n", "1.0.1-live"},
      {"\xEF\xBB\xBFQHV-v1.0.1\n", "1.0.1-live"},
      {"\xEF\xBB\xBF\xEF\xBB\xBFQHV-v1.0.1", "1.0.1-live"},
      {"  \xEF\xBB\xBFQHV-v1.0.1  ", "1.0.1-live"},
      {"QHV-v 1.0.1", "1.0.1-live"},
      {"\xEF\xBB\xBF QHV-v1.0.1", nullopt},
      {"QHV-v1.0.1 beta", nullopt},
      {"QHV-v1.0.1\nQHV-v1.0.2", nullopt},
      {"QHV-v1.0.1\u3000x", nullopt},
      {"1.0.1", nullopt},
      {"QHV-v", nullopt},
      {"QHV-v   ", nullopt},
      {"QHV-", nullopt},
      {"", nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_local_version(c.text, "1.0.1-live"), c.expected) << c.text;
  }
}

TEST(VersionText, build_txt_file_is_read_only_when_present_and_utf8) {
  test::TempDir dir;
  EXPECT_EQ(read_build_txt(dir.path()), nullopt);
  {
    std::ofstream(dir.path() / "build.txt", std::ios::binary) << "QHV-v1.0.1\n";
  }
  // The text comes back untouched, line end included; trimming is left to parse_local_version.
  EXPECT_EQ(read_build_txt(dir.path()), Opt("QHV-v1.0.1\n"));
  {
    // The byte 0xFF can never occur in UTF-8, so the whole file is refused, not just that byte.
    std::ofstream(dir.path() / "build.txt", std::ios::binary) << "QHV-v1.0.\xFF";
  }
  EXPECT_EQ(read_build_txt(dir.path()), nullopt);
  // No version file at all: a folder, and a file far past any version line.
  std::filesystem::remove(dir.path() / "build.txt");
  std::filesystem::create_directory(dir.path() / "build.txt");
  EXPECT_EQ(read_build_txt(dir.path()), nullopt);
  std::filesystem::remove(dir.path() / "build.txt");
  {
    std::ofstream(dir.path() / "build.txt", std::ios::binary) << "QHV-v1.0.1\n";
  }
  // Growing the file pads it with zero bytes, so it still begins with a good version line and must
  // be refused for what follows.
  std::filesystem::resize_file(dir.path() / "build.txt", std::uintmax_t{1} << 20);
  EXPECT_EQ(read_build_txt(dir.path()), nullopt);
}

TEST(VersionText, fallback_reference_uses_the_normalised_channel) {
  // Only the part from the hyphen on matters when this serves as a reference: "1.0.1" completed
  // with "0-live" gives "1.0.1-live".
  EXPECT_EQ(fallback_version_reference("LIVE"), "0-live");
  EXPECT_EQ(fallback_version_reference("live"), "0-live");
  EXPECT_EQ(fallback_version_reference("LIVE_GAME"), "0-live");
  EXPECT_EQ(fallback_version_reference("pts"), "0-pts");
}

TEST(VersionText, white_space_is_the_unicode_set) {
  EXPECT_EQ(trim_white_space("\t\n\v\f\r \u0085\u00A0\u1680\u2000\u200A x \u2028\u2029\u202F\u205F\u3000"),
            "x");
  // Zero-width space and the byte-order mark are not white space.
  EXPECT_EQ(trim_white_space("\u200Bx\uFEFF"), "\u200Bx\uFEFF");
  // A broken sequence at the end is kept, not mistaken for white space.
  EXPECT_EQ(trim_white_space("x\xE3\x80"), "x\xE3\x80");
  EXPECT_TRUE(contains_white_space("a\u00A0b"));
  EXPECT_FALSE(contains_white_space("a-b"));
}

TEST(VersionText, update_check_result_form) {
  EXPECT_EQ(update_check_result_to_json({true, nullopt, "1.0.1-live"}).dump(),
            R"({"has_update":true,"local_version":null,"remote_version":"1.0.1-live"})");
  EXPECT_EQ(update_check_result_to_json({false, "1.0.1-live", "1.0.1-live"}).dump(),
            R"({"has_update":false,"local_version":"1.0.1-live","remote_version":"1.0.1-live"})");
}

}  // namespace
}  // namespace qhv::install
