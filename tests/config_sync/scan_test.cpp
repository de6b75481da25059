// Scanning an edition's files laid out in a temporary Saved Games folder.
#include <gtest/gtest.h>

#include "config_sync/config_files.h"
#include "config_sync/scan.h"
#include "config_tree.h"
#include "support/links.h"

namespace qhv::config_sync {
namespace {

namespace fs = std::filesystem;
using G = ConfigGame;

using test::kProfile;
using test::kSettings;

// Lays out configuration files in a temporary tree, scans them and compares the resulting
// snapshots field by field. Tests of one edition go through the fixture's helper, which unwraps
// the result, while those that look for an error or at both editions call the two-edition scan
// directly. Single keys are then looked up by exact name in the snapshot's entries. The last test
// skips the files and builds entries straight from a list of occurrences.
const GameConfigEntry& entry_of(const GameConfigSnapshot& snapshot, std::string_view key) {
  for (const auto& e : snapshot.entries) {
    if (e.key == key) return e;
  }
  // Static, because the function returns a reference that must outlive the call.
  static const GameConfigEntry none;
  // A missing key is a non-fatal failure, so the test goes on with a default entry and still
  // reports its other mismatches.
  ADD_FAILURE() << "no entry " << key;
  return none;
}

// GoogleTest builds a new fixture for each test, so no test sees files another one wrote.
class Scan : public ::testing::Test {
 protected:
  GameConfigSnapshot scan(G game) {
    auto snapshot = scan_game_config(tree.platform, game);
    // The streamed message is evaluated only when the expectation fails, so error() is not called
    // on a result that holds a value.
    EXPECT_TRUE(snapshot.has_value()) << snapshot.error().display();
    return snapshot ? *snapshot : GameConfigSnapshot{};
  }
  test::ConfigTree tree;
};

TEST_F(Scan, an_edition_without_files_lists_every_key_absent_and_creates_nothing) {
  const auto snapshot = scan(G::Qv);
  EXPECT_EQ(snapshot.game, G::Qv);
  EXPECT_FALSE(snapshot.detected);
  EXPECT_EQ(snapshot.root_path, tree.edition_text(G::Qv));
  EXPECT_TRUE(snapshot.files.empty());
  // Fatal on a mismatch, because the loop below indexes the entries up to 49.
  ASSERT_EQ(snapshot.entries.size(), 50u);
  const auto catalog = config_key_catalog();
  for (std::size_t i = 0; i < 50; ++i) {
    const auto& e = snapshot.entries[i];
    // Comparing whole entries also pins the order: entry i must belong to catalogue key i, with no
    // value, no locations and no conflict.
    EXPECT_EQ(e, (GameConfigEntry{std::string(catalog[i].key), std::string(catalog[i].label),
                                  catalog[i].section, false, std::nullopt, {}, {}, false}));
  }
  // Looking for the files must not create the edition's folders either.
  EXPECT_TRUE(tree.listing().empty());
}

TEST_F(Scan, reads_both_files_in_order_with_values_locations_and_conflicts) {
  // One file mixes a leading byte order mark, CRLF and LF endings, both comment styles, a blank
  // line, indentation and a tab as separator. The lines meant to be passed over carry values that
  // would show up in the checks below if they were taken.
  tree.write(G::Vorn, kSettings,
             "\xEF\xBB\xBFmouse_sensitivity \"0.5\"\r\n"
             "// a comment\n"
             "# another\n"
             "\n"
             "  gamepad_aim_speed\t\"2\" // trailing comment\r\n"
             "gamepad_aim_speed \"3\"\n"
             "cl_fovScale \"1\"\n"
             "gamepad_look_curve \"\"\n"
             "unknown_key \"9\"\n"
             "MOUSE_SENSITIVITY \"7\"\n"
             "gamepad_custom_curve 4\n"
             "gamepad_deadzone_index_look \"5\" # hash\n"
             "gamepad_trigger_threshold \"0.1\"");  // no final line feed
  tree.write(G::Vorn, kProfile, "mouse_sensitivity \"0.5\"\ncl_fovScale \"1.0\"\r\nmouse_sensitivity \"0.5\"\n");
  const auto snapshot = scan(G::Vorn);
  EXPECT_TRUE(snapshot.detected);
  ASSERT_EQ(snapshot.files.size(), 2u);
  EXPECT_EQ(snapshot.files[0].path, tree.file_text(G::Vorn, kSettings));
  EXPECT_EQ(snapshot.files[1].path, tree.file_text(G::Vorn, kProfile));

  const std::vector<std::string> both = {kSettings, kProfile};
  // Three equal occurrences across two files give one value and two locations, so there is no
  // conflict. The upper-case key with "7" did not count: it would have added a second value here.
  EXPECT_EQ(entry_of(snapshot, "mouse_sensitivity"),
            (GameConfigEntry{"mouse_sensitivity", "鼠标灵敏度", ConfigSection::MouseKeyboard, true, "0.5",
                             {"0.5"}, both, false}));
  // Values 2 and 3 stand in the same file, so the location is listed once. With two distinct
  // values there is no single one to report, and value stays empty.
  const auto& aim = entry_of(snapshot, "gamepad_aim_speed");
  EXPECT_EQ(aim.values, (std::vector<std::string>{"2", "3"}));
  EXPECT_EQ(aim.locations, std::vector<std::string>{kSettings});
  EXPECT_TRUE(aim.conflict);
  EXPECT_EQ(aim.value, std::nullopt);
  // Values are compared as text, not as numbers: "1" and "1.0" conflict.
  const auto& fov = entry_of(snapshot, "cl_fovScale");
  EXPECT_EQ(fov.values, (std::vector<std::string>{"1", "1.0"}));
  EXPECT_EQ(fov.locations, both);
  EXPECT_TRUE(fov.conflict);
  // An empty quoted string is a real value, distinct from the nullopt of an absent key.
  EXPECT_EQ(entry_of(snapshot, "gamepad_look_curve").value, "");
  EXPECT_TRUE(entry_of(snapshot, "gamepad_look_curve").present);
  EXPECT_EQ(entry_of(snapshot, "gamepad_trigger_threshold").value, "0.1");
  // Refused lines change nothing.
  EXPECT_FALSE(entry_of(snapshot, "gamepad_custom_curve").present);
  // The unquoted 4 is refused, and so is a value followed by a # comment, although a trailing //
  // comment was accepted above.
  EXPECT_FALSE(entry_of(snapshot, "gamepad_deadzone_index_look").present);
  // The unknown key adds no entry; the list keeps to the catalogue.
  EXPECT_EQ(snapshot.entries.size(), 50u);
}

TEST_F(Scan, fingerprints_cover_the_raw_bytes_and_an_empty_file_counts_as_found) {
  // The literal is split after the mark because a hex escape takes in all hex digits that follow,
  // and the c of the key is one.
  const std::string profile = "\xEF\xBB\xBF" "cl_fovScale \"1.1\"\r\n";
  tree.write(G::Qv, kSettings, "");
  tree.write(G::Qv, kProfile, profile);
  const auto snapshot = scan(G::Qv);
  EXPECT_TRUE(snapshot.detected);
  // Size and digest are taken before the mark and line ending are stripped: 3 bytes of mark, 17 of
  // text and 2 of CRLF make 22. The empty file is listed too, with size 0 and the digest of no
  // bytes.
  EXPECT_EQ(snapshot.files,
            (std::vector<ConfigFileFingerprint>{
                {tree.file_text(G::Qv, kSettings), sha256_hex(""), 0},
                {tree.file_text(G::Qv, kProfile), sha256_hex(profile), profile.size()}}));
  EXPECT_EQ(entry_of(snapshot, "cl_fovScale").locations, std::vector<std::string>{kProfile});
}

TEST_F(Scan, only_a_file_counts_links_are_followed_and_dangling_ones_skipped) {
  // A folder where settings.cfg belongs, a dangling link where profile.cfg belongs.
  fs::create_directories(tree.edition(G::Vorn) / kSettings);
  // The link needs its parent folder to exist before it can be made.
  fs::create_directories(tree.edition(G::Vorn) / "profile");
  QHV_MAKE_LINK(tree.dir.path() / "gone.cfg", tree.edition(G::Vorn) / kProfile);
  auto snapshot = scan(G::Vorn);
  EXPECT_FALSE(snapshot.detected);
  EXPECT_TRUE(snapshot.files.empty());

  // A link to a real file is read as that file.
  {
    // Writing the target makes the existing link resolve. The stream is a temporary, so it is
    // closed and flushed before the next scan reads the file.
    std::ofstream(tree.dir.path() / "gone.cfg") << "gamepad_aim_speed \"4\"\n";
  }
  snapshot = scan(G::Vorn);
  ASSERT_EQ(snapshot.files.size(), 1u);
  // The snapshot reports the path of the link, not that of its target.
  EXPECT_EQ(snapshot.files[0].path, tree.file_text(G::Vorn, kProfile));
  EXPECT_EQ(entry_of(snapshot, "gamepad_aim_speed").value, "4");
}

TEST_F(Scan, odd_bytes_in_a_file_are_only_lines_that_do_not_parse) {
  std::string odd = "mouse_sensitivity \"1\"\rcl_fovScale \"2\"\n";  // a lone CR joins two lines
  // The length is given because a plain C string would end at the NUL: 17 bytes of key, a space, 5
  // of quoted value and the line feed make 24.
  odd += std::string("gamepad_aim_speed \"a\0b\"\n", 24);              // NUL inside a value
  odd += std::string("\0\0\0\n", 4);
  odd += "\xEF\xBB\xBF\xEF\xBB\xBFgamepad_look_curve \"1\"\n";      // a second mark is no blank
  odd += std::string(100000, 'k') + "\n";
  odd += "gamepad_custom_curve \"" + std::string(100000, '9') + "\"\n";
  odd += "\xEF\xBB\xBFgamepad_trigger_threshold \"0.2\"\n";           // a mark on a later line
  tree.write(G::Qv, kSettings, odd);
  const auto snapshot = scan(G::Qv);
  EXPECT_EQ(entry_of(snapshot, "mouse_sensitivity").present, false);
  EXPECT_EQ(entry_of(snapshot, "cl_fovScale").present, false);
  // The NUL is kept as part of the value, so the expected string needs an explicit length too.
  EXPECT_EQ(entry_of(snapshot, "gamepad_aim_speed").value, std::string("a\0b", 3));
  EXPECT_FALSE(entry_of(snapshot, "gamepad_look_curve").present);
  // A very long value is kept whole, not cut or refused.
  EXPECT_EQ(entry_of(snapshot, "gamepad_custom_curve").value->size(), 100000u);
  EXPECT_EQ(entry_of(snapshot, "gamepad_trigger_threshold").value, "0.2");
}

TEST_F(Scan, a_file_that_is_not_utf8_fails_the_whole_command_naming_it) {
  tree.write(G::Vorn, kSettings, "mouse_sensitivity \"1\"\n");
  // C0 AF is an overlong form of the slash, which UTF-8 forbids. The other edition's file is
  // valid, yet no partial result comes back.
  tree.write(G::Qv, kProfile, "mouse_sensitivity \"\xC0\xAF\"\n");
  auto result = scan_game_configs(tree.platform);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(),
            LauncherError::other("配置文件不是有效 UTF-8：" + tree.file_text(G::Qv, kProfile)));

  // The first edition's failure is the answer; the second is not looked at.
  tree.write(G::Vorn, kSettings, "\xFF\n");
  result = scan_game_configs(tree.platform);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().text(), "配置文件不是有效 UTF-8：" + tree.file_text(G::Vorn, kSettings));
}

TEST_F(Scan, both_editions_in_order_and_an_unlocatable_folder_fails) {
  tree.write(G::Qv, kSettings, "cl_fovScale \"1.2\"");
  auto result = scan_game_configs(tree.platform);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->vorn.game, G::Vorn);
  // An edition without files is an ordinary undetected result and does not fail the command.
  EXPECT_FALSE(result->vorn.detected);
  EXPECT_EQ(result->qv.game, G::Qv);
  EXPECT_EQ(entry_of(result->qv, "cl_fovScale").value, "1.2");

  // With no known folders left, Saved Games cannot be located. That is an error, unlike an edition
  // that is merely absent.
  tree.folders->folders.clear();
  result = scan_game_configs(tree.platform);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), LauncherError::not_found("无法定位 Windows Saved Games 目录"));
}

TEST(ConfigEntries, are_built_from_occurrences_in_catalogue_order) {
  // The catalogue puts b before a, so entries sorted by key would fail the checks.
  const std::vector<ConfigKeyDef> catalog = {{"b", "B", ConfigSection::Fov},
                                             {"a", "A", ConfigSection::Controller}};
  KeyOccurrences occurrences;
  // Three occurrences reduce to values 2 and 3 and to two locations, each in order of first
  // appearance. The profile therefore comes first here, and the two values make a conflict.
  occurrences["a"] = {{"profile/profile.cfg", "2"}, {"local/settings.cfg", "2"}, {"local/settings.cfg", "3"}};
  const auto entries = build_config_entries(catalog, occurrences);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0], (GameConfigEntry{"b", "B", ConfigSection::Fov, false, std::nullopt, {}, {}, false}));
  EXPECT_EQ(entries[1], (GameConfigEntry{"a", "A", ConfigSection::Controller, true, std::nullopt, {"2", "3"},
                                         {"profile/profile.cfg", "local/settings.cfg"}, true}));
}

}  // namespace
}  // namespace qhv::config_sync
