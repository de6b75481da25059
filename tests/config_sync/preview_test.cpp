// The apply preview over editions laid out in a temporary Saved Games folder.
#include <gtest/gtest.h>

#include "config_sync/config_files.h"
#include "config_sync/preview.h"
#include "config_tree.h"

namespace qhv::config_sync {
namespace {

using G = ConfigGame;
using test::kProfile;
using test::kSettings;

// The two Vorn_fnf files disagree on mouse_sensitivity (2.5 and 3) and agree on cl_fovScale, while
// Vorn has only a profile file with one setting. This gives the tests a conflict, an agreement, a
// missing key and an absent file. The expected counts depend on these texts.
class Preview : public ::testing::Test {
 protected:
  Preview() {
    tree.write(G::Qv, kSettings, "mouse_sensitivity \"2.5\"\ngamepad_aim_speed \"1\"\ncl_fovScale \"1.1\"\n");
    tree.write(G::Qv, kProfile, "mouse_sensitivity \"3\"\ncl_fovScale \"1.1\"\n");
    tree.write(G::Vorn, kProfile, "cl_fovScale \"1.10\"\n");
  }

  Result<ConfigApplyPreview> preview(std::string_view content, const std::vector<std::string>& keys,
                                     const std::vector<G>& games) {
    return preview_game_config_apply(tree.platform, content, keys, games);
  }

  ConfigApplyPreview ok(std::string_view content, const std::vector<std::string>& keys,
                        const std::vector<G>& games) {
    auto p = preview(content, keys, games);
    // The message after << is evaluated only when the check fails, so error() is not called on a
    // successful result. ASSERT_TRUE cannot be used in a function that returns a value, hence the
    // empty preview as the way out.
    EXPECT_TRUE(p.has_value()) << p.error().display();
    return p ? *p : ConfigApplyPreview{};
  }

  test::ConfigTree tree;
};

// The lines stand in a different order from kAllFour, so a preview that followed the text's order
// would fail the item checks.
const std::string kProfileText =
    "gamepad_look_curve \"4\"\ncl_fovScale \"1.1\"\ngamepad_aim_speed \"1\"\nmouse_sensitivity \"2.5\"";
const std::vector<std::string> kAllFour = {"mouse_sensitivity", "cl_fovScale", "gamepad_aim_speed",
                                           "gamepad_look_curve"};

TEST_F(Preview, tells_per_target_what_would_be_replaced_kept_or_missed) {
  // Qv is named twice but must appear once, in its first place.
  const auto p = ok(kProfileText, kAllFour, {G::Qv, G::Vorn, G::Qv});
  EXPECT_EQ(p.selected_keys, kAllFour);
  ASSERT_EQ(p.targets.size(), 2u);

  const TargetApplyPreview& qv = p.targets[0];
  EXPECT_EQ(qv.game, G::Qv);
  ASSERT_EQ(qv.files.size(), 2u);
  EXPECT_EQ(qv.files[0].path, tree.file_text(G::Qv, kSettings));
  // Current values are the distinct ones over both files: mouse_sensitivity lists 2.5 and 3, but
  // cl_fovScale lists 1.1 once. One differing value is enough for Replace, even though the other
  // file already has 2.5.
  const std::vector<ApplyPreviewItem> qv_items = {
      {"mouse_sensitivity", "鼠标灵敏度", ConfigSection::MouseKeyboard, "2.5", {"2.5", "3"}, PreviewStatus::Replace},
      {"cl_fovScale", "视野（FOV）", ConfigSection::Fov, "1.1", {"1.1"}, PreviewStatus::Unchanged},
      {"gamepad_aim_speed", "视线灵敏度", ConfigSection::Controller, "1", {"1"}, PreviewStatus::Unchanged},
      {"gamepad_look_curve", "基础响应曲线", ConfigSection::Controller, "4", {}, PreviewStatus::Missing},
  };
  EXPECT_EQ(qv.items, qv_items);
  // Each item has one status, so replaced, unchanged and missing add up to the four keys: 1 + 2 +
  // 1. A conflict is counted on top of that, here for mouse_sensitivity with its two values.
  EXPECT_EQ(std::tie(qv.replace_count, qv.unchanged_count, qv.missing_count, qv.conflict_count),
            std::make_tuple(1u, 2u, 1u, 1u));

  const TargetApplyPreview& vorn = p.targets[1];
  EXPECT_EQ(vorn.game, G::Vorn);
  // Only files that exist are listed, and Vorn has no settings file.
  ASSERT_EQ(vorn.files.size(), 1u);
  EXPECT_EQ(vorn.files[0].path, tree.file_text(G::Vorn, kProfile));
  ASSERT_EQ(vorn.items.size(), 4u);
  EXPECT_EQ(vorn.items[1].status, PreviewStatus::Replace);  // 1.10 is not 1.1
  EXPECT_EQ(vorn.items[1].current_values, std::vector<std::string>{"1.10"});
  EXPECT_EQ(std::tie(vorn.replace_count, vorn.unchanged_count, vorn.missing_count, vorn.conflict_count),
            std::make_tuple(1u, 0u, 3u, 0u));
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(vorn.items[i].key, qv.items[i].key);
}

TEST_F(Preview, the_digest_covers_exactly_the_selected_settings) {
  // The selection is reversed and has a duplicate; the preview answers with each key once and in
  // its own fixed order.
  const std::vector<std::string> keys = {"gamepad_aim_speed", "cl_fovScale", "cl_fovScale"};
  const auto generated = ok("cl_fovScale \"1.1\"\ngamepad_aim_speed \"1\"", keys, {G::Qv});
  // The digest is over the selected lines written anew: fixed key order, one space, line feeds
  // between lines and none at the end. That is why spacing, blank lines, line order and unselected
  // lines in the texts below leave it unchanged, while 1.10 in place of 1.1 does not.
  EXPECT_EQ(generated.content_sha256, sha256_hex("cl_fovScale \"1.1\"\ngamepad_aim_speed \"1\""));
  EXPECT_EQ(generated.selected_keys, (std::vector<std::string>{"cl_fovScale", "gamepad_aim_speed"}));

  const std::vector<std::string> same = {
      "\r\n\xEF\xBB\xBF  gamepad_aim_speed\t\"1\"\r\n\n\r\ncl_fovScale  \"1.1\"\r\n",
      "gamepad_aim_speed \"1\"\nmouse_sensitivity \"9\"\ncl_fovScale \"1.1\"\n",  // an unselected line
  };
  for (const std::string& text : same) EXPECT_EQ(ok(text, keys, {G::Qv}).content_sha256, generated.content_sha256);
  EXPECT_NE(ok("cl_fovScale \"1.10\"\ngamepad_aim_speed \"1\"", keys, {G::Qv}).content_sha256,
            generated.content_sha256);
}

// Apply is handed an earlier preview as the expected one, so equal files must give equal previews
// and a changed file must show up.
TEST_F(Preview, two_runs_over_unchanged_files_are_equal_and_a_changed_file_shows) {
  const auto first = ok(kProfileText, kAllFour, {G::Vorn, G::Qv});
  EXPECT_EQ(ok(kProfileText, kAllFour, {G::Vorn, G::Qv}), first);
  tree.write(G::Vorn, kProfile, "cl_fovScale \"1.1\"\n");
  const auto second = ok(kProfileText, kAllFour, {G::Vorn, G::Qv});
  // Vorn was requested first, so it is targets[0]. Only that target changes; the digest covers the
  // content, not the files, and stays the same.
  EXPECT_NE(second.targets[0].files, first.targets[0].files);
  EXPECT_EQ(second.targets[0].items[1].status, PreviewStatus::Unchanged);
  EXPECT_EQ(second.targets[1], first.targets[1]);
  EXPECT_EQ(second.content_sha256, first.content_sha256);
}

TEST_F(Preview, refuses_in_the_order_of_its_checks_and_writes_nothing) {
  auto error_of = [&](std::string_view content, const std::vector<std::string>& keys, const std::vector<G>& games) {
    auto p = preview(content, keys, games);
    EXPECT_FALSE(p.has_value());
    // On an unexpected success a made-up error is returned, because error() has no value to give
    // then.
    return p ? LauncherError::other("previewed") : p.error();
  };
  // No target: refused before the text is even looked at.
  EXPECT_EQ(error_of("// not a profile", {}, {}), LauncherError::other("请至少选择一个目标游戏"));
  // Profile text is read in strict mode, so a comment line is refused, and the message carries the
  // line's number.
  EXPECT_EQ(error_of("// x", kAllFour, {G::Qv}), LauncherError::other("第 1 行：不允许注释行"));
  EXPECT_EQ(error_of(kProfileText, {"gamepad_trigger_threshold"}, {G::Qv}),
            LauncherError::other("所选配置项不在档案内容中"));

  // One undetected target fails the whole call, wherever it stands.
  std::filesystem::remove_all(tree.edition(G::Vorn));
  // Taken after the removal, the list still fits at the end, because the write below only
  // overwrites an existing file. It compares paths, not contents.
  const auto after_removal = tree.listing();
  EXPECT_EQ(error_of(kProfileText, kAllFour, {G::Qv, G::Vorn}), LauncherError::not_found("未检测到 Vorn 配置"));
  tree.write(G::Qv, kProfile, "\xFF");
  // With both faults present, the unreadable file of the first target is reported rather than the
  // absent second edition.
  EXPECT_EQ(error_of(kProfileText, kAllFour, {G::Qv, G::Vorn}).text(),
            "配置文件不是有效 UTF-8：" + tree.file_text(G::Qv, kProfile));
  // The fake environment has no USERPROFILE either, so no fallback is left.
  tree.folders->folders.clear();
  EXPECT_EQ(error_of(kProfileText, kAllFour, {G::Vorn}),
            LauncherError::not_found("无法定位 Windows Saved Games 目录"));
  EXPECT_EQ(tree.listing(), after_removal);
}

}  // namespace
}  // namespace qhv::config_sync
