// Windows: the host hands the installer to the Script Host and ends with status 0, without
// an answer; the script runs the installer silently, waits for it and starts the launcher
// again. Both programs are qhv-test-recorder, which writes a line per start; the second test
// needs a Script Host that runs the script as it is written.
#include "updater_host_test.h"

#include "platform/Platform.h"
#include "support/test_child.h"
#include "updater/update_script.h"

namespace qhv::updater {
namespace {

// Whether this Script Host runs a script written as the update script is (UTF-16 with its
// byte order mark) that waits with WScript.Sleep.
bool script_host_runs_such_scripts(const fs::path& folder) {
  const auto system = platform::make_system_platform().known_folders->get(platform::KnownFolder::System);
  EXPECT_TRUE(system) << "no system folder";
  if (!system) return false;
  const fs::path probe = folder / "probe.vbs";
  std::ofstream(probe, std::ios::binary) << utf16le_with_bom("WScript.Sleep 1\r\nWScript.Quit 7\r\n");
  test::TestChild script_host({.argv = {path_to_utf8(*system / "wscript.exe"), path_to_utf8(probe)}});
  const test::ChildExit end = script_host.wait(test::kPatience);
  EXPECT_TRUE(end.ended) << "the Script Host did not end";
  return end.code == 7;
}

class UpdaterHostWindows : public UpdaterHost {
 protected:
  // The host downloads the stand-in installer, writes the script, starts the Script Host and
  // ends with status 0 and no answer: the hand-over ends it by itself, so its input stays
  // open unless the call was answered.
  void hand_over() {
    const fs::path recorder = fs::absolute(QHV_TEST_RECORDER_EXE);
    fs::create_directories(launcher_.parent_path());
    fs::copy_file(recorder, launcher_);
    offer(test::read_text(recorder),
          {"QHV_TEST_HOST_EXE_AS=" + path_to_utf8(launcher_), "QHV_TEST_RECORD_FILE=" + path_to_utf8(record_)});
    test::HostProcess host(env_);
    const Run run = run_update(host);
    EXPECT_FALSE(run.answer) << "the hand-over answered: " << run.answer->dump();
    if (run.answer) host.close_input();
    EXPECT_EQ(host.wait(), 0);
    expect_downloaded_and_script_written(run);
  }

  fs::path launcher_ = dir_.path() / "app" / "QHV-CN-Launcher.exe";
  fs::path record_ = dir_.path() / "started.txt";
};

TEST_F(UpdaterHostWindows, the_host_hands_the_installer_to_the_script_host_and_ends_with_status_0) {
  hand_over();
}

TEST_F(UpdaterHostWindows, the_script_runs_the_installer_silently_then_starts_the_launcher_again) {
  if (!script_host_runs_such_scripts(dir_.path())) {
    GTEST_SKIP() << "this Script Host cannot run the update script, so neither the installer nor the launcher "
                    "starts: Wine 8's reads a script as ANSI text, not as UTF-16, and does not implement "
                    "WScript.Sleep";
  }
  hand_over();
  const std::string expected = "QHV-Setup-0.37.0.exe [/S]\nQHV-CN-Launcher.exe\n";
  EXPECT_TRUE(test::eventually([&] { return test::read_text(record_).size() >= expected.size(); }));
  EXPECT_EQ(test::read_text(record_), expected);
}

}  // namespace
}  // namespace qhv::updater
