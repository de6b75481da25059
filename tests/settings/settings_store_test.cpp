// The settings store: revisions, ordered persists on the blocking pool, and the page's
// whole-object save against the back end's install records.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <future>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include "settings/settings_file.h"
#include "settings/settings_store.h"
#include "async/runtime.h"
#include "support/eventually.h"
#include "support/file_text.h"
#include "support/temp_dir.h"

namespace qhv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Writes through save_settings_file, recording what each write held and on which thread.
// With hold_first, the first write stops before it touches the disk until release().
class RecordingWriter {
 public:
  explicit RecordingWriter(bool hold_first = false) : hold_first_(hold_first) {}

  SettingsFileWriter writer() {
    return [this](const fs::path& folder, const LauncherSettings& settings, PreviousSettings previous) -> Status {
      {
        std::unique_lock lock(mutex_);
        written_.push_back(settings.selected_channel);
        threads_.push_back(std::this_thread::get_id());
        if (hold_first_ && written_.size() == 1) {
          changed_.notify_all();
          if (!changed_.wait_for(lock, test::kPatience, [&] { return released_; })) ADD_FAILURE() << "never released";
        }
      }
      return save_settings_file(folder, settings, previous);
    };
  }

  void wait_until_holding() {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, test::kPatience, [&] { return !written_.empty(); })) ADD_FAILURE() << "no write";
  }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }
  std::vector<std::string> written() const {
    std::lock_guard lock(mutex_);
    return written_;
  }
  std::vector<std::thread::id> threads() const {
    std::lock_guard lock(mutex_);
    return threads_;
  }

 private:
  const bool hold_first_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool released_ = false;
  std::vector<std::string> written_;
  std::vector<std::thread::id> threads_;
};

LauncherSettings with_channel(std::string selected) {
  LauncherSettings s = default_launcher_settings();
  s.selected_channel = std::move(selected);
  return s;
}

class SettingsStoreTest : public ::testing::Test {
 protected:
  std::future<Status> start_persist(SettingsStore& store) {
    return asio::co_spawn(rt.executor(), store.persist(rt.blocking_executor()), asio::use_future);
  }
  Status persist(SettingsStore& store) { return start_persist(store).get(); }
  LauncherSettings on_disk() const { return load_settings_file(dir.path()).value(); }

  test::TempDir dir;
  async::Runtime rt{async::RuntimeOptions{.worker_threads = 1, .blocking_threads = 2}};
};

TEST_F(SettingsStoreTest, a_persist_waiting_behind_a_slow_write_still_leaves_the_newest_settings_on_disk) {
  RecordingWriter files(/*hold_first=*/true);
  SettingsStore store(with_channel("A"), dir.path(), files.writer());

  auto first = start_persist(store);
  files.wait_until_holding();  // the first persist has its copy ("A") and is writing it
  store.update([](LauncherSettings& s) { s.selected_channel = "B"; });
  auto second = start_persist(store);
  // Until the second persist has asked for its turn (or, were it not ordered, has written).
  while (store.persists_waiting() == 0 && second.wait_for(0s) != std::future_status::ready) {
    std::this_thread::yield();
  }
  files.release();

  ASSERT_TRUE(first.get().has_value());
  ASSERT_TRUE(second.get().has_value());
  EXPECT_EQ(on_disk().selected_channel, "B");
  EXPECT_EQ(files.written(), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(store.persisted_revision(), store.revision());
}

TEST_F(SettingsStoreTest, files_are_written_on_the_blocking_pool_and_an_unchanged_revision_only_once) {
  RecordingWriter files;
  SettingsStore store(with_channel("A"), dir.path(), files.writer());
  const auto worker = rt.block_on([]() -> asio::awaitable<std::thread::id> {
    co_return std::this_thread::get_id();
  }());

  ASSERT_TRUE(persist(store).has_value());
  ASSERT_TRUE(persist(store).has_value());  // nothing changed since: already on disk
  EXPECT_EQ(files.written(), (std::vector<std::string>{"A"}));
  const auto r = store.update([](LauncherSettings& s) { s.selected_channel = "B"; });
  ASSERT_TRUE(persist(store).has_value());

  EXPECT_EQ(files.written(), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(store.persisted_revision(), r);
  for (auto id : files.threads()) EXPECT_NE(id, worker);
  EXPECT_EQ(on_disk(), store.snapshot());
}

TEST_F(SettingsStoreTest, a_failed_write_is_answered_and_the_next_persist_writes_again) {
  SettingsStore store(with_channel("A"), dir.path());
  fs::create_directories(dir.path() / "settings.json");  // the rename must fail
  auto failed = persist(store);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().kind(), ErrorKind::Io);
  EXPECT_EQ(store.persisted_revision(), 0u);

  fs::remove(dir.path() / "settings.json");
  ASSERT_TRUE(persist(store).has_value());
  EXPECT_EQ(on_disk().selected_channel, "A");
  EXPECT_EQ(store.persisted_revision(), store.revision());
}

TEST_F(SettingsStoreTest, an_unreadable_file_is_kept_as_backup_by_the_first_save_only) {
  const std::string broken = "{\"library_root\": \"D:\\\\Games\",, }";
  std::ofstream(dir.path() / "settings.json", std::ios::binary) << broken;
  SettingsStore::Loaded loaded = SettingsStore::load(dir.path());
  ASSERT_TRUE(loaded.error.has_value());
  EXPECT_EQ(loaded.error->kind(), ErrorKind::Settings);
  SettingsStore& store = *loaded.store;
  EXPECT_EQ(store.snapshot(), default_launcher_settings());

  ASSERT_TRUE(persist(store).has_value());
  EXPECT_EQ(test::read_text(dir.path() / "settings.json.bak"), broken);

  store.update([](LauncherSettings& s) { s.selected_channel = "PTS"; });
  ASSERT_TRUE(persist(store).has_value());
  EXPECT_EQ(test::read_text(dir.path() / "settings.json.bak"), broken);  // not overwritten by good data
  EXPECT_EQ(on_disk().selected_channel, "PTS");
}

TEST_F(SettingsStoreTest, the_backup_of_an_earlier_run_gives_way_to_the_file_unreadable_now) {
  std::ofstream(dir.path() / "settings.json.bak", std::ios::binary) << "older";
  std::ofstream(dir.path() / "settings.json", std::ios::binary) << "{,}";
  SettingsStore::Loaded loaded = SettingsStore::load(dir.path());
  ASSERT_TRUE(loaded.error.has_value());
  ASSERT_TRUE(persist(*loaded.store).has_value());
  EXPECT_EQ(test::read_text(dir.path() / "settings.json.bak"), "{,}");
  EXPECT_EQ(on_disk(), default_launcher_settings());
}

TEST_F(SettingsStoreTest, a_readable_file_leaves_no_backup) {
  ASSERT_TRUE(save_settings_file(dir.path(), with_channel("A")).has_value());
  SettingsStore::Loaded loaded = SettingsStore::load(dir.path());
  ASSERT_FALSE(loaded.error.has_value()) << loaded.error->display();
  EXPECT_EQ(loaded.store->snapshot(), with_channel("A"));
  ASSERT_TRUE(persist(*loaded.store).has_value());
  EXPECT_FALSE(fs::exists(dir.path() / "settings.json.bak"));
}

TEST_F(SettingsStoreTest, concurrent_saves_always_leave_one_complete_document) {
  SettingsStore store(default_launcher_settings(), dir.path());
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      const std::string channel(static_cast<std::size_t>(100 + t * 500), static_cast<char>('a' + t));
      for (int i = 0; i < 20; ++i) {
        store.update([&](LauncherSettings& s) { s.selected_channel = channel; });
        ASSERT_TRUE(persist(store).has_value());
      }
    });
  }
  for (auto& th : threads) th.join();
  auto s = load_settings_file(dir.path());
  ASSERT_TRUE(s.has_value()) << s.error().display();
  const std::string& channel = s->selected_channel;
  ASSERT_FALSE(channel.empty());
  EXPECT_EQ(channel, std::string(channel.size(), channel.front()));
}

TEST(SettingsStore, every_change_gets_the_next_revision) {
  SettingsStore store(default_launcher_settings(), {});
  EXPECT_EQ(store.revision(), 1u);
  EXPECT_EQ(store.update([](LauncherSettings& s) { s.library_root = "D:/Games"; }), 2u);
  EXPECT_EQ(store.replace_from_page(default_launcher_settings()), 3u);
  EXPECT_EQ(store.revision(), 3u);
  EXPECT_EQ(store.page_snapshot(), default_launcher_settings());
  EXPECT_EQ(store.revision(), 3u);  // reading changes nothing
}

// The page's whole-object save against an install record the back end wrote.
struct PageSaveCase {
  const char* name;
  bool page_reads_after_the_record;  // the page reloaded after the job's final event
  bool page_keeps_the_channel;       // the page's copy still lists LIVE
  std::optional<PerChannelState> expected_live;
};

void PrintTo(const PageSaveCase& c, std::ostream* out) { *out << c.name; }

}  // namespace

void PrintTo(const PerChannelState& s, std::ostream* out) {
  *out << "{installed " << s.installed << ", version \"" << s.version << "\", key \"" << s.key
       << "\", " << s.installed_languages.size() << " languages}";
}

namespace {

class PageSave : public ::testing::TestWithParam<PageSaveCase> {};

TEST_P(PageSave, keeps_install_records_the_page_has_not_seen) {
  const PageSaveCase& c = GetParam();
  LauncherSettings initial = default_launcher_settings();
  initial.channels["LIVE"] = PerChannelState{false, "1.0.0-live", "k1", {"zh"}};
  SettingsStore store(initial, {});

  LauncherSettings view = store.page_snapshot();
  // The job's completion: what the install pipeline records.
  store.update([](LauncherSettings& s) {
    PerChannelState& live = s.channels["LIVE"];
    live.version = "1.0.1-live";
    live.installed = true;
  });
  if (c.page_reads_after_the_record) view = store.page_snapshot();

  // The page's save, made from `view`: its own edits on top.
  view.concurrent_downloads = 8;
  if (c.page_keeps_the_channel) {
    view.channels["LIVE"].key = "k2";
    view.channels["LIVE"].installed = false;
  } else {
    view.channels.clear();
  }
  store.replace_from_page(view);
  store.replace_from_page(view);  // the same stale copy once more

  const LauncherSettings now = store.snapshot();
  EXPECT_EQ(now.concurrent_downloads, 8u);
  auto live = now.channels.find("LIVE");
  if (!c.expected_live) {
    EXPECT_EQ(live, now.channels.end());
    return;
  }
  ASSERT_NE(live, now.channels.end());
  EXPECT_EQ(live->second, *c.expected_live);
}

INSTANTIATE_TEST_SUITE_P(
    SettingsStore, PageSave,
    ::testing::Values(
        // The record stays; the page's own field of the entry is taken.
        PageSaveCase{"stale_copy", false, true, PerChannelState{true, "1.0.1-live", "k2", {"zh"}}},
        // An entry the stale copy lacks stays whole.
        PageSaveCase{"stale_copy_without_the_channel", false, false,
                     PerChannelState{true, "1.0.1-live", "k1", {"zh"}}},
        // After a reload the page's save is taken as received.
        PageSaveCase{"fresh_copy", true, true, PerChannelState{false, "1.0.1-live", "k2", {"zh"}}},
        PageSaveCase{"fresh_copy_without_the_channel", true, false, std::nullopt}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(SettingsStore, changes_that_leave_install_records_alone_do_not_protect_them) {
  LauncherSettings initial = default_launcher_settings();
  initial.channels["LIVE"] = PerChannelState{true, "1.0.0-live", "", {}};
  SettingsStore store(initial, {});
  LauncherSettings view = store.page_snapshot();
  store.update([](LauncherSettings& s) {
    s.last_known_official_install_path = "D:/QHV";
    s.channels["LIVE"].key = "k";  // not part of the install record
  });
  view.channels.clear();
  store.replace_from_page(view);
  EXPECT_TRUE(store.snapshot().channels.empty());
}

// The channel a job selected while the page held an older copy: the page's save keeps it,
// unless the page picked a channel itself, and once the page has read again it is the page's.
TEST(SettingsStore, a_stale_page_save_keeps_the_channel_a_job_selected_meanwhile) {
  struct Case {
    const char* name;
    bool page_reads_again;
    std::string page_choice;  // empty: the page sends what it read
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"stale copy", false, "", "LIVE"},
      {"stale copy with the page's own choice", false, "PTS", "PTS"},
      {"fresh copy", true, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SettingsStore store(default_launcher_settings(), {});
    LauncherSettings view = store.page_snapshot();
    // The job's completion: the first full install sets the selection when it is empty.
    store.update([](LauncherSettings& s) { s.selected_channel = "LIVE"; });
    if (c.page_reads_again) {
      view = store.page_snapshot();
      view.selected_channel.clear();  // the player cleared it on purpose
    }
    if (!c.page_choice.empty()) view.selected_channel = c.page_choice;
    view.concurrent_downloads = 8;
    store.replace_from_page(view);
    store.replace_from_page(view);  // the same copy once more
    EXPECT_EQ(store.snapshot().selected_channel, c.expected);
    EXPECT_EQ(store.snapshot().concurrent_downloads, 8u);
  }
}

}  // namespace
}  // namespace qhv
