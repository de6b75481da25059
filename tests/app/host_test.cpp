// The headless host as a process: its folders come from the environment, and it speaks the
// page's messages as JSON lines.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <nlohmann/json.hpp>

#include "support/host_process.h"
#include "support/shell_link_builder.h"
#include "support/temp_dir.h"

namespace qhv::app {
namespace {

namespace fs = std::filesystem;

using test::env_for;
using test::HostProcess;

// One process takes the requests in order: the channel saved by request 2 is read back by request
// 3, then once more from the file after the host has ended.
TEST(Host, serves_the_real_back_end_in_folders_of_its_environment) {
  test::TempDir dir;
  HostProcess host(env_for(dir.path()));
  // Both sides are compared as parsed JSON, so the key order of the answer does not matter here.
  EXPECT_EQ(host.request(R"({"id":1,"cmd":"get_launcher_version","args":{}})"),
            nlohmann::json::parse(R"({"id":1,"ok":true,"value":{"current":"0.36.8"}})"));
  EXPECT_EQ(
      host.request(
          R"({"id":2,"cmd":"save_settings","args":{"settings":{"selected_channel":"LIVE"}}})"),
      nlohmann::json::parse(R"({"id":2,"ok":true,"value":null})"));
  auto loaded = host.request(R"({"id":3,"cmd":"load_settings","args":{}})");
  EXPECT_EQ(loaded["value"]["selected_channel"], "LIVE");
  EXPECT_EQ(host.request(R"({"id":4,"cmd":"nope","args":{}})"),
            nlohmann::json::parse(R"({"id":4,"ok":false,"error":"Command nope not found"})"));
  // Cancelling a job nobody started is answered with a plain false; an error answer would have no
  // such value and fail the comparison.
  EXPECT_EQ(host.request(R"({"id":5,"cmd":"cancel_install","args":{"jobId":"x"}})")["value"],
            false);

  // A call still running when the input ends is answered before the host leaves.
  host.send(R"({"id":6,"cmd":"start_repair","args":{"channel":"LIVE"}})");
  // The call before this went out with send(), which leaves its answer unread, so the input closes
  // before the test has seen any answer to it.
  host.close_input();
  auto last = nlohmann::json::parse(host.next_line());
  EXPECT_EQ(last["id"], 6);
  EXPECT_EQ(last["error"]["kind"], "settings");  // no library root in a fresh environment
  EXPECT_EQ(host.wait(), 0);

  // The file is read after wait() has returned, so the host can no longer be writing it.
  const fs::path settings = dir.path() / "config" / "com.qhv-cn.launcher" / "settings.json";
  std::ifstream in(settings);
  EXPECT_EQ(nlohmann::json::parse(in)["selected_channel"], "LIVE");
  EXPECT_TRUE(fs::is_directory(dir.path() / "data" / "com.qhv-cn.launcher" / "logs"));
}

// All the lines go to one process, so a case that ended it or left it out of step would also fail
// the cases after it and the two requests at the end.
TEST(Host, answers_every_hostile_line_and_keeps_serving) {
  using namespace std::string_literals;
  test::TempDir dir;
  HostProcess host(env_for(dir.path()));
  struct Case {
    std::string line;
    std::string error_starts;
  };
  // The numbers follow from the limits. With 256 levels allowed, the 257th bracket is the first
  // too many, hence column 257. The request before the NUL is 37 characters long, hence column 38;
  // the s suffix keeps the bytes after the NUL in the string. 17 MiB is 17 * 1048576 = 17825792
  // bytes, over the cap of 16 MiB = 16777216.
  const Case cases[] = {
      {std::string(1024 * 1024, '['),
       "invalid IPC message: nesting deeper than 256 levels at line 1 column 257"},
      {R"({"id":1,"cmd":"load_settings","args":)" + std::string(1024 * 1024, '['),
       "invalid IPC message: nesting deeper than 256 levels"},
      {R"({"id":2,"cmd":"get_launcher_version"})"s + "\0x"s,
       "invalid IPC message: unexpected NUL byte at line 1 column 38"},
      {"not json", "invalid IPC message: syntax error"},
      {R"({"id":-4,"cmd":"load_settings"})", "invalid IPC message: no numeric id"},
      {std::string(17 * 1024 * 1024, ' '),
       "invalid IPC message: document of 17825792 bytes is larger than the limit of 16777216 "
       "bytes"},
      // Refused whole: neither clamped nor saved up to the number.
      {R"({"id":3,"cmd":"save_settings","args":{"settings":{"selected_channel":"PTS","concurrent_downloads":1e400}}})",
       "invalid IPC message: number overflow parsing '1e400'"},
      {R"({"id":1e400,"cmd":"get_launcher_version"})", "invalid IPC message: number overflow parsing '1e400'"},
  };
  for (const Case& c : cases) {
    auto answer = host.request(c.line);
    // The id is null even where the line spells one out, such as "id":2 before the NUL byte: a
    // refused line yields no id to answer to.
    EXPECT_TRUE(answer["id"].is_null()) << answer.dump();
    EXPECT_EQ(answer["ok"], false);
    EXPECT_TRUE(answer["error"].get<std::string>().starts_with(c.error_starts)) << answer.dump();
  }
  EXPECT_EQ(host.request(R"({"id":9,"cmd":"get_launcher_version","args":{}})"),
            nlohmann::json::parse(R"({"id":9,"ok":true,"value":{"current":"0.36.8"}})"));
  // The refused save asked for PTS, so finding any other channel shows that none of it was stored.
  EXPECT_NE(host.request(R"({"id":10,"cmd":"load_settings","args":{}})")["value"]["selected_channel"], "PTS");
  host.close_input();
  EXPECT_EQ(host.wait(), 0);
}

TEST(Host, serves_the_launch_option_catalogue_composition_and_checks) {
  test::TempDir dir;
  HostProcess host(env_for(dir.path()));
  auto catalog = host.request(R"({"id":1,"cmd":"get_launch_option_catalog","args":{}})");
  EXPECT_EQ(catalog["ok"], true);
  EXPECT_EQ(catalog["value"]["categories"].size(), 5u);
  ASSERT_EQ(catalog["value"]["entries"].size(), 20u);
  // The fixed positions pin the order of the catalogue too: entry 18, its third choice, and the
  // second element of that choice, which is the label.
  EXPECT_EQ(catalog["value"]["entries"][18]["kind"]["choices"][2][1], "日语（需额外语音包）");
  // Taken from the catalogue so that the composed arguments below can be compared without
  // repeating the default here.
  const std::string host_name = catalog["value"]["entries"][1]["default_value"]["value"];

  // The selection mixes two spellings of an item: the array [enabled, value] and the object with
  // named fields. The language and the host name are not in the selection, yet they come out with
  // their defaults, while the disabled skip_intro adds nothing.
  EXPECT_EQ(host.request(R"({"id":2,"cmd":"compose_launch_args_cmd","args":{"selection":)"
                         R"({"items":{"fps_max":[true,["int",144]],"skip_intro":{"enabled":false}}}}})"),
            nlohmann::json({{"id", 2},
                            {"ok", true},
                            {"value",
                             {"-language", "schinese", "+vasel_matchmaking_hostname", host_name,
                              "+fps_max", "144"}}}));
  // Here the selection itself is an array too, with the items map as its first element, instead of
  // an object with an "items" key.
  auto issues = host.request(
      R"({"id":3,"cmd":"validate_launch_args_cmd","args":{"selection":[{"resolution":[true,)"
      R"(["int_pair",[2560,1080]]]}]}})");
  // Exactly one issue is required before the lines below index into element 0.
  ASSERT_EQ(issues["value"].size(), 1u) << issues.dump();
  EXPECT_EQ(issues["value"][0]["severity"], "caution");
  EXPECT_EQ(issues["value"][0]["related_option_ids"], nlohmann::json({"resolution"}));
  EXPECT_TRUE(issues["value"][0]["message_zh"].get<std::string>().starts_with(
      "2560x1080 不是常见原生分辨率"));

  // A malformed selection is refused before any command runs, the game launch included.
  for (std::string cmd : {"compose_launch_args_cmd", "launch_game_cmd"}) {
    // The value is tagged int but holds 90.5. It is refused, not rounded, and the error names the
    // command that was called.
    auto refused = host.request(R"({"id":4,"cmd":")" + cmd +
                                R"(","args":{"channel":"LIVE","selection":{"items":{"fov_scale":)"
                                R"({"enabled":true,"value":{"type":"int","value":90.5}}}}}})");
    EXPECT_EQ(refused["error"], "invalid args `selection` for command `" + cmd +
                                    "`: invalid type: floating point `90.5`, expected i32");
  }
  host.close_input();
  EXPECT_EQ(host.wait(), 0);
}

TEST(Host, detects_and_adopts_an_existing_install_and_checks_install_paths) {
  test::TempDir dir;
  // The links in the temporary path are resolved first, since the expected answers below are
  // compared as text with paths built from this root.
  const fs::path root = fs::canonical(dir.path());
  auto touch = [](const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  };
  // Two installs under separate library roots: LIVE below lib, which the settings will name, and
  // PTU below sc, which they will not.
  touch(root / "lib" / "QHV Library" / "LIVE" / "qvgame.exe", "game");
  touch(root / "sc" / "QHV Library" / "PTU" / "qvgame.exe", "game");
  test::ShellLinkFixture link = test::typical_shell_link();
  // The shortcut's working folder is the launcher's and is not created here; the game sits in the
  // "QHV Library" folder beside it. PTU is found from that neighbour.
  const std::string launcher = (root / "sc" / "QHV Launcher").string();
  // Each byte becomes one UTF-16 unit, which is right for ASCII text only, so the temporary path
  // has to be plain ASCII.
  link.working_dir = std::u16string(launcher.begin(), launcher.end());
  const auto lnk = link.build();
  touch(root / "share" / "Microsoft" / "Windows" / "Start Menu" / "Programs" / "Quillhaven" / "Quillhaven.lnk",
        std::string(lnk.begin(), lnk.end()));

  std::vector<std::string> env = env_for(root);
  // Points the host at the test's own shared folder, where the shortcut was just written below
  // Start Menu.
  env.push_back(test::shared_data_variable(root / "share"));
  HostProcess host(env);
  const std::string lib = (root / "lib").string();
  // Only lib is saved as the library root, so a scan of the saved library cannot account for the
  // install below sc.
  const nlohmann::json save = {{"id", 1}, {"cmd", "save_settings"}, {"args", {{"settings", {{"library_root", lib}}}}}};
  EXPECT_EQ(host.request(save.dump())["ok"], true);

  // Found, adopted and checked paths are answered and saved in their slash form.
  const auto found = host.request(R"({"id":2,"cmd":"detect_existing_qhv","args":{}})");
  auto record = [](std::string source, const fs::path& path, std::string channel) {
    return nlohmann::json{{"source", source}, {"path", path.generic_string()}, {"channel", channel},
                          {"version", nullptr}, {"has_game", true}};
  };
  // Arrays compare in order, so the shortcut's find has to come before the one of the library
  // scan.
  nlohmann::json expected = nlohmann::json::array();
  expected.push_back(record("shortcut", root / "sc/QHV Library/PTU", "PTU"));
  expected.push_back(record("library_scan", root / "lib/QHV Library/LIVE", "LIVE"));
  EXPECT_EQ(found["value"], expected)
      << found.dump();

  // Adoption takes the first of the two finds. It moves the library root from lib, saved above, to
  // sc, the folder that holds the shortcut's "QHV Library".
  const auto adopted = host.request(R"({"id":3,"cmd":"auto_adopt_existing_install","args":{}})");
  EXPECT_EQ(adopted["value"], (nlohmann::json{{"adopted", true},
                                              {"channel_dir", (root / "sc/QHV Library/PTU").generic_string()},
                                              {"library_root", (root / "sc").generic_string()}}))
      << adopted.dump();

  const auto suggested = host.request(R"({"id":4,"cmd":"suggest_install_path","args":{}})");
  ASSERT_TRUE(suggested["value"].is_array()) << suggested.dump();
  // The suggestions depend on the machine the test runs on, so their shape is checked and not
  // their values.
  for (const auto& s : suggested["value"]) {
    EXPECT_TRUE(s["path"].is_string() && s["free_bytes"].is_number_unsigned()) << s.dump();
  }
  // The path goes in with a "." step and a trailing slash; the normalized answer has neither.
  const nlohmann::json check = {{"id", 5}, {"cmd", "validate_install_path"},
                                {"args", {{"path", (root / "lib" / "." / "QHV Library").string() + "/"}}}};
  EXPECT_EQ(host.request(check.dump())["value"],
            (nlohmann::json{{"ok", true}, {"normalized", (root / "lib" / "QHV Library").generic_string()},
                            {"errors", nlohmann::json::array()}, {"warnings", nlohmann::json::array()}}));
  EXPECT_EQ(host.request(R"({"id":6,"cmd":"validate_install_path","args":{}})")["error"],
            "invalid args `path` for command `validate_install_path`: command validate_install_path missing "
            "required key path");
  host.close_input();
  EXPECT_EQ(host.wait(), 0);

  // Read after the host has ended, this shows that the adoption itself was saved: no save_settings
  // request named PTU or sc.
  std::ifstream in(root / "config" / "com.qhv-cn.launcher" / "settings.json");
  const auto saved = nlohmann::json::parse(in);
  EXPECT_EQ(saved["library_root"], (root / "sc").generic_string());
  EXPECT_EQ(saved["selected_channel"], "PTU");
  EXPECT_EQ(saved["channels"]["PTU"]["installed"], true);
  EXPECT_EQ(saved["last_known_official_install_path"], (root / "sc/QHV Library/PTU").generic_string());
}

// The environment has the system variables and no folder for the host. Its input is closed at
// once, so a host that started anyway would end as well, and the status tells the two apart.
TEST(Host, ends_with_status_101_when_there_is_no_configuration_folder) {
  HostProcess host(test::system_variables());
  host.close_input();
  EXPECT_EQ(host.wait(), 101);
}

// A game folder of a fresh environment whose qvgame.exe is `body`, and the settings that
// point at it.
fs::path place_game(HostProcess& host, const fs::path& root, std::string_view body, bool via_ea_app) {
  const fs::path game = root / "lib" / "QHV Library" / "LIVE";
  fs::create_directories(game);
  { std::ofstream(game / "qvgame.exe", std::ios::binary) << body; }
  // Mode 0755. A file written through ofstream gets no execute permission, and without it the
  // start would fail for that reason and not for the one under test.
  fs::permissions(game / "qvgame.exe", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                           fs::perms::others_read | fs::perms::others_exec);
  nlohmann::json save = {{"id", 1}, {"cmd", "save_settings"}};
  save["args"]["settings"] = {{"library_root", (root / "lib").string()}, {"launch_via_ea_app", via_ea_app}};
  // This takes request id 1, so the callers number their own requests from 2.
  EXPECT_EQ(host.request(save.dump())["ok"], true);
  return game;
}

TEST(Host, starts_the_game_and_tells_the_page_when_it_ends) {
  test::TempDir dir;
  HostProcess host(env_for(dir.path()));
  // The last argument turns the EA App route off, so the launch does not depend on that app
  // running. The request then names the channel "live" in lower case, although the folder is LIVE.
  const fs::path game = place_game(host, dir.path(), test::recording_game(), false);
  host.send(R"({"id":2,"cmd":"launch_game_cmd","args":{"channel":"live","installDirOverride":null,)"
            R"("selection":{"items":{"vasel_hostname":[true,["string","mm 服务器 \"q\""]]}}}})");
  // The answer and the end of so short a game may come in either order.
  nlohmann::json answer;
  std::string exited;
  // Exactly two lines are expected, the answer and the exit event, and each is told apart by how
  // it starts.
  for (int i = 0; i < 2; ++i) {
    const std::string line = host.next_line();
    // An empty line is not JSON, and parsing it below would throw.
    ASSERT_FALSE(line.empty());
    if (line.starts_with(R"({"event")")) {
      // Kept as raw text, since parsing into nlohmann::json sorts the keys and would lose the
      // order compared below.
      exited = line;
    } else {
      answer = nlohmann::json::parse(line);
    }
  }
  ASSERT_EQ(answer["ok"], true) << answer.dump();
  ASSERT_TRUE(answer["value"].is_number_unsigned());
  // Key order is part of the payload.
  EXPECT_EQ(exited, R"({"event":"launch://exited","payload":{"pid":)" + answer["value"].dump() +
                        R"(,"code":3,"success":false}})");
  std::ifstream in(game / "args.txt");
  std::stringstream args;
  args << in.rdbuf();
  // The blank, the quotes and the Chinese text must reach the game as one argument; the recording
  // shows it in brackets on a line of its own.
  EXPECT_NE(args.str().find("[mm 服务器 \"q\"]\n"), std::string::npos) << args.str();
  host.close_input();
  EXPECT_EQ(host.wait(), 0);
}

TEST(Host, a_game_that_cannot_run_here_is_a_start_error) {
  test::TempDir dir;
  HostProcess host(env_for(dir.path()));
  // The file exists and has its execute permission, so what fails is the system's attempt to run
  // these bytes.
  place_game(host, dir.path(), "MZ\x90 not a program of this system", false);
  auto answer = host.request(R"({"id":2,"cmd":"launch_game_cmd","args":{"channel":"LIVE","selection":{"items":{}}}})");
  EXPECT_EQ(answer["ok"], false);
  EXPECT_EQ(answer["error"]["kind"], "other");
  const std::string message = answer["error"]["message"];
  EXPECT_TRUE(message.starts_with("启动 qvgame.exe 失败: ")) << message;
  // The text after the prefix is the system's own and differs between machines, so it only has to
  // be there.
  EXPECT_GT(message.size(), std::string("启动 qvgame.exe 失败: ").size());
}

TEST(Host, without_the_ea_app_the_launch_is_refused) {
  test::TempDir dir;
  HostProcess host(env_for(dir.path()));
  // If the script ran it would leave a file named ran. The last check looks for that file, because
  // an error answer alone does not prove that nothing was started.
  place_game(host, dir.path(), "#!/bin/sh\ntouch ran\n", true);
  // The gate waits its full 5 s on the real clock.
  auto answer = host.request(R"({"id":2,"cmd":"launch_game_cmd","args":{"channel":"LIVE","selection":{"items":{}}}})");
  EXPECT_EQ(answer.dump(),
            nlohmann::json::parse(R"({"id":2,"ok":false,"error":{"kind":"other","message":)"
                                  R"("EA App 未运行。请手动打开 EA App，或重启启动器后再试。"}})")
                .dump());
  EXPECT_FALSE(fs::exists(dir.path() / "lib" / "QHV Library" / "LIVE" / "ran"));
}

}  // namespace
}  // namespace qhv::app
