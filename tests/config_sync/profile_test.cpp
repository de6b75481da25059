// Profile text: the strict parser's checks in their order, and generation from a scan.
#include <gtest/gtest.h>

#include "config_sync/messages.h"
#include "config_sync/profile.h"
#include "config_tree.h"

namespace qhv::config_sync {
namespace {

using G = ConfigGame;
using test::kProfile;
using test::kSettings;

// "ok: k=v k=v" or the error's shown text.
std::string outcome(std::string_view content, const std::vector<std::string>& selected) {
  // The selection goes straight to the parser, so one helper covers both content faults and
  // selection faults.
  auto parsed = parse_profile_content(content, selected);
  if (!parsed) {
    // Each refusal is expected to carry the kind Other. Checking it here lets the tests compare
    // the shown text alone.
    EXPECT_EQ(parsed.error().kind(), ErrorKind::Other);
    return parsed.error().text();
  }
  // Entries are joined in the order the parser returns them, so a comparison of this text also
  // checks the order.
  std::string out = "ok:";
  for (const auto& e : *parsed) out += " " + e.key + "=" + e.value;
  return out;
}

// The value goes between the quotes unchecked and unescaped, so tests can pass an empty text,
// blanks or non-numbers.
std::string mouse(std::string_view value) { return "mouse_sensitivity \"" + std::string(value) + "\""; }

TEST(ProfileText, the_size_limit_counts_bytes_and_comes_first) {
  const std::string line = mouse("1") + "\n";
  // Line breaks fill the text up to 16 * 1024 = 16384 bytes. They only add blank lines, which the
  // parser skips, so this is the longest accepted text and one more byte tips it over.
  std::string exact = line + std::string(16384 - line.size(), '\n');
  ASSERT_EQ(exact.size(), 16384u);
  EXPECT_EQ(outcome(exact, {"mouse_sensitivity"}), "ok: mouse_sensitivity=1");
  EXPECT_EQ(outcome(exact + "\n", {"mouse_sensitivity"}), "配置内容超过 16 KiB");
  std::string chinese;
  // Each of these characters takes three bytes in UTF-8. The 6000 characters stay below 16384, but
  // their 18000 bytes do not, so a limit that counted characters would give a different error
  // here.
  for (int i = 0; i < 6000; ++i) chinese += "鼠";
  EXPECT_EQ(outcome(chinese, {"mouse_sensitivity"}), "配置内容超过 16 KiB");
  // Even a faulty first line and an empty selection come after the size.
  EXPECT_EQ(outcome("// x\n" + std::string(16384, ' '), {}), "配置内容超过 16 KiB");
}

TEST(ProfileText, values_must_be_finite_decimal_numbers) {
  // The flag tells whether the value is accepted. A number too small for a double, such as 1e-999,
  // passes because it becomes zero, while one too large fails because it becomes infinite.
  // 1.7976931348623157e308 is the largest double; with a final 9 instead of the 7 it is already
  // past the rounding limit. The last case is a full-width digit, which is not ASCII.
  const std::vector<std::pair<std::string, bool>> values = {
      {"2.5", true},    {"-0", true},      {"+.5", true},     {"5.", true},     {".5", true},
      {"1e-999", true}, {"1E+10", true},   {"-2.5e-3", true}, {"007", true},    {"0e999", true},
      {"1.7976931348623157e308", true},    {"1e999", false},  {"-1e999", false},
      {"1.7976931348623159e308", false},   {"", false},       {" ", false},     {" 1", false},
      {"1 ", false},    {"nan", false},    {"NaN", false},    {"inf", false},   {"-Infinity", false},
      {".", false},     {"+", false},      {"1e", false},     {"1e+", false},   {"e5", false},
      {"1.2.3", false}, {"1,000", false},  {"0x10", false},   {"++1", false},   {"1e5.5", false},
      {"１", false},
  };
  for (const auto& [value, finite] : values) {
    // An accepted value comes back as it was written: "007" stays "007" and "+.5" keeps its sign.
    // The number is checked but not normalised.
    EXPECT_EQ(outcome(mouse(value), {"mouse_sensitivity"}),
              finite ? "ok: mouse_sensitivity=" + value : "第 1 行的值不是有限数字")
        << '"' << value << '"';
  }
}

TEST(ProfileText, each_refusal_names_its_line) {
  // With only this key selected, fps_max is still refused for being outside the catalogue, not for
  // being unselected.
  const std::vector<std::string> all = {"mouse_sensitivity"};
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "配置内容为空"},
      {"\n\r\n \t\n", "配置内容为空"},
      {"// mine", "第 1 行：不允许注释行"},
      {mouse("1") + " // mine", "第 1 行：配置行包含额外内容"},
      {"\n\nmouse_sensitivity 1", "第 3 行：配置值必须使用双引号"},
      {"\n\nmouse_sensitivity \"1", "第 3 行：配置值缺少结束引号"},
      {"\nmouse_sensitivity", "第 2 行：缺少配置值"},
      {"鼠标 \"1\"", "第 1 行：配置项名称无效"},
      {mouse("1") + "\n\nfps_max \"60\"", "第 3 行包含不允许的配置项 fps_max"},
      {mouse("1") + "\n" + mouse("2"), "配置项 mouse_sensitivity 重复"},
      // The number of the second line is checked before its repetition.
      {mouse("1") + "\n" + mouse("x"), "第 2 行的值不是有限数字"},
      // The first faulty line wins, whatever comes after it.
      {"fps_max \"1\"\n// x", "第 1 行包含不允许的配置项 fps_max"},
  };
  for (const auto& [content, error] : cases) EXPECT_EQ(outcome(content, all), error) << content;
}

TEST(ProfileText, keeps_the_selected_entries_in_catalogue_order) {
  // One text combines the tolerated variations: a UTF-8 byte-order mark, leading blanks, CRLF line
  // ends, an empty line and a tab between key and value.
  const std::string text = "\xEF\xBB\xBF  gamepad_aim_speed \"2\"\r\n\r\ncl_fovScale\t\"1.1\"\r\n" + mouse("3");
  // The key selected twice comes out once, and neither the order of the selection nor that of the
  // text matters.
  EXPECT_EQ(outcome(text, {"gamepad_aim_speed", "cl_fovScale", "cl_fovScale"}),
            "ok: cl_fovScale=1.1 gamepad_aim_speed=2");
  EXPECT_EQ(outcome(text, {"mouse_sensitivity"}), "ok: mouse_sensitivity=3");
  EXPECT_EQ(outcome(text, {}), "请至少选择一个配置项");
  // When no selected key is in the text the answer differs from when just some are missing. A key
  // the catalogue knows and an unknown word are treated alike in both cases.
  EXPECT_EQ(outcome(text, {"gamepad_look_curve", "nonsense"}), "所选配置项不在档案内容中");
  EXPECT_EQ(outcome(text, {"cl_fovScale", "gamepad_look_curve"}), "部分所选配置项不在档案内容中");
  EXPECT_EQ(outcome(text, {"cl_fovScale", "nonsense"}), "部分所选配置项不在档案内容中");

  auto parsed = parse_profile_content(text, {"cl_fovScale"});
  ASSERT_TRUE(parsed.has_value());
  // An entry also carries its catalogue data, which is compared with a separate lookup of the same
  // key.
  EXPECT_EQ(parsed->at(0), (ProfileEntry{"cl_fovScale", "1.1", *find_catalog_key("cl_fovScale")}));
  EXPECT_EQ(render_profile_lines(*parsed), std::vector<std::string>{"cl_fovScale \"1.1\""});
}

// The first occurrence decides the place: Qv, Vorn, Qv gives Qv, Vorn. An empty list stays empty
// and is no error at this level.
TEST(ProfileText, target_games_keep_their_first_occurrence) {
  EXPECT_EQ(unique_target_games({G::Qv, G::Vorn, G::Qv}), (std::vector<G>{G::Qv, G::Vorn}));
  EXPECT_EQ(unique_target_games({G::Vorn, G::Vorn}), (std::vector<G>{G::Vorn}));
  EXPECT_EQ(unique_target_games({}), std::vector<G>{});
}

class Generate : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so no test sees the files of another.
  test::ConfigTree tree;
};

TEST_F(Generate, writes_the_selected_set_keys_in_catalogue_order) {
  // The keys are written in another order than the catalogue's, so the expected content shows that
  // generation sorts them.
  tree.write(G::Qv, kSettings, "cl_fovScale \"1.1\"\nmouse_sensitivity \"2.5\"\ngamepad_aim_speed \"1\"\n");
  tree.write(G::Qv, kProfile, "gamepad_aim_speed \"2\"\n");  // a conflict nobody selected
  // The third key is set in neither file and "x" is not in the catalogue. Both are left out
  // silently, because other selected keys remain.
  auto generated = generate_game_config_content(tree.platform, G::Qv,
                                                {"cl_fovScale", "mouse_sensitivity", "gamepad_look_curve", "x"});
  ASSERT_TRUE(generated.has_value()) << generated.error().display();
  // The three flags stand for mouse, controller and field of view. The middle one is false
  // although the files set a gamepad key, since only the generated keys count.
  EXPECT_EQ(*generated, (GeneratedConfigContent{G::Qv, "mouse_sensitivity \"2.5\"\ncl_fovScale \"1.1\"",
                                                {"mouse_sensitivity", "cl_fovScale"}, true, false, true}));
  // What was generated parses back to the same settings.
  auto parsed = parse_profile_content(generated->content, generated->keys);
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(render_profile_lines(*parsed),
            (std::vector<std::string>{"mouse_sensitivity \"2.5\"", "cl_fovScale \"1.1\""}));
}

TEST_F(Generate, refuses_conflicts_undetected_editions_and_empty_results) {
  // The two files disagree on both gamepad keys. For gamepad_aim_speed they hold "1" and "1.0",
  // equal as numbers but different as text, and that is enough for a conflict.
  tree.write(G::Vorn, kSettings, "gamepad_custom_curve \"1\"\ngamepad_aim_speed \"1\"\ngamepad_look_curve \"\"\n");
  tree.write(G::Vorn, kProfile, "gamepad_aim_speed \"1.0\"\ngamepad_custom_curve \"2\"\n");
  auto failed = [&](G game, const std::vector<std::string>& keys) {
    auto generated = generate_game_config_content(tree.platform, game, keys);
    EXPECT_FALSE(generated.has_value());
    // If generation succeeds by mistake, a placeholder error is returned, so the comparison fails
    // normally and no missing error is read.
    return generated ? LauncherError::other("generated") : generated.error();
  };
  // The first conflicting key in catalogue order is named.
  EXPECT_EQ(failed(G::Vorn, {"gamepad_custom_curve", "gamepad_aim_speed", "mouse_sensitivity"}),
            LauncherError::other("配置项 gamepad_aim_speed 在来源文件中存在冲突值，无法生成档案"));
  // The first key is known but set in neither file, so nothing is left to write. An empty
  // selection ends the same way.
  EXPECT_EQ(failed(G::Vorn, {"mouse_sensitivity", "unknown"}), LauncherError::other("没有可生成的配置项"));
  EXPECT_EQ(failed(G::Vorn, {}), LauncherError::other("没有可生成的配置项"));
  // No file was written for Qv in this test, so the edition itself is reported as not found,
  // although the key is valid.
  EXPECT_EQ(failed(G::Qv, {"mouse_sensitivity"}), LauncherError::not_found("未检测到 Vorn_fnf 配置"));
  // Without its folder Vorn is no longer detected. The display text puts the prefix for the
  // not-found kind before the message.
  std::filesystem::remove_all(tree.edition(G::Vorn));
  EXPECT_EQ(failed(G::Vorn, {"mouse_sensitivity"}).display(), "未找到: 未检测到 Vorn 配置");

  // A value that is no number is generated as it stands, and refused when parsed back.
  tree.write(G::Vorn, kSettings, "gamepad_look_curve \"\"\n");
  auto generated = generate_game_config_content(tree.platform, G::Vorn, {"gamepad_look_curve"});
  ASSERT_TRUE(generated.has_value());
  EXPECT_EQ(generated->content, "gamepad_look_curve \"\"");
  EXPECT_TRUE(generated->has_controller);
  EXPECT_EQ(outcome(generated->content, generated->keys), "第 1 行的值不是有限数字");
}

}  // namespace
}  // namespace qhv::config_sync
