// The EA app checks, its search and start, and the gate before a game start.
#include "launch/ea_app.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/paths.h"

#include "launch/messages.h"
#include "launch/launch_fixture.h"
#include "support/links.h"

namespace qhv::launch {
namespace {

namespace fs = std::filesystem;
using platform::RegistryHive;
using platform::RegistryValue;

// Exercises the path from detecting the EA app to letting a game start, against the fake
// processes, registry, spawner and clock of LaunchFixture. The first tests cover the two
// conditions, a running process and a signed-in user, and the cleaning of registry values. The
// search tests then show the order: a running app ends it at once, next come the registry values
// under the WOW6432Node key and the plain key, and last the URL scheme through cmd.exe. The gate
// at the end waits for the process first and for the sign-in after it.
constexpr std::string_view kWowKey = "SOFTWARE\\WOW6432Node\\Electronic Arts\\EA Desktop";
constexpr std::string_view kKey = "SOFTWARE\\Electronic Arts\\EA Desktop";

TEST(EaAppRunning, matches_the_whole_process_name_in_any_ascii_case) {
  test::FakeProcesses processes;
  // One name has extra text behind and the other in front, so a search for a mere substring would
  // wrongly accept both.
  processes.running = {{1, "EADesktop.exe.bak", ""}, {2, "xEADesktop.exe", ""}};
  EXPECT_FALSE(is_ea_app_running(processes));
  processes.running.push_back({3, "eadesktop.EXE", ""});
  EXPECT_TRUE(is_ea_app_running(processes));
}

TEST(EaAppSignIn, counts_only_a_non_empty_user_ini_file_at_the_top) {
  struct Case {
    std::string_view what;
    std::function<void(LaunchFixture&)> make;
    bool signed_in;
  };
  // Starts as made, so that it turns false only if the one case that tries to create a link cannot
  // do so.
  test::LinkAttempt link = test::LinkAttempt::linked();
  const Case cases[] = {
      {"an empty file", [](LaunchFixture& f) { f.add_marker("user_123.ini", ""); }, false},
      {"a folder", [](LaunchFixture& f) { fs::create_directories(f.marker_folder() / "user_1.ini"); }, false},
      {"a link to a good file",
       [&link](LaunchFixture& f) {
         // The target has content, so the refusal is due to the link itself and not to an empty
         // file.
         f.add_marker("real.txt", "1");
         link = test::make_link(f.marker_folder() / "real.txt", f.marker_folder() / "user_2.ini");
       },
       false},
      {"another case", [](LaunchFixture& f) { f.add_marker("User_1.ini", "1"); }, false},
      {"another extension", [](LaunchFixture& f) { f.add_marker("user_1.INI", "1"); }, false},
      {"one level down",
       [](LaunchFixture& f) {
         fs::create_directories(f.marker_folder() / "sub");
         std::ofstream(f.marker_folder() / "sub" / "user_1.ini") << "1";
       },
       false},
      {"no folder", [](LaunchFixture&) {}, false},
      {"a good one beside an empty one",
       [](LaunchFixture& f) {
         // An empty file must not end the search; the good one beside it still counts.
         f.add_marker("user_0.ini", "");
         f.add_marker("user_1.ini", "x");
       },
       true},
  };
  for (const auto& c : cases) {
    LaunchFixture f;
    // Compared with the state after the case ran, this picks out the very case whose link failed.
    // Later cases find the flag already false beforehand and so still run.
    const bool linked_before = link.made;
    c.make(f);
    if (linked_before && !link.made) continue;  // this case's point was its link
    EXPECT_EQ(ea_app_has_signed_in_user(*f.environment), c.signed_in) << c.what;
  }
  LaunchFixture unset;
  unset.add_marker();
  // The marker is good, but without the environment variables its folder cannot be located, which
  // must read as not signed in.
  unset.environment->vars.clear();
  EXPECT_FALSE(ea_app_has_signed_in_user(*unset.environment));
  QHV_SKIP_UNLESS_LINKED(link);
}

TEST(EaAppRegistryPath, trims_and_completes_the_value) {
  // White space and quotes around the value go, and a folder is completed with EADesktop.exe. A
  // value that already names the program, in any case, keeps its spelling. Relative paths are
  // refused even when they name the program.
  const std::pair<std::string_view, std::optional<std::string>> cases[] = {
      {"\"/d/EA/EA Desktop/EADesktop.exe\" ", "/d/EA/EA Desktop/EADesktop.exe"},
      {" \t\"/d/EA/EA Desktop\"\r\n", "/d/EA/EA Desktop/EADesktop.exe"},
      {"/d/EA/EA Desktop/", "/d/EA/EA Desktop/EADesktop.exe"},
      {"/d/EA/eadesktop.EXE", "/d/EA/eadesktop.EXE"},
      {"", std::nullopt},
      {"\"\"", std::nullopt},
      {"EA Desktop\\EADesktop.exe", std::nullopt},
      {"EA Desktop", std::nullopt},
  };
  // "/d" is absolute only on Linux; Windows reads the same table below a drive.
  const std::string root = is_absolute_on_host("/d") ? "/d" : "D:/d";
  // Replaces only the two characters "/d" and leaves the slash after them, so "/d/EA" becomes
  // "D:/d/EA" on Windows. Texts without "/d/" pass through unchanged, which keeps the relative
  // cases relative.
  const auto on_host = [&](std::string_view text) {
    std::string out(text);
    if (const auto at = out.find("/d/"); at != std::string::npos) out.replace(at, 2, root);
    return out;
  };
  const auto slashes = [](const std::string& text) { return path_to_slash_string(std::string_view(text)); };
  for (const auto& [text, path] : cases) {
    // Transforming an empty optional leaves it empty, so the refused cases compare as nullopt on
    // both sides.
    EXPECT_EQ(ea_app_path_from_registry_text(on_host(text)).transform(slashes), path.transform(on_host))
        << text;
  }
}

struct EaAppSearch : ::testing::Test {
  LaunchFixture f;

  // Creates the folder and a small file below the fixture's temporary directory, and returns the
  // full path in the form the registry and spawner fakes are given.
  std::string place_exe(std::string_view folder, std::string_view name = "EADesktop.exe") {
    fs::create_directories(f.dir.path() / folder);
    std::ofstream(f.dir.path() / folder / name) << "MZ";
    return (f.dir.path() / folder / name).string();
  }
};

TEST_F(EaAppSearch, starts_nothing_when_the_app_already_runs) {
  f.processes->at(0ms, {kEaProcess});
  // A usable path is registered on purpose: with nothing started, the running process must have
  // been what ended the search.
  f.registry->set(RegistryHive::LocalMachine, kKey, "DesktopAppPath", RegistryValue::of_string(place_exe("ea")));
  ASSERT_TRUE(find_and_open_ea_app(f.platform()).has_value());
  EXPECT_TRUE(f.spawner->started().empty());
}

TEST_F(EaAppSearch, takes_the_first_registry_value_that_names_something_present) {
  const std::string folder = (f.dir.path() / "EA Desktop").string();
  const std::string wanted = place_exe("EA Desktop");
  // Skipped in order: a missing file, a number, a relative path; then the folder value wins
  // over the later key.
  f.registry->set(RegistryHive::LocalMachine, kWowKey, "DesktopAppPath",
                  RegistryValue::of_string((f.dir.path() / "gone" / "EADesktop.exe").string()));
  f.registry->set(RegistryHive::LocalMachine, kWowKey, "InstallLocation", RegistryValue::of_dword(1));
  f.registry->set(RegistryHive::LocalMachine, kKey, "DesktopAppPath", RegistryValue::of_string("EADesktop.exe"));
  // Quotes, a trailing space and a folder instead of a program in one expandable string value: it
  // is cleaned and completed to the path of the file placed above.
  f.registry->set(RegistryHive::LocalMachine, kKey, "InstallLocation",
                  RegistryValue{RegistryValue::Type::ExpandString, 0, "\"" + folder + "\" "});
  ASSERT_TRUE(find_and_open_ea_app(f.platform()).has_value());
  auto started = f.spawner->started();
  ASSERT_EQ(started.size(), 1u);
  platform::SpawnRequest expected{wanted, {}, {}};
  expected.creation_flags = 0x08000008;
  EXPECT_EQ(started[0].request, expected);
  EXPECT_TRUE(started[0].detached);
}

TEST_F(EaAppSearch, a_registry_path_that_fails_to_start_ends_the_search) {
  const std::string path = place_exe("ea");
  f.registry->set(RegistryHive::LocalMachine, kWowKey, "DesktopAppPath", RegistryValue::of_string(path));
  // The URL fallback could work here, so the empty list of started programs shows that it was not
  // tried after the registry path failed.
  f.known_folders->folders[platform::KnownFolder::System] = "/windows/system32";
  f.spawner->failures[path] = "Access is denied.";
  auto opened = find_and_open_ea_app(f.platform());
  ASSERT_FALSE(opened.has_value());
  EXPECT_EQ(opened.error().kind(), ErrorKind::Other);
  EXPECT_EQ(opened.error().display(), "启动 EA App 失败: Access is denied.");
  EXPECT_TRUE(f.spawner->started().empty());
}

TEST_F(EaAppSearch, falls_back_to_the_url_scheme_through_the_system_cmd) {
  f.known_folders->folders[platform::KnownFolder::System] = "/windows/system32";
  ASSERT_TRUE(find_and_open_ea_app(f.platform()).has_value());
  auto started = f.spawner->started();
  ASSERT_EQ(started.size(), 1u);
  // The path of cmd.exe is built from the known system folder, not left to a search for the bare
  // name.
  const platform::SpawnRequest expected{"/windows/system32/cmd.exe", {"/c", "start", "", "eadesktop://"}, {}};
  EXPECT_EQ(started[0].request, expected);
  EXPECT_EQ(started[0].request.creation_flags, 0u);
  EXPECT_TRUE(started[0].detached);
}

TEST_F(EaAppSearch, without_a_system_folder_or_a_working_cmd_it_fails) {
  auto no_folder = find_and_open_ea_app(f.platform());
  ASSERT_FALSE(no_folder.has_value());
  EXPECT_EQ(no_folder.error().display(), messages::kEaAppNotOpened);

  f.known_folders->folders[platform::KnownFolder::System] = "/windows/system32";
  // Makes every start fail, unlike the failures table, which is keyed by path. The caller gets the
  // same general message as without a system folder, and the spawner's own text is not passed on,
  // in contrast to a failed registry path.
  f.spawner->failure = "cannot run";
  auto no_cmd = find_and_open_ea_app(f.platform());
  ASSERT_FALSE(no_cmd.has_value());
  EXPECT_EQ(no_cmd.error().to_json_text(),
            nlohmann::json({{"kind", "other"}, {"message", messages::kEaAppNotOpened}}).dump());
}

TEST(EaAppGate, waits_in_half_second_steps_for_the_process_then_the_sign_in) {
  // Marks something that does not happen in a case, so it is not put on the schedule.
  constexpr auto kNever = std::chrono::milliseconds::max();
  struct Case {
    std::string_view what;
    std::chrono::milliseconds process_at;
    std::chrono::milliseconds marker_at;
    std::optional<std::string_view> refusal;
    std::chrono::milliseconds took;
  };
  // The process gets 5 s and the sign-in 15 s when the process is there from the start. All the
  // times are multiples of 500 ms, so a change falls on a polling step and the time taken equals
  // the time of the last missing piece.
  const Case cases[] = {
      {"both there", 0ms, 0ms, std::nullopt, 0ms},
      {"the process at 3 s", 3000ms, 0ms, std::nullopt, 3000ms},
      {"no process", kNever, 0ms, messages::kEaAppNotRunning, 5000ms},
      {"the sign-in at 7 s", 0ms, 7000ms, std::nullopt, 7000ms},
      {"the sign-in at 20 s", 0ms, 20000ms, messages::kEaAppNoSignedInUser, 15000ms},
      {"the process at 2 s, the sign-in 10 s later", 2000ms, 12000ms, std::nullopt, 12000ms},
  };
  for (const auto& c : cases) {
    LaunchFixture f;
    if (c.process_at != kNever) f.processes->at(c.process_at, {kEaProcess});
    // A marker due at time zero has to exist before the gate's first check, otherwise "both there"
    // could not finish in 0 ms.
    if (c.marker_at == 0ms) f.add_marker();
    // Runs the gate on the fixture's clock and hands each moment to the callback. The marker is
    // added only when that moment equals the case's time exactly, so a time between two steps
    // could be missed.
    auto [ready, took] = f.drive(ensure_ea_app_ready(f.platform(), f.clock), [&](std::chrono::milliseconds at) {
      if (at == c.marker_at) f.add_marker();
    });
    // Both sides become an optional text in which nullopt means ready, so a single comparison
    // covers success and the exact refusal.
    EXPECT_EQ(ready ? std::nullopt : std::optional<std::string>(ready.error().display()),
              c.refusal ? std::optional<std::string>(*c.refusal) : std::nullopt)
        << c.what;
    EXPECT_EQ(took, c.took) << c.what;
  }
}

}  // namespace
}  // namespace qhv::launch
