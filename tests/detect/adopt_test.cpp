// The detection and adoption commands against the settings store.
#include <gtest/gtest.h>

#include <mutex>

#include "core/paths.h"
#include "detect/adopt.h"
#include "detect_fixture.h"
#include "async/runtime.h"

namespace qhv::detect {
namespace {

using test::kUninstall;

// Runs adoption and detection against a real settings store whose save callback appends to
// `written` instead of touching a file. A test lays out game folders and registry entries, fills a
// LauncherSettings, passes it to make_store, and then compares the answer, the store's snapshot
// and the number of writes. make_store has to come before adopt, detect or any use of `settings`,
// which is null until then. Two tests swap the fake registry for HookRegistry, to count the reads
// or to change the settings while detection is under way.
class Adopt : public ::testing::Test, public test::DetectFixture {
 protected:
  // Replaces the store but leaves `written` alone, so within one test the write count runs on
  // across stores. The callback captures this fixture and takes the same mutex as writes().
  void make_store(LauncherSettings initial) {
    settings = std::make_shared<SettingsStore>(std::move(initial), root() / "config",
                                               [this](const std::filesystem::path&, const LauncherSettings& s, PreviousSettings) -> Status {
                                                 std::lock_guard lock(mutex);
                                                 written.push_back(s);
                                                 return {};
                                               });
  }
  // The last element reads `busy` when it is called, so a test can flip the flag between runs
  // without building a new store.
  DetectEnv env() { return {platform(), runtime.blocking_executor(), [this] { return busy; }}; }
  AdoptResult adopt() { return runtime.block_on(auto_adopt_existing_install(settings, env())); }
  std::vector<ExistingInstall> detect() { return runtime.block_on(detect_existing_qhv(settings, env())); }
  std::size_t writes() {
    std::lock_guard lock(mutex);
    return written.size();
  }
  // A path of this host as the settings store it.
  std::string stored(std::string_view relative) { return path_to_slash_string(std::string_view(at(relative))); }

  async::Runtime runtime;
  std::shared_ptr<SettingsStore> settings;
  bool busy = false;
  std::mutex mutex;
  std::vector<LauncherSettings> written;
};

TEST_F(Adopt, adopts_a_channel_folder_below_the_library_root) {
  game("g/QHV Library/LIVE");
  LauncherSettings initial;
  initial.library_root = stored("g");
  make_store(initial);
  EXPECT_EQ(adopt(), (AdoptResult{true, stored("g/QHV Library/LIVE"), stored("g")}));
  const LauncherSettings now = settings->snapshot();
  EXPECT_EQ(now.library_root, stored("g"));
  EXPECT_EQ(now.selected_channel, "LIVE");
  EXPECT_EQ(now.channels.at("LIVE"), (PerChannelState{true, "", "", {}}));
  ASSERT_EQ(writes(), 1u);
  EXPECT_EQ(written.back(), now);

  // The first run marked LIVE as installed, so this one stops without an answer and without a
  // second write. The ordered JSON type keeps the key order that the exact text comparison depends
  // on.
  nlohmann::ordered_json answer = adopt();
  EXPECT_EQ(answer.dump(), R"({"adopted":false,"channel_dir":null,"library_root":null})");
  EXPECT_EQ(writes(), 1u);
}

// An empty choice takes the found channel, and "live" and "LIVE_GAME" both count as names for LIVE
// and are rewritten to the folder's spelling. "PTU" names another channel, so it stays selected
// although only LIVE was adopted.
TEST_F(Adopt, selected_channel_follows_the_found_one_only_when_it_names_it) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "LIVE"}, {"live", "LIVE"}, {"LIVE_GAME", "LIVE"}, {"PTU", "PTU"}};
  game("g/QHV Library/LIVE");
  for (const auto& [before, after] : cases) {
    LauncherSettings initial;
    initial.library_root = stored("g");
    initial.selected_channel = before;
    // Each case needs a fresh store: the adoption before it left LIVE installed, which would stop
    // the next one.
    make_store(initial);
    EXPECT_TRUE(adopt().adopted) << before;
    EXPECT_EQ(settings->snapshot().selected_channel, after) << before;
  }
}

// The channel map tells letter cases apart, so "LIVE" and "live" are two entries. Only the one
// spelled like the folder becomes installed, and it keeps its version "0.9"; the other is left
// exactly as it was.
TEST_F(Adopt, the_channel_entry_is_keyed_by_the_folder_name_as_found) {
  game("g/QHV Library/live");
  LauncherSettings initial;
  initial.library_root = stored("g");
  initial.channels["LIVE"] = PerChannelState{false, "1.0", "k", {"schinese"}};
  initial.channels["live"] = PerChannelState{false, "0.9", "", {}};
  make_store(initial);
  ASSERT_TRUE(adopt().adopted);
  const LauncherSettings now = settings->snapshot();
  EXPECT_EQ(now.channels.at("LIVE"), (PerChannelState{false, "1.0", "k", {"schinese"}}));
  EXPECT_EQ(now.channels.at("live"), (PerChannelState{true, "0.9", "", {}}));
  EXPECT_EQ(now.selected_channel, "live");
}

// A first record whose path yields no library root and channel ends the attempt, even though the
// library scan would offer a usable second one. "loose" has no library folder in its path, and the
// other case has no channel name after its last "QHV Library".
TEST_F(Adopt, only_the_first_record_with_the_game_is_tried) {
  struct Case {
    std::string name;
    std::string first;  // the first usable record's folder, found through the registry
  };
  const Case cases[] = {
      {"no library folder", "loose"},
      {"ends in the library folder", "QHV Library/x/QHV Library"},
  };
  for (const Case& c : cases) {
    game(c.first);
    game("g/QHV Library/LIVE");  // usable, but comes second
    // Starts the case with an empty registry. platform() copies this pointer on each call, so
    // adopt() sees the new one.
    registry = std::make_shared<test::FakeRegistry>();
    uninstall_entry(kUninstall, "a", {{"DisplayName", "Quillhaven"}, {"InstallLocation", at(c.first)}});
    LauncherSettings initial;
    initial.library_root = stored("g");
    make_store(initial);
    EXPECT_EQ(adopt(), AdoptResult{}) << c.name;
    EXPECT_EQ(settings->snapshot(), initial) << c.name;
    // The count covers the stores of both cases, so zero here also confirms the earlier case.
    EXPECT_EQ(writes(), 0u) << c.name;
  }
}

// Calls `on_read` whenever detection lists the uninstall keys.
class HookRegistry final : public platform::Registry {
 public:
  std::function<void()> on_read;
  // Mutable because subkeys is const. The test reads it only after block_on has returned.
  mutable int reads = 0;
  Result<std::optional<platform::RegistryValue>> read_value(platform::RegistryHive, std::string_view,
                                                            std::string_view, platform::RegistryView) const override {
    return std::nullopt;
  }
  // Lists no entries, so whatever detection finds in these tests comes from scanning folders.
  Result<std::vector<std::string>> subkeys(platform::RegistryHive, std::string_view,
                                           platform::RegistryView) const override {
    ++reads;
    if (on_read) on_read();
    return std::vector<std::string>{};
  }
};

// The game lies outside E:/Elsewhere, so an empty answer alone would not show that detection was
// skipped. The zero registry reads show that, and the unchanged revision shows that the store was
// not even updated with equal contents.
TEST_F(Adopt, an_installed_channel_stops_it_before_detection) {
  game("g/QHV Library/LIVE");
  auto hook = std::make_shared<HookRegistry>();
  LauncherSettings initial;
  initial.library_root = "E:/Elsewhere";
  initial.channels["PTU"].installed = true;
  make_store(initial);
  const auto revision = settings->revision();
  EXPECT_EQ(runtime.block_on(auto_adopt_existing_install(settings, {{hook, folders}, runtime.blocking_executor()})),
            AdoptResult{});
  EXPECT_EQ(hook->reads, 0);
  EXPECT_EQ(settings->revision(), revision);
}

// The settings change between the start of adoption and its end, so a check for installed channels
// made only at the start would let LIVE and the old root overwrite F:/Fresh. The check has to hold
// against the settings as they are when the result is stored.
TEST_F(Adopt, an_install_that_ends_during_detection_keeps_its_library) {
  game("g/QHV Library/LIVE");
  auto hook = std::make_shared<HookRegistry>();
  LauncherSettings initial;
  initial.library_root = stored("g");
  make_store(initial);
  // Runs once per listed uninstall key, so possibly more than once; repeating the update leaves
  // the same values.
  hook->on_read = [this] {
    settings->update([](LauncherSettings& s) {
      s.library_root = "F:/Fresh";
      s.channels["PTU"].installed = true;
    });
  };
  DetectEnv with_hook{{hook, folders}, runtime.blocking_executor()};
  EXPECT_EQ(runtime.block_on(auto_adopt_existing_install(settings, with_hook)), AdoptResult{});
  const LauncherSettings now = settings->snapshot();
  EXPECT_EQ(now.library_root, "F:/Fresh");
  EXPECT_EQ(now.channels.count("LIVE"), 0u);
  // The hook's own update has not reached the save callback, so a write counted here would come
  // from adoption.
  EXPECT_EQ(writes(), 0u);
}

TEST_F(Adopt, a_running_job_keeps_the_library_as_it_is) {
  game("g/QHV Library/LIVE");
  LauncherSettings initial;
  initial.library_root = stored("g");
  make_store(initial);
  busy = true;
  EXPECT_EQ(adopt(), AdoptResult{});
  EXPECT_EQ(settings->snapshot(), initial);
  busy = false;
  // The same store and folders are adopted once the flag is down, so the flag alone held the first
  // run back.
  EXPECT_TRUE(adopt().adopted);
}

// The registry record comes before the scanned one, and its path replaces the remembered one
// although that folder holds no game.
TEST_F(Adopt, detect_remembers_the_first_record_even_without_the_game) {
  uninstall_entry(kUninstall, "a", {{"DisplayName", "Quillhaven"}, {"InstallLocation", "C:\\Games\\QHV"}});
  game("g/QHV Library/LIVE");
  LauncherSettings initial;
  initial.last_known_official_install_path = stored("g");  // scanned as a root as well
  make_store(initial);
  auto found = detect();
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].path, "C:/Games/QHV");
  EXPECT_FALSE(found[0].has_game);
  EXPECT_EQ(found[1].path, stored("g/QHV Library/LIVE"));
  EXPECT_EQ(settings->snapshot().last_known_official_install_path, "C:/Games/QHV");
  ASSERT_EQ(writes(), 1u);
  EXPECT_EQ(written.back().last_known_official_install_path, "C:/Games/QHV");
  // Found again: stored and written again.
  detect();
  // The remembered path no longer names g, but the registry record is found first again, and it is
  // written even though the value is unchanged.
  EXPECT_EQ(writes(), 2u);
}

// Without a record there is no path to remember, so the empty one stays and nothing is saved.
TEST_F(Adopt, detect_with_nothing_found_changes_nothing) {
  LauncherSettings initial;
  initial.library_root = stored("missing");
  initial.last_known_official_install_path = "";
  make_store(initial);
  EXPECT_EQ(detect(), std::vector<ExistingInstall>{});
  EXPECT_EQ(settings->snapshot(), initial);
  EXPECT_EQ(writes(), 0u);
}

// Resolved against the working folder, "." would lead to the game in cwd, so an empty list shows
// that the path was refused for being relative.
TEST_F(Adopt, a_relative_last_known_path_is_never_scanned) {
  game("cwd/QHV Library/LIVE");
  const auto before = std::filesystem::current_path();
  std::filesystem::current_path(root() / "cwd");
  LauncherSettings initial;
  initial.last_known_official_install_path = ".";
  make_store(initial);
  auto found = detect();
  // The working folder belongs to the whole process, so it is put back before the check and later
  // tests do not inherit it.
  std::filesystem::current_path(before);
  EXPECT_EQ(found, std::vector<ExistingInstall>{});
}

}  // namespace
}  // namespace qhv::detect
