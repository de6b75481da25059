// start_offline_import: the install-root checks, the folder claim and the order of the end.
#include <gtest/gtest.h>

#include <future>

#include "import_fixture.h"
#include "jobs/messages.h"
#include "settings/settings_file.h"

namespace qhv::offline::testing {
namespace {

using test::zipfx::ZipBuilder;

// Adds the smallest package an import accepts: one qvgame.exe, whose parent folder makes the
// channel LIVE.
class OfflineJobTest : public ImportTest {
 protected:
  void make_package() { make(pkg() / "QHV Library/LIVE/qvgame.exe", "exe"); }
};

// The refusal is the return value of start itself, so the caller learns of it without waiting for
// an event.
TEST_F(OfflineJobTest, an_unusable_install_root_is_refused_before_anything_starts) {
  make_package();
  struct Case {
    std::string root;
    LauncherError error;
  };
  const LauncherError blank = LauncherError::settings("尚未配置安装根目录");
  const LauncherError non_ascii = LauncherError::invalid_path("安装根目录不能包含中文或非 ASCII 字符");
  const std::vector<Case> cases = {
      {"", blank},
      {" \t\r\n", blank},
      {"\xE3\x80\x80\xC2\xA0", blank},  // ideographic and no-break spaces
      {"D:\\游戏", non_ascii},
      {"D:\\Games\xC2\xA0", non_ascii},  // trailing no-break space: trimmed for the first check only
  };
  for (const Case& c : cases) {
    const auto got = start(folder(pkg()), c.root);
    ASSERT_FALSE(got) << c.root;
    EXPECT_EQ(got.error(), c.error) << c.root;
  }
  // Checked after the loop, so a job, event or folder claim left behind by one of the five
  // refusals shows up here.
  EXPECT_EQ(state.jobs->size(), 0u);
  EXPECT_EQ(sink->size(), 0u);
  EXPECT_FALSE(claims->any_held());
}

// Channels are keyed by their exact letters. "live" therefore gets a new entry with empty fields,
// while "LIVE" finds the fixture's entry, turns its installed flag on and keeps "1.2.3", "k" and
// the language.
TEST_F(OfflineJobTest, the_root_is_recorded_as_given_with_forward_slashes) {
  LauncherSettings s = state.settings->snapshot();
  record_offline_import(*state.settings, " D:\\Games", "live");
  s = state.settings->snapshot();
  EXPECT_EQ(s.library_root, " D:/Games");
  EXPECT_EQ(s.selected_channel, "live");
  EXPECT_EQ(s.channels.at("live"), (PerChannelState{true, "", "", {}}));
  record_offline_import(*state.settings, "D:\\Games", "LIVE");
  EXPECT_EQ(state.settings->snapshot().channels.at("LIVE"), (PerChannelState{true, "1.2.3", "k", {"zh"}}));
}

TEST_F(OfflineJobTest, one_job_per_folder_either_way_round) {
  make_package();
  {
    // An install below the root holds its channel folder: the import is refused.
    auto install = claims->claim(root() / "QHV Library" / "PTE");
    // The claim lives as long as `install`. It has to end with this block, or the import started
    // further down would be refused too.
    ASSERT_TRUE(install);
    const auto got = start(folder(pkg()));
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), LauncherError::other("该频道已有任务正在进行"));
    EXPECT_EQ(state.jobs->size(), 0u);
    EXPECT_EQ(sink->size(), 0u);
  }

  // A running import holds the root: installs below it and a second import are refused.
  std::promise<void> release;
  // Shared because the walk below is stored as a copyable function, and a plain std::future can
  // only be moved.
  std::shared_future<void> released = release.get_future().share();
  ImportOptions held;
  // Parks the job in its folder walk. By then start has returned and the root is claimed, so the
  // checks below meet a running import however fast the machine is.
  held.walk = [released](const fs::path& p) {
    released.wait();
    return platform::walk_directory(p);
  };
  // Opens the walk on each way out, also when a failed ASSERT returns early. `done` keeps the
  // destructor from setting the promise a second time, which would throw.
  struct Release {
    std::promise<void>& p;
    bool done = false;
    void now() {
      if (!done) p.set_value();
      done = true;
    }
    ~Release() { now(); }
  } guard{release};
  const auto first = start(folder(pkg()), held);
  ASSERT_TRUE(first) << first.error().debug();
  EXPECT_FALSE(claims->claim(root() / "QHV Library" / "LIVE"));
  EXPECT_FALSE(claims->claim(root() / "QHV Launcher"));
  // other.zip is never created, so the busy message also shows that the folder is judged before
  // the source is looked at.
  const auto second = start(zip(dir.path() / "other.zip"));
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), LauncherError::other("该频道已有任务正在进行"));
  EXPECT_EQ(state.jobs->size(), 1u);
  // A folder beside the root is free.
  EXPECT_TRUE(claims->claim(dir.path() / "Elsewhere"));

  guard.now();
  // The job leaves the registry last. After this wait the final event is in the sink and the claim
  // is gone, so neither check below races the job.
  wait_end(*first);
  EXPECT_EQ(phase_of(sink->of(*first).back()), "complete");
  EXPECT_TRUE(claims->claim(root() / "QHV Library" / "LIVE"));
}

TEST_F(OfflineJobTest, settings_are_written_and_the_folder_freed_before_the_final_event) {
  make_package();
  ZipBuilder().add("QHV Library/PTE/qvgame.exe", "exe").write(dir.path() / "pkg.zip");
  // What the world looks like at the moment a final event is sent: `selected` is the channel in
  // memory, `on_disk` the one read back from the settings file.
  struct Seen {
    std::string phase;
    std::string selected;
    std::string on_disk;
    bool claimed = true;
    bool registered = false;
  };
  std::mutex mutex;
  std::vector<Seen> seen;
  auto claims_ = claims;
  auto store = state.settings;
  auto registry = state.jobs;
  const fs::path root_ = root();
  const fs::path config_ = config();
  // Runs on the job's own thread, inside the sending of the event. `seen` and `mutex` are captured
  // by reference, which holds because run() waits for each job before the test goes on.
  sink->set_hook([&, claims_, store, registry, root_, config_](const Json& p) {
    const std::string phase = phase_of(p);
    if (phase != "complete" && phase != "failed" && phase != "cancelled") return;
    // A file that cannot be read gives an empty channel, which matches none of the expected ones.
    auto file = load_settings_file(config_);
    std::lock_guard lock(mutex);
    seen.push_back({phase, store->snapshot().selected_channel, file ? file->selected_channel : "",
                    claims_->is_claimed(root_), registry->find(p["job_id"].get<std::string>()).has_value()});
  });
  for (const OfflineSource& source : {folder(pkg()), zip(dir.path() / "pkg.zip"), folder(dir.path() / "none")}) {
    run(source);
  }
  std::lock_guard lock(mutex);
  ASSERT_EQ(seen.size(), 3u);
  // The fixture starts on PTE, so LIVE in the first row is a real change. The third source does
  // not exist, and its failure leaves the PTE of the second import selected.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"complete", "LIVE"}, {"complete", "PTE"}, {"failed", "PTE"}};
  for (std::size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i].phase, expected[i].first) << i;
    EXPECT_EQ(seen[i].selected, expected[i].second) << i;
    EXPECT_EQ(seen[i].on_disk, expected[i].second) << i;
    EXPECT_FALSE(seen[i].claimed) << i;
    EXPECT_TRUE(seen[i].registered) << i;  // the registry entry still goes last
  }
}

TEST_F(OfflineJobTest, a_settings_file_that_cannot_be_written_does_not_fail_the_import) {
  make_package();
  // With a plain file in place of the config folder, no settings file can be created below it. The
  // import still completes, and the channel changes in memory from PTE to LIVE.
  fs::remove_all(config());
  make(config(), "a file where the folder should be");
  const auto events = run(folder(pkg()));
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(phase_of(events.back()), "complete");
  EXPECT_EQ(state.settings->snapshot().selected_channel, "LIVE");
}

}  // namespace
}  // namespace qhv::offline::testing
