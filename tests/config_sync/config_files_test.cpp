// The editions' folders, the line grammar in both modes, digests and UTF-8 checks.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "config_sync/config_files.h"
#include "config_tree.h"

namespace qhv::config_sync {
namespace {

namespace fs = std::filesystem;
using test::FakeEnvironment;
using test::FakeKnownFolders;
using test::kWindowsPaths;

// "nothing", "error: <text>" or "<key>=<value> [start,end)".
std::string describe(const CfgLineResult& result) {
  if (std::holds_alternative<std::monostate>(result)) return "nothing";
  if (const auto* error = std::get_if<CfgLineError>(&result)) return fmt::format("error: {}", error->text);
  // std::get throws for an alternative it was not asked for, so a result kind this helper does not
  // know fails the test instead of printing as something else.
  const auto& line = std::get<CfgLine>(result);
  return fmt::format("{}={} [{},{})", line.key, line.value, line.value_start, line.value_end);
}

// Each row gives a line, then its expected strict and lenient results. Strict mode refuses
// comments, both as whole lines and after a value; lenient mode skips comment lines and accepts
// "//" after the value, but not "#" or a single slash. The range is a half-open byte range without
// the quotes: the 17-byte name mouse_sensitivity, a space and the opening quote put the value at
// 19, and its three bytes end it at 22. A missing value is reported only when the line stops right
// after the name; a trailing space or line feed there gives the quoting error instead.
TEST(CfgLine, parses_every_form_in_both_modes_with_the_fixed_texts) {
  struct Case {
    std::string line;
    std::string strict;
    std::string lenient;
  };
  // The mark is three bytes long and still counts in the offsets, though it is not part of the
  // key: the range [19,22) becomes [22,25) behind it.
  const std::string bom = "\xEF\xBB\xBF";
  const std::vector<Case> cases = {
      {R"(mouse_sensitivity "2.5")", "mouse_sensitivity=2.5 [19,22)", "mouse_sensitivity=2.5 [19,22)"},
      {bom + R"(mouse_sensitivity "2.5")", "mouse_sensitivity=2.5 [22,25)", "mouse_sensitivity=2.5 [22,25)"},
      {"mouse_sensitivity \"2.5\"\r\n", "mouse_sensitivity=2.5 [19,22)", "mouse_sensitivity=2.5 [19,22)"},
      {"  cl_fovScale\t\"1.1\"  // wide", "error: 配置行包含额外内容", "cl_fovScale=1.1 [15,18)"},
      {R"(a "1" "2")", "error: 配置行包含额外内容", "error: 配置行包含额外命令"},
      {R"(a "1" # note)", "error: 配置行包含额外内容", "error: 配置行包含额外命令"},
      {R"(a "1" / note)", "error: 配置行包含额外内容", "error: 配置行包含额外命令"},
      {"# note\n", "error: 不允许注释行", "nothing"},
      {" \t// note", "error: 不允许注释行", "nothing"},
      {bom + "#x", "error: 不允许注释行", "nothing"},
      {bom, "nothing", "nothing"},
      {" \t \n", "nothing", "nothing"},
      {"\r", "nothing", "nothing"},
      {"", "nothing", "nothing"},
      {"mouse_sensitivity", "error: 缺少配置值", "error: 缺少配置值"},
      {"mouse_sensitivity\n", "error: 配置值必须使用双引号", "error: 配置值必须使用双引号"},
      {"a\r\"1\"", "error: 配置值必须使用双引号", "error: 配置值必须使用双引号"},
      {R"(a "")", "a= [3,3)", "a= [3,3)"},
      {R"(a "1)", "error: 配置值缺少结束引号", "error: 配置值缺少结束引号"},
      {"a '1'", "error: 配置值必须使用双引号", "error: 配置值必须使用双引号"},
      {"a 1", "error: 配置值必须使用双引号", "error: 配置值必须使用双引号"},
      {"a   ", "error: 配置值必须使用双引号", "error: 配置值必须使用双引号"},
      {R"(鼠标 "1")", "error: 配置项名称无效", "error: 配置项名称无效"},
      {R"(a-b "1")", "error: 配置项名称无效", "error: 配置项名称无效"},
      {R"(a"b "1")", "error: 配置项名称无效", "error: 配置项名称无效"},
      {std::string("a\0b \"1\"", 8), "error: 配置项名称无效", "error: 配置项名称无效"},
      {"\f\"1\"", "error: 配置项名称无效", "error: 配置项名称无效"},
      {R"(A.b_9 "x y")", "A.b_9=x y [7,10)", "A.b_9=x y [7,10)"},
      // A byte-order mark counts only at the very start.
      {"\xEF\xBB", "error: 缺少配置值", "error: 缺少配置值"},
      {" " + bom + R"(a "1")", "error: 配置项名称无效", "error: 配置项名称无效"},
  };
  // Running every row through both modes keeps a change meant for one of them from slipping into
  // the other unnoticed.
  for (const Case& c : cases) {
    EXPECT_EQ(describe(parse_cfg_line(c.line, CfgMode::Strict)), c.strict) << c.line;
    EXPECT_EQ(describe(parse_cfg_line(c.line, CfgMode::Lenient)), c.lenient) << c.line;
  }
}

// Offsets must index the line as it was passed in, not a trimmed copy, or a caller that replaces
// the value in place would cut the wrong bytes. Here the mark takes bytes 0 to 2, the key 5 to 7
// and the opening quote 11, so the value is [12,17). The trailing comment makes lenient mode
// necessary.
TEST(CfgLine, the_offsets_point_at_the_value_in_the_line) {
  const std::string line = "\xEF\xBB\xBF\t key \t \"v a l\" // c\r\n";
  const auto parsed = parse_cfg_line(line, CfgMode::Lenient);
  ASSERT_TRUE(std::holds_alternative<CfgLine>(parsed));
  const auto& setting = std::get<CfgLine>(parsed);
  // The end is exclusive, so the length is 17 - 12 = 5 and the byte at value_end is the closing
  // quote.
  EXPECT_EQ(line.substr(setting.value_start, setting.value_end - setting.value_start), "v a l");
  EXPECT_EQ(line[setting.value_end], '"');
  EXPECT_EQ(line[setting.value_start - 1], '"');
}

// The line feed goes between lines only: two lines give one line feed, and no lines give an empty
// text. The preview's digest is taken over text in this form, so a final line feed would change
// it.
TEST(CfgLine, renders_and_joins_without_escaping_or_a_final_line_feed) {
  EXPECT_EQ(render_cfg_line("cl_fovScale", "1.1"), R"(cl_fovScale "1.1")");
  EXPECT_EQ(render_cfg_line("k", ""), R"(k "")");
  EXPECT_EQ(join_lines({"a \"1\"", "b \"2\""}), "a \"1\"\nb \"2\"");
  EXPECT_EQ(join_lines({}), "");
}

// Put together again, the pieces give back the whole text, so no byte is lost by cutting. A lone
// carriage return does not cut, a final line feed opens no further empty line, and an empty text
// has no lines at all. The results are views into the text, which must outlive them.
TEST(CfgLine, lines_are_cut_after_each_line_feed_and_keep_it) {
  using V = std::vector<std::string_view>;
  EXPECT_EQ(split_lines("a\r\n\nb"), (V{"a\r\n", "\n", "b"}));
  EXPECT_EQ(split_lines("a\n"), (V{"a\n"}));
  EXPECT_EQ(split_lines("a\rb"), (V{"a\rb"}));
  EXPECT_EQ(split_lines(""), V{});
}

// The expected values for the empty text and "abc" are the well-known SHA-256 results, so they pin
// the algorithm as well as the lower-case form.
TEST(Digest, is_64_lower_case_hexadecimal_characters) {
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // The explicit length keeps the leading NUL in the string; without it the constructor would stop
  // there and the test would hash an empty text.
  EXPECT_EQ(sha256_hex(std::string("\0\xff", 2)).size(), 64u);
}

// A lead byte of the right shape is not enough: overlong forms, surrogates and code points above
// U+10FFFF have well-shaped bytes and must still fail. A NUL and the byte-order mark are valid
// characters and pass.
TEST(Utf8, only_well_formed_sequences_pass) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"", true},
      {"ascii \t\r\n", true},
      {std::string("nul\0byte", 8), true},
      {"鼠标灵敏度 ✓ \xF0\x9F\x98\x80", true},
      {"\xEF\xBB\xBF", true},
      {"\xC0\xAF", false},              // overlong "/"
      {"\xE0\x80\xAF", false},          // overlong, three bytes
      {"\xF0\x80\x80\xAF", false},      // overlong, four bytes
      {"\xED\xA0\x80", false},          // a surrogate
      {"\xF4\x90\x80\x80", false},      // above U+10FFFF
      {"\xF4\x8F\xBF\xBF", true},       // U+10FFFF
      {"\xFF", false},
      {"\x80", false},                  // a lone continuation byte
      {"\xE4\xB8", false},              // cut short
      {"\xE4\x41\x41", false},          // not a continuation
  };
  // The bytes are printed in escaped form because several cases could not be shown as text.
  for (const auto& [bytes, valid] : cases) {
    EXPECT_EQ(is_valid_utf8(bytes), valid) << ::testing::PrintToString(bytes);
  }
}

// The platform shares ownership of both fakes, so a test can change a folder or a variable after
// construction and the next call sees it. Both start out empty, which means that neither source of
// the folder is there until a test sets it.
class ConfigFolder : public ::testing::Test {
 protected:
  ConfigFolder() {
    platform.environment = environment;
    platform.known_folders = folders;
  }
  std::shared_ptr<FakeKnownFolders> folders = std::make_shared<FakeKnownFolders>();
  std::shared_ptr<FakeEnvironment> environment = std::make_shared<FakeEnvironment>();
  platform::Platform platform;
};

TEST_F(ConfigFolder, comes_from_the_saved_games_folder_first) {
  folders->folders[platform::KnownFolder::SavedGames] = "/home/u/Saved Games";
  // The profile is set as well, to a different place, so the result shows which of the two sources
  // wins.
  environment->vars["USERPROFILE"] = "/profile";
  EXPECT_EQ(game_config_dir(platform, ConfigGame::Vorn), fs::path("/home/u/Saved Games/Morvane/Vorn"));
  EXPECT_EQ(game_config_dir(platform, ConfigGame::Qv), fs::path("/home/u/Saved Games/Morvane/Vorn_fnf"));
}

TEST_F(ConfigFolder, falls_back_to_an_absolute_user_profile_and_else_is_not_found) {
  // What counts as absolute depends on the system: "/home" has no drive and would be relative on
  // Windows, so each system needs its own profile. The profile is the parent of Saved Games, and
  // the fallback has to add that folder itself.
  const std::string profile = kWindowsPaths ? "C:\\Users\\玩家" : "/home/玩家";
  environment->vars["USERPROFILE"] = profile;
  EXPECT_EQ(game_config_dir(platform, ConfigGame::Qv),
            path_from_utf8(profile) / "Saved Games" / "Morvane" / "Vorn_fnf");

  // An empty or relative profile would put the folders below the working folder (on Windows
  // a path without its drive, or a drive without its root, is relative too).
  for (const char* relative : {"", "profile", "./x", "\\profile", "C:profile"}) {
    // The two Windows forms fail elsewhere too, since a backslash or "C:" is just part of a
    // relative name there.
    environment->vars["USERPROFILE"] = relative;
    auto dir = game_config_dir(platform, ConfigGame::Vorn);
    ASSERT_FALSE(dir.has_value()) << relative;
    EXPECT_EQ(dir.error(), LauncherError::not_found("无法定位 Windows Saved Games 目录"));
  }
  // An unset variable must end in the same error as an empty one.
  environment->vars.clear();
  auto dir = game_config_dir(platform, ConfigGame::Vorn);
  ASSERT_FALSE(dir.has_value());
  // display() puts the error kind's prefix before the message, while the comparison above is
  // against the message alone.
  EXPECT_EQ(dir.error().display(), "未找到: 无法定位 Windows Saved Games 目录");
}

TEST(ConfigFolderText, a_files_text_is_the_folder_the_separator_and_the_relative_name) {
  // The relative name keeps its forward slash, whatever the system's separator.
  const fs::path folder = path_from_utf8(kWindowsPaths ? "C:\\Users\\玩家\\Saved Games\\Morvane\\Vorn"
                                                       : "/home/玩家/Saved Games/Morvane/Vorn");
  const std::vector<std::pair<std::string_view, std::string>> cases =
      kWindowsPaths ? std::vector<std::pair<std::string_view, std::string>>{
                          {"local/settings.cfg", "C:\\Users\\玩家\\Saved Games\\Morvane\\Vorn\\local/settings.cfg"},
                          {"profile/profile.cfg", "C:\\Users\\玩家\\Saved Games\\Morvane\\Vorn\\profile/profile.cfg"}}
                    : std::vector<std::pair<std::string_view, std::string>>{
                          {"local/settings.cfg", "/home/玩家/Saved Games/Morvane/Vorn/local/settings.cfg"},
                          {"profile/profile.cfg", "/home/玩家/Saved Games/Morvane/Vorn/profile/profile.cfg"}};
  // ConfigTree::file_text builds the same mixed form, and the preview tests compare reported paths
  // with it.
  for (const auto& [relative, text] : cases) EXPECT_EQ(folder_text(config_file_path(folder, relative)), text);
}

}  // namespace
}  // namespace qhv::config_sync
