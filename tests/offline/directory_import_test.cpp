// The folder import as a whole job: events, files, settings, and its ways to end.
#include <gtest/gtest.h>

#include "core/paths.h"

#include <algorithm>
#include <future>
#include <set>

#include "import_fixture.h"
#include "platform/side_file.h"
#include "settings/settings_file.h"
#include "support/links.h"

namespace qhv::offline::testing {
namespace {

using test::zipfx::read_file;

// Adds nothing of its own: the folders, the state and run() come from ImportTest, and the subclass
// gives these tests their own suite name.
class DirectoryImportTest : public ImportTest {};

TEST_F(DirectoryImportTest, copies_the_channel_folder_and_records_it) {
  const fs::path live = pkg() / "QHV Library" / "LIVE";
  make(live / "qvgame.exe", "exe-bytes");
  make(live / "paks" / "common.rpak", std::string(200'000, 'r'));
  // The package is 2 files of 9 + 200'000 = 200'009 bytes, the totals expected in each downloading
  // event below.
  const auto events = run(folder(pkg()));
  // Four is the least possible: preparing, one event for each copied file, and complete. Progress
  // events may come in between, so the exact number is left open.
  ASSERT_GE(events.size(), 4u);

  // The whole event is compared as text, so an added or missing field fails as well as a wrong
  // value.
  EXPECT_EQ(events.front().dump(),
            Json({{"job_id", last_id}, {"phase", {{"phase", "preparing"}}}, {"file_index", 0}, {"file_count", 0},
                  {"bytes_done", 0}, {"bytes_total", 0}, {"current_file", ""}, {"speed_bps", 0}, {"eta_seconds", 0}})
                .dump());
  std::vector<Json> copied;
  for (const Json& e : events) {
    // A downloading event that names a file reports that file as copied, with its bytes already in
    // bytes_done; one with an empty name carries progress only.
    if (phase_of(e) == "downloading" && !e["current_file"].get<std::string>().empty()) copied.push_back(e);
    if (phase_of(e) == "downloading") {
      EXPECT_EQ(e["file_count"], 2);
      EXPECT_EQ(e["bytes_total"], 200'009);
      EXPECT_LE(e["bytes_done"].get<std::uint64_t>(), 200'009u);
    }
  }
  ASSERT_EQ(copied.size(), 2u);
  // Numbers start at 1 and follow the order of copying. Which file comes first depends on the
  // folder listing, so the names are compared as a set.
  EXPECT_EQ(copied[0]["file_index"], 1);
  EXPECT_EQ(copied[1]["file_index"], 2);
  EXPECT_EQ(copied[1]["bytes_done"], 200'009);
  const std::set<std::string> shown = {copied[0]["current_file"].get<std::string>(),
                                       copied[1]["current_file"].get<std::string>()};
  EXPECT_EQ(shown, (std::set<std::string>{"QHV Library/LIVE/qvgame.exe", "QHV Library/LIVE/paks/common.rpak"}));
  // The closing event has zeros again, not the final totals; progress must be read from the
  // downloading events.
  EXPECT_EQ(events.back().dump(),
            Json({{"job_id", last_id}, {"phase", {{"phase", "complete"}}}, {"file_index", 0}, {"file_count", 0},
                  {"bytes_done", 0}, {"bytes_total", 0}, {"current_file", ""}, {"speed_bps", 0}, {"eta_seconds", 0}})
                .dump());

  EXPECT_EQ(read_file(root() / "QHV Library/LIVE/qvgame.exe"), "exe-bytes");
  EXPECT_EQ(read_file(root() / "QHV Library/LIVE/paks/common.rpak"), std::string(200'000, 'r'));
  const LauncherSettings s = state.settings->snapshot();
  EXPECT_EQ(s.library_root, path_to_slash_string(root()));
  EXPECT_EQ(s.selected_channel, "LIVE");
  EXPECT_EQ(s.channels.at("LIVE"), (PerChannelState{true, "1.2.3", "k", {"zh"}}));
  // Reading the file back shows that the change was saved, which the snapshot in memory cannot
  // show.
  auto on_disk = load_settings_file(config());
  ASSERT_TRUE(on_disk) << on_disk.error().debug();
  EXPECT_EQ(on_disk->selected_channel, "LIVE");
}

TEST_F(DirectoryImportTest, keeps_the_folder_name_links_out_and_other_files_of_the_target) {
  const fs::path live = pkg() / "QHV Library" / "live";
  make(live / "qvgame.exe", "new exe");
  make(live / "paks" / "a.rpak", "new a");
  // Folders are made only for the files in them, so this one must not appear in the target.
  fs::create_directories(live / "empty");
  make(dir.path() / "outside" / "secret.txt", "secret");
  // One link to a folder and one to a file, both leading out of the package. Following either
  // would bring outside data into the library, so both are skipped, and the import still
  // completes.
  QHV_MAKE_LINK(dir.path() / "outside", live / "linked_dir");
  QHV_MAKE_LINK(dir.path() / "outside" / "secret.txt", live / "linked_file.txt");
  // The first file is also in the package and gets replaced; the second is not and must survive,
  // because an import merges into the target and does not clear it.
  make(root() / "QHV Library/live/paks/a.rpak", "old a");
  make(root() / "QHV Library/live/paks/keep.rpak", "keep");

  const auto events = run(folder(pkg()));
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(phase_of(events.back()), "complete");
  const fs::path target = root() / "QHV Library/live";
  EXPECT_EQ(read_file(target / "paks/a.rpak"), "new a");
  EXPECT_EQ(read_file(target / "paks/keep.rpak"), "keep");
  // symlink_status looks at the link itself. A plain exists() follows it and would miss a copied
  // link whose destination is gone.
  EXPECT_FALSE(fs::exists(fs::symlink_status(target / "linked_dir")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(target / "linked_file.txt")));
  EXPECT_FALSE(fs::exists(target / "empty"));
  EXPECT_EQ(state.settings->snapshot().selected_channel, "live");
  EXPECT_EQ(state.settings->snapshot().channels.at("live").installed, true);
}

TEST_F(DirectoryImportTest, a_package_that_is_the_target_folder_keeps_its_bytes) {
  const fs::path live = root() / "QHV Library" / "LIVE";
  make(live / "qvgame.exe", "exe-bytes");
  make(live / "paks/big.rpak", std::string(150'000, 'b'));
  // The alias leads back to root(), so the second choice below names the same files by another
  // path. Comparing path text would take them for two folders, and copying a file onto itself can
  // empty it.
  QHV_MAKE_LINK(root(), dir.path() / "alias");
  for (const fs::path& chosen : {live, dir.path() / "alias" / "QHV Library" / "LIVE"}) {
    const auto events = run(folder(chosen));
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(phase_of(events.back()), "complete") << chosen;
    EXPECT_EQ(read_file(live / "qvgame.exe"), "exe-bytes") << chosen;
    EXPECT_EQ(read_file(live / "paks/big.rpak"), std::string(150'000, 'b')) << chosen;
    std::uint64_t last_copied = 0;
    for (const Json& e : events) {
      if (!e["current_file"].get<std::string>().empty()) last_copied = e["bytes_done"].get<std::uint64_t>();
    }
    // The last event that names a file reaches 9 + 150'000 = 150'009, so files that are already in
    // place still count in full.
    EXPECT_EQ(last_copied, 150'009u) << chosen;
  }
}

TEST_F(DirectoryImportTest, the_players_own_files_already_there_are_not_overwritten) {
  const fs::path live = pkg() / "QHV Library" / "LIVE";
  make(live / "qvgame.exe", "exe");
  make(live / "platform/cfg/user/settings.cfg", "package defaults");
  make(live / "platform/screenshots/new.jpg", "shot");
  make(live / "platform/cfg/autoexec.cfg", "package autoexec");
  const fs::path target = root() / "QHV Library/LIVE";
  // This file lies under platform/cfg/user and is kept. The autoexec.cfg one level higher is not
  // protected and gets replaced, and new.jpg is copied because the target has none yet.
  make(target / "platform/cfg/user/settings.cfg", "player's own");
  make(target / "platform/cfg/autoexec.cfg", "old autoexec");

  const auto events = run(folder(pkg()));
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(phase_of(events.back()), "complete");
  EXPECT_EQ(read_file(target / "platform/cfg/user/settings.cfg"), "player's own");
  EXPECT_EQ(read_file(target / "platform/screenshots/new.jpg"), "shot");
  EXPECT_EQ(read_file(target / "platform/cfg/autoexec.cfg"), "package autoexec");
  // The kept file is not reported as copied, but it still counts in the totals.
  std::set<std::string> shown;
  std::set<int> numbers;
  for (const Json& e : events) {
    if (e["current_file"].get<std::string>().empty()) continue;
    shown.insert(e["current_file"].get<std::string>());
    // The kept file uses up a number without an event, so three different numbers out of 1 to 4
    // are seen. Which one is absent depends on the listing order.
    numbers.insert(e["file_index"].get<int>());
    EXPECT_EQ(e["file_count"], 4);
  }
  EXPECT_EQ(shown, (std::set<std::string>{"QHV Library/LIVE/qvgame.exe", "QHV Library/LIVE/platform/screenshots/new.jpg",
                                          "QHV Library/LIVE/platform/cfg/autoexec.cfg"}));
  EXPECT_EQ(numbers.size(), 3u);
  EXPECT_TRUE(std::all_of(numbers.begin(), numbers.end(), [](int k) { return k >= 1 && k <= 4; }));
}

TEST_F(DirectoryImportTest, empty_files_are_copied_and_the_job_completes) {
  const fs::path live = pkg() / "QHV Library" / "LIVE";
  // An empty qvgame.exe still marks the channel folder, since only its name counts. With a total
  // of 0 bytes, progress has nothing to divide by, yet both files must be reported and the job
  // must complete.
  make(live / "qvgame.exe", "");
  make(live / "b.txt", "");
  const auto events = run(folder(pkg()));
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(phase_of(events.back()), "complete");
  std::size_t copied = 0;
  for (const Json& e : events) {
    if (phase_of(e) != "downloading") continue;
    EXPECT_EQ(e["bytes_total"], 0);
    EXPECT_EQ(e["bytes_done"], 0);
    if (!e["current_file"].get<std::string>().empty()) ++copied;
  }
  EXPECT_EQ(copied, 2u);
  EXPECT_TRUE(fs::exists(root() / "QHV Library/LIVE/b.txt"));
}

TEST_F(DirectoryImportTest, side_files_in_the_package_or_the_target_are_no_game_files) {
  const fs::path live = pkg() / "QHV Library" / "LIVE";
  make(live / "qvgame.exe", "exe");
  // A package made from a folder where a job was killed: a torn copy beside its file.
  const fs::path torn = *platform::side_file_for(live / "paks" / "a.pak");
  // Only this file and qvgame.exe count, 3 + 5 = 8 bytes in 2 files; the torn copy is left out of
  // the totals as well as the copying.
  make(live / "paks" / "a.pak", "whole");
  make(torn, "torn");
  // There is no old.pak here, only its side file. The import has to remove it from the target
  // although nothing in the package has that name.
  const fs::path left = *platform::side_file_for(root() / "QHV Library/LIVE/old.pak");
  make(left, "left by a killed import");
  const auto events = run(folder(pkg()));
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(phase_of(events.back()), "complete");
  std::set<std::string> shown;
  for (const Json& e : events) {
    if (phase_of(e) != "downloading") continue;
    EXPECT_EQ(e["file_count"], 2);
    EXPECT_EQ(e["bytes_total"], 8);
    if (!e["current_file"].get<std::string>().empty()) shown.insert(e["current_file"].get<std::string>());
  }
  EXPECT_EQ(shown, (std::set<std::string>{"QHV Library/LIVE/qvgame.exe", "QHV Library/LIVE/paks/a.pak"}));
  std::set<std::string> in_target;
  for (const auto& e : fs::recursive_directory_iterator(root() / "QHV Library/LIVE")) {
    // Anything that is not a folder is listed, at any depth, so a leftover side file under any
    // name would show up.
    if (!e.is_directory()) in_target.insert(fs::relative(e.path(), root() / "QHV Library/LIVE").generic_string());
  }
  EXPECT_EQ(in_target, (std::set<std::string>{"qvgame.exe", "paks/a.pak"}));
}

TEST_F(DirectoryImportTest, a_cancel_during_the_walk_copies_nothing) {
  const fs::path live = pkg() / "QHV Library" / "LIVE";
  make(live / "qvgame.exe", "exe");
  make(live / "a/b.txt", "b");
  // The hook holds its own copy of the pointer and so does not depend on this test's locals.
  auto registry = state.jobs;
  // The job's own preparing event triggers the cancel and supplies the id, so no sleep is needed
  // to hit the moment before the first copy.
  sink->set_hook([registry](const Json& p) {
    if (phase_of(p) == "preparing") cancel_job(*registry, p["job_id"].get<std::string>());
  });
  const auto events = run(folder(pkg()));
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(phase_of(events.back()), "cancelled");
  for (const Json& e : events) EXPECT_NE(phase_of(e), "downloading");
  // The channel folder in the target already exists when the cancel takes effect, and it is left
  // behind empty.
  EXPECT_TRUE(fs::is_directory(root() / "QHV Library/LIVE"));
  EXPECT_TRUE(fs::is_empty(root() / "QHV Library/LIVE"));
  // PTE is still selected: the settings change only after a complete import.
  EXPECT_EQ(state.settings->snapshot().selected_channel, "PTE");
}

TEST_F(DirectoryImportTest, a_failure_on_the_third_of_five_files_keeps_the_first_two_and_ends_the_ticks) {
  const fs::path live = pkg() / "QHV Library" / "LIVE";
  const std::vector<std::string> names = {"qvgame.exe", "a.bin", "c/x.bin", "d.bin", "e.bin"};
  // A listed walk fixes the order, which a real folder listing would not, so that c/x.bin is
  // certainly the third file. The channel folder itself comes first.
  std::vector<Result<platform::WalkItem>> items = {platform::WalkItem{live, platform::WalkItemKind::Folder, std::nullopt}};
  for (const std::string& n : names) {
    // Each file is filled with the first letter of its name, so qvgame.exe holds only q and a
    // mix-up of contents would be seen.
    make(live / n, std::string(100'000, n[0]));
    items.push_back(platform::WalkItem{live / n, platform::WalkItemKind::File, std::nullopt});
  }
  // The third file's folder cannot be made: a file of that name is in the way.
  make(root() / "QHV Library/LIVE/c", "in the way");
  ImportOptions options;
  options.walk = [items](const fs::path&) { return std::make_unique<ListedWalk>(items); };
  // Such a short period makes progress events frequent, so one sent after the failed event would
  // be likely to show.
  options.period = std::chrono::milliseconds(1);

  const auto events = run(folder(pkg()), options);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(phase_of(events.back()), "failed");
  // Only the prefix is fixed; the rest of the reason is left open.
  EXPECT_TRUE(events.back()["phase"]["reason"].get<std::string>().starts_with("IO 错误: ")) << events.back().dump();
  // Writing i + 1 < size() leaves out the last event without subtracting from an unsigned size.
  // The failed event must be the last and the only one.
  for (std::size_t i = 0; i + 1 < events.size(); ++i) EXPECT_FALSE(phase_of(events[i]) == "failed");
  EXPECT_EQ(read_file(root() / "QHV Library/LIVE/qvgame.exe"), std::string(100'000, 'q'));
  EXPECT_EQ(read_file(root() / "QHV Library/LIVE/a.bin"), std::string(100'000, 'a'));
  // The fourth file is not attempted: the first failure ends the copying, but what was already
  // copied stays.
  EXPECT_FALSE(fs::exists(root() / "QHV Library/LIVE/d.bin"));
  EXPECT_EQ(state.settings->snapshot().selected_channel, "PTE");
}

TEST_F(DirectoryImportTest, walk_errors_and_unusable_folders_end_with_one_failed_event) {
  const fs::path live = pkg() / "QHV Library" / "LIVE";
  make(live / "qvgame.exe", "exe");
  make(dir.path() / "file.zip", "not a folder");
  struct Case {
    const char* what;
    fs::path chosen;
    ImportOptions options;
    std::string reason;
  };
  // The listing breaks after the channel folder has been returned. The reason is the bare message
  // with walk: in front.
  ImportOptions failing_walk;
  failing_walk.walk = [live](const fs::path&) {
    return std::make_unique<ListedWalk>(std::vector<Result<platform::WalkItem>>{
        platform::WalkItem{live, platform::WalkItemKind::Folder, std::nullopt},
        fail(LauncherError::io_message("listing denied"))});
  };
  // This walk returns a file that is not below the channel folder, so it has no relative path to
  // be copied to. The job must fail rather than choose a place for it.
  ImportOptions foreign_walk;
  foreign_walk.walk = [this](const fs::path&) {
    return std::make_unique<ListedWalk>(std::vector<Result<platform::WalkItem>>{
        platform::WalkItem{dir.path() / "file.zip", platform::WalkItemKind::File, std::nullopt}});
  };
  const std::vector<Case> cases = {
      {"walk error", pkg(), failing_walk, "walk: listing denied"},
      {"file outside the channel folder", pkg(), foreign_walk, "prefix not found"},
      {"a file", dir.path() / "file.zip", {}, "路径无效: " + path_to_slash_string(dir.path() / "file.zip") + " 不是一个目录"},
      {"missing", dir.path() / "missing", {}, "路径无效: " + path_to_slash_string(dir.path() / "missing") + " 不是一个目录"},
  };
  for (const Case& c : cases) {
    const auto events = run(folder(c.chosen), c.options);
    ASSERT_FALSE(events.empty()) << c.what;
    // The whole phase object is compared, so the reason must match exactly.
    EXPECT_EQ(events.back()["phase"].dump(), Json({{"phase", "failed"}, {"reason", c.reason}}).dump()) << c.what;
    // An unusable folder is refused before the preparing event, so failed is the only event. The
    // two walk cases have started by then and may send others first.
    if (c.reason.starts_with("路径无效")) {
      EXPECT_EQ(events.size(), 1u) << c.what;
    }
  }
  // Checked once after all the cases, as they share one target: none of them may have copied the
  // game file or changed the selected channel.
  EXPECT_FALSE(fs::exists(root() / "QHV Library/LIVE/qvgame.exe"));
  EXPECT_EQ(state.settings->snapshot().selected_channel, "PTE");
}

}  // namespace
}  // namespace qhv::offline::testing
