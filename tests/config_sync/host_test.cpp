// Scan, generation, preview, apply and restore through the real headless host, with HOME (and so the Saved
// Games folder) in a temporary tree.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "support/file_text.h"
#include "support/host_process.h"
#include "support/temp_dir.h"

namespace qhv::test {
namespace {

namespace fs = std::filesystem;

// The stream is a temporary, so the file is flushed and closed when the statement ends, before a
// host can read it. Binary mode keeps "\r\n" and "\n" as given on each system.
void write(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Each step feeds the next: the generated content and keys go unchanged into the preview call, so
// the test also checks that the replies fit the following request.
TEST(ConfigSyncHost, scans_generates_and_previews_in_the_home_folder) {
  // Declared before the host, the folder is destroyed after it and outlives the process that reads
  // it.
  TempDir dir;
  const fs::path home = dir.path() / "home";
  const fs::path vorn = home / "Saved Games" / "Morvane" / "Vorn";
  const fs::path qv = home / "Saved Games" / "Morvane" / "Vorn_fnf";
  // Each edition gets only one of its two files. Together the two writes create eight entries
  // below home: Saved Games, Morvane, two edition folders, two subfolders and two files. The count
  // at the end relies on this, so another file here changes it.
  write(vorn / "local" / "settings.cfg", "mouse_sensitivity \"2.5\"\r\ncl_fovScale \"1.1\"\r\n");
  write(qv / "profile" / "profile.cfg", "mouse_sensitivity \"3\"\n");

  auto env = env_without_home(dir.path());
  env.push_back(home_variable(home));
  HostProcess host(env);
  auto scan = host.request(R"({"id":1,"cmd":"scan_game_configs","args":{}})");
  ASSERT_EQ(scan["ok"], true) << scan.dump();
  EXPECT_EQ(scan["value"]["vorn"]["root_path"], vorn.string());
  // The folder, the system's separator and the catalogue's relative name as it is written.
  EXPECT_EQ(scan["value"]["vorn"]["files"][0]["path"], (vorn / "local/settings.cfg").string());
  EXPECT_EQ(scan["value"]["qv"]["entries"][0]["value"], "3");
  // The edition's file sets a single key, yet 50 entries come back: settings that no file contains
  // are listed too.
  EXPECT_EQ(scan["value"]["qv"]["entries"].size(), 50u);

  auto generated = host.request(
      R"({"id":2,"cmd":"generate_game_config_content","args":{"sourceGame":"vorn","selectedKeys":["cl_fovScale","mouse_sensitivity"]}})");
  ASSERT_EQ(generated["ok"], true) << generated.dump();
  const std::string content = generated["value"]["content"];
  // The keys were requested the other way round, so the order of the selection does not decide the
  // order of the lines. The file's "\r\n" has become "\n", with none after the last line.
  EXPECT_EQ(content, "mouse_sensitivity \"2.5\"\ncl_fovScale \"1.1\"");

  // In nlohmann's brace lists, a list made up of pairs that start with a string becomes an object
  // and other lists become arrays. The two game names are plain strings, so targetGames is sent as
  // an array.
  nlohmann::json preview_call = {{"id", 3},
                                 {"cmd", "preview_game_config_apply"},
                                 {"args",
                                  {{"content", content},
                                   {"selectedKeys", generated["value"]["keys"]},
                                   {"targetGames", {"qv", "vorn"}}}}};
  auto preview = host.request(preview_call.dump());
  ASSERT_EQ(preview["ok"], true) << preview.dump();
  // Targets keep the order of the request, qv first. It has sensitivity 3 against the content's
  // 2.5, so that item is a replacement, and it has no cl_fovScale, which makes the second item
  // missing. The content was taken from vorn, so both of its items are unchanged.
  const auto& targets = preview["value"]["targets"];
  ASSERT_EQ(targets.size(), 2u);
  EXPECT_EQ(targets[0]["game"], "qv");
  EXPECT_EQ(targets[0]["items"][0]["status"], "replace");
  EXPECT_EQ(targets[0]["items"][1]["status"], "missing");
  EXPECT_EQ(targets[1]["unchanged_count"], 2);

  // The host ends by itself when its input closes. Waiting for that before counting the files
  // includes anything it might write while shutting down.
  host.close_input();
  EXPECT_EQ(host.wait(), 0);
  // Reading created nothing beside the files laid out above.
  EXPECT_EQ(std::distance(fs::recursive_directory_iterator(home), fs::recursive_directory_iterator{}), 8);
}

// A relative profile is treated like none at all, so the second host has no source left for the
// folder.
TEST(ConfigSyncHost, without_home_the_user_profile_locates_the_folders_and_without_both_nothing_does) {
  TempDir dir;
  const fs::path profile = dir.path() / "profile";
  write(profile / "Saved Games" / "Morvane" / "Vorn_fnf" / "local" / "settings.cfg", "cl_fovScale \"1\"\n");
  auto env = env_without_home(dir.path());
  env.push_back("USERPROFILE=" + profile.string());
  {
    HostProcess host(env);
    auto scan = host.request(R"({"id":1,"cmd":"scan_game_configs","args":{}})");
    ASSERT_EQ(scan["ok"], true) << scan.dump();
    EXPECT_EQ(scan["value"]["qv"]["detected"], true);
    EXPECT_EQ(scan["value"]["qv"]["root_path"], (profile / "Saved Games" / "Morvane" / "Vorn_fnf").string());
    host.close_input();
    EXPECT_EQ(host.wait(), 0);
  }
  // This replaces the USERPROFILE entry, which must still be the last one pushed. A process gets
  // its environment at start, so a second host is needed to see the change.
  env.back() = "USERPROFILE=relative/profile";
  HostProcess host(env);
  EXPECT_EQ(host.request(R"({"id":2,"cmd":"scan_game_configs","args":{}})"),
            nlohmann::json::parse(
                R"({"id":2,"ok":false,"error":{"kind":"not_found","message":"未找到: 无法定位 Windows Saved Games 目录"}})"));
  host.close_input();
  EXPECT_EQ(host.wait(), 0);
}

// The mark, the trailing comment and the "\r\n" are there to show that apply changes just the
// bytes between the quotes, and that restore brings back the file byte for byte.
TEST(ConfigSyncHost, apply_then_restore_latest_brings_the_files_back) {
  TempDir dir;
  const fs::path home = dir.path() / "home";
  const fs::path settings = home / "Saved Games" / "Morvane" / "Vorn_fnf" / "local" / "settings.cfg";
  const std::string before = "\xEF\xBB\xBFmouse_sensitivity \"3\" // mine\r\n";
  write(settings, before);
  auto env = env_without_home(dir.path());
  env.push_back(home_variable(home));
  HostProcess host(env);

  const std::string content = "mouse_sensitivity \"2.5\"";
  nlohmann::json preview_call = {
      {"id", 1},
      {"cmd", "preview_game_config_apply"},
      {"args", {{"content", content}, {"selectedKeys", {"mouse_sensitivity"}}, {"targetGames", {"qv"}}}}};
  auto preview = host.request(preview_call.dump());
  ASSERT_EQ(preview["ok"], true) << preview.dump();
  // The apply request wraps its arguments in "request" and spells them with underscores, unlike
  // the preview call. The preview's reply goes back whole as expected_preview.
  nlohmann::json apply_call = {{"id", 2},
                               {"cmd", "apply_game_config"},
                               {"args",
                                {{"request",
                                  {{"content", content},
                                   {"selected_keys", {"mouse_sensitivity"}},
                                   {"target_games", {"qv"}},
                                   {"expected_preview", preview["value"]},
                                   {"source_label", "e2e"}}}}}};
  auto applied = host.request(apply_call.dump());
  ASSERT_EQ(applied["ok"], true) << applied.dump();
  EXPECT_EQ(applied["value"]["targets"][0]["replaced"], 1);
  EXPECT_EQ(read_text(settings), "\xEF\xBB\xBFmouse_sensitivity \"2.5\" // mine\r\n");

  auto listed = host.request(R"({"id":3,"cmd":"list_game_config_backups","args":{}})");
  ASSERT_EQ(listed["ok"], true) << listed.dump();
  // The list is read before the restore, when the automatic backup made by apply is the only one,
  // so "latest" can mean no other. Its label ends with the request's source_label.
  ASSERT_EQ(listed["value"].size(), 1u);
  EXPECT_EQ(listed["value"][0]["id"], applied["value"]["targets"][0]["backup_id"]);
  EXPECT_EQ(listed["value"][0]["label"], "应用前自动备份：e2e");

  auto restored = host.request(R"({"id":4,"cmd":"restore_latest_game_config_backup","args":{"game":"qv"}})");
  ASSERT_EQ(restored["ok"], true) << restored.dump();
  // The reply names the backup that was restored.
  EXPECT_EQ(restored["value"]["id"], listed["value"][0]["id"]);
  EXPECT_EQ(read_text(settings), before);
  // No side file is left beside the configuration file.
  EXPECT_EQ(std::distance(fs::directory_iterator(settings.parent_path()), fs::directory_iterator{}), 1);
  host.close_input();
  EXPECT_EQ(host.wait(), 0);
}

}  // namespace
}  // namespace qhv::test
