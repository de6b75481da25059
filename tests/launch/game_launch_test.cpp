// The game start on fakes: the order of its checks, the exact start request and the exit
// events.
#include "launch/game_launch.h"

#include <gtest/gtest.h>

#include "core/json_read.h"
#include "core/paths.h"
#include "launch/launch_args.h"
#include "launch/launch_fixture.h"
#include "launch/messages.h"
#include "support/recording_events.h"

namespace qhv::launch {
namespace {

namespace fs = std::filesystem;

// Runs launch_game against the fakes of LaunchFixture and checks what reaches the spawner, the
// event sink and the manual clock. A case first arranges its settings store and, where needed, a
// game file and a running EA app; the launch helper then drives the task to its end and answers
// its result with the clock time. Anything the start depends on must therefore be in place before
// that call. Refusals are told apart by their error, and by whether the clock moved, which shows
// if the EA app was waited for.
LaunchOptionSelection selection_of(std::string_view text) {
  auto parsed = json::parse(text);
  EXPECT_TRUE(parsed.has_value());
  auto selection = read_selection_arg(*parsed);
  EXPECT_TRUE(selection.has_value());
  return *selection;
}

struct GameLaunch : ::testing::Test {
  LaunchFixture f;
  std::shared_ptr<test::RecordingEventSink> events = std::make_shared<test::RecordingEventSink>();
  fs::path library = f.dir.path() / "lib";
  fs::path game_dir = library / "QHV Library" / "LIVE";

  // With with_library false the library root stays as default_launcher_settings gives it, which
  // the first test below needs to be unset.
  std::shared_ptr<SettingsStore> settings(bool via_ea_app, bool with_library = true) {
    LauncherSettings s = default_launcher_settings();
    s.launch_via_ea_app = via_ea_app;
    if (with_library) s.library_root = path_to_utf8(library);
    return std::make_shared<SettingsStore>(std::move(s), f.dir.path() / "config");
  }

  void place_game(const fs::path& folder) {
    fs::create_directories(folder);
    // Two bytes are enough, since the fake spawner never runs the file. The temporary stream
    // closes at the end of the statement, so the file is complete before a launch looks for it.
    std::ofstream(folder / "qvgame.exe") << "MZ";
  }

  void ea_app_ready() {
    f.processes->at(0ms, {kEaProcess});
    f.add_marker();
  }

  // Each call builds a new LaunchEnv over the same fakes, so starts add up in f.spawner from call
  // to call. The time answered counts from the fixture's construction, not from this call.
  std::pair<Result<std::uint32_t>, std::chrono::milliseconds> launch(
      std::shared_ptr<SettingsStore> store, std::optional<std::string> override_dir = std::nullopt,
      std::string selection = R"({"items":{}})") {
    LaunchEnv env{f.platform(), std::move(store), events, f.clock};
    return f.drive(launch_game(std::move(env), "live", selection_of(selection), std::move(override_dir)));
  }
};

// Neither a library nor an EA app is there, so the error shows which check runs first. 0ms means
// that the task never slept, as drive moves the clock only then.
TEST_F(GameLaunch, without_a_library_the_settings_error_comes_before_the_ea_app) {
  auto [pid, took] = launch(settings(true, false));
  ASSERT_FALSE(pid.has_value());
  EXPECT_EQ(pid.error().to_json_text(), R"({"kind":"settings","message":"设置错误: 尚未配置安装位置"})");
  EXPECT_EQ(took, 0ms);
}

TEST_F(GameLaunch, the_ea_app_is_checked_before_the_game_file) {
  auto [pid, took] = launch(settings(true));
  ASSERT_FALSE(pid.has_value());
  EXPECT_EQ(pid.error().display(), messages::kEaAppNotRunning);
  // Ten steps of 500 ms: the start waits for the app before it gives up.
  EXPECT_EQ(took, 5000ms);
  EXPECT_TRUE(f.spawner->started().empty());
}

// No process and no marker is set up. If the app were checked, the result would be its error after
// 5000 ms, as in the test above, not NotFound at once.
TEST_F(GameLaunch, with_the_setting_off_the_ea_app_is_never_looked_at) {
  auto [pid, took] = launch(settings(false));
  ASSERT_FALSE(pid.has_value());
  EXPECT_EQ(pid.error().kind(), ErrorKind::NotFound);
  EXPECT_EQ(took, 0ms);
}

TEST_F(GameLaunch, an_override_is_used_as_it_is_and_named_when_the_game_is_missing) {
  // The channel's own folder holds a game, so falling back to it would start that one and fail the
  // test.
  place_game(game_dir);
  const fs::path other = f.dir.path() / "D Games" / "Vorn";
  fs::create_directories(other);
  auto [pid, took] = launch(settings(false), path_to_utf8(other));
  ASSERT_FALSE(pid.has_value());
  EXPECT_EQ(pid.error().kind(), ErrorKind::NotFound);
  EXPECT_EQ(pid.error().text(), "未在安装目录找到 qvgame.exe: " + path_to_slash_string(other));
  EXPECT_TRUE(f.spawner->started().empty());
}

TEST_F(GameLaunch, refuses_an_override_that_is_not_absolute) {
  place_game(game_dir);
  // The second path names a drive but has no root, so it is still relative to the current folder
  // of that drive.
  for (std::string bad : {"relative\\dir", "D:qvgame"}) {
    auto [pid, took] = launch(settings(false), bad);
    ASSERT_FALSE(pid.has_value()) << bad;
    EXPECT_EQ(pid.error().kind(), ErrorKind::InvalidPath) << bad;
    EXPECT_EQ(pid.error().text(), path_to_slash_string(std::string_view(bad)));
  }
  EXPECT_TRUE(f.spawner->started().empty());
}

// An empty or blank override names no folder: the channel's own folder is used, never
// whatever qvgame.exe lies where the launcher runs.
TEST_F(GameLaunch, an_empty_or_blank_override_counts_as_none) {
  place_game(game_dir);
  // The last one ends in an ideographic space, so blank covers more than ASCII white space.
  for (std::string blank : {"", "   ", "\t\u3000"}) {
    auto [pid, took] = launch(settings(false), blank);
    ASSERT_TRUE(pid.has_value()) << pid.error().debug();
  }
  const auto started = f.spawner->started();
  // Must stop the test on a wrong count: with an empty list the loop below would pass without
  // checking anything.
  ASSERT_EQ(started.size(), 3u);
  for (const auto& start : started) {
    EXPECT_EQ(start.request.program, game_dir / "qvgame.exe");
    EXPECT_EQ(start.request.working_dir, game_dir);
  }
}

TEST_F(GameLaunch, a_channel_that_is_no_folder_name_is_refused) {
  // Built by hand because the launch helper always asks for the channel "live". Joined to the
  // library path, "../x" would climb out of it.
  LaunchEnv env{f.platform(), settings(false), events, f.clock};
  auto [pid, took] = f.drive(launch_game(std::move(env), "../x", selection_of(R"({"items":{}})"), std::nullopt));
  ASSERT_FALSE(pid.has_value());
  EXPECT_EQ(pid.error().kind(), ErrorKind::InvalidPath);
}

TEST_F(GameLaunch, starts_the_game_from_its_folder_with_the_composed_arguments) {
  place_game(game_dir);
  ea_app_ready();
  const std::string selection =
      R"({"items":{"vasel_hostname":[true,["string","mm 服务器 \"q\" C:\\end\\"]],"window_mode":[true]}})";
  auto [pid, took] = launch(settings(true), std::nullopt, selection);
  ASSERT_TRUE(pid.has_value()) << pid.error().debug();
  auto started = f.spawner->started();
  ASSERT_EQ(started.size(), 1u);
  // The arguments come from compose_launch_args itself, so this checks that they are handed on
  // unchanged; their content is checked in the tests of that function.
  const platform::SpawnRequest expected{game_dir / "qvgame.exe", compose_launch_args(selection_of(selection)),
                                        game_dir, true, 0};
  EXPECT_EQ(started[0].request, expected);
  EXPECT_FALSE(started[0].detached);
  EXPECT_EQ(started[0].pid, *pid);
  const auto& args = started[0].request.args;
  // The host must be one element of the list, neither split at its spaces nor already quoted.
  EXPECT_NE(std::find(args.begin(), args.end(), "mm 服务器 \"q\" C:\\end\\"), args.end());
}

TEST_F(GameLaunch, a_start_failure_is_reported_and_nothing_is_watched) {
  place_game(game_dir);
  f.spawner->failure = "Exec format error (os error 8)";
  auto [pid, took] = launch(settings(false));
  ASSERT_FALSE(pid.has_value());
  EXPECT_EQ(pid.error().to_json_text(),
            R"x({"kind":"other","message":"启动 qvgame.exe 失败: Exec format error (os error 8)"})x");
  EXPECT_EQ(f.spawner->waiting(), 0u);
}

TEST_F(GameLaunch, each_game_end_is_one_event_with_its_pid_and_code) {
  place_game(game_dir);
  const std::optional<int> codes[] = {0, 1, std::nullopt, -1073741819};
  std::vector<std::uint32_t> pids;
  for (std::size_t i = 0; i < std::size(codes); ++i) {
    auto [pid, took] = launch(settings(false));
    ASSERT_TRUE(pid.has_value());
    pids.push_back(*pid);
  }
  // The watching goes on beside the test, so it waits until four games are watched. Only then does
  // an empty event list mean that no game has been reported early.
  ASSERT_TRUE(test::eventually([&] { return f.spawner->waiting() == std::size(codes); }));
  EXPECT_TRUE(events->events().empty());
  // Released last to first: each event names its own game.
  std::vector<std::string> expected;
  // The test comes before the decrement, so the body sees 3, 2, 1, 0 and the unsigned index never
  // wraps inside it.
  for (std::size_t i = std::size(codes); i-- > 0;) {
    f.spawner->release(pids[i], codes[i]);
    // After the release of game i there must be 4 - i events: one for i = 3, four for i = 0.
    // Waiting here before the next release fixes the order compared below.
    ASSERT_TRUE(test::eventually([&] { return events->events().size() == std::size(codes) - i; }));
    nlohmann::ordered_json payload;
    payload["pid"] = pids[i];
    payload["code"] = codes[i] ? nlohmann::ordered_json(*codes[i]) : nlohmann::ordered_json(nullptr);
    // An empty optional is unequal to 0, so a game that ended without a code counts as no success.
    payload["success"] = codes[i] == 0;
    expected.push_back(payload.dump());
  }
  std::vector<std::string> seen;
  for (const auto& e : events->events()) {
    EXPECT_EQ(e.name, "launch://exited");
    seen.push_back(e.payload.dump());
  }
  EXPECT_EQ(seen, expected);
  // Written out in full so that the field names, their order and the pid numbering are pinned
  // apart from the payload built above.
  EXPECT_EQ(seen.front(), R"({"pid":1003,"code":-1073741819,"success":false})");
  EXPECT_EQ(seen.back(), R"({"pid":1000,"code":0,"success":true})");
}

}  // namespace
}  // namespace qhv::launch
