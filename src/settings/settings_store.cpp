/*
 * Holds the live settings and gives every change a revision number, which is compared with the
 * last revision on disk to decide whether a write is needed. update notes what the back end
 * changed, replace_from_page uses those notes to merge a page's save, and page_snapshot resets
 * them. Saving has two stages: persist waits for its turn in the semaphore, then write_newest runs
 * on the pool. mutex_ guards the changing state but is released while the file is written, so
 * reads and updates go on meanwhile.
 */
#include "settings/settings_store.h"

#include <mutex>

namespace qhv {

SettingsStore::SettingsStore(LauncherSettings initial, std::filesystem::path config_dir,
                             SettingsFileWriter writer)
    : config_dir_(std::move(config_dir)),
      writer_(writer ? std::move(writer)
                     : [](const std::filesystem::path& folder, const LauncherSettings& settings,
                          PreviousSettings previous) {
                         return save_settings_file(folder, settings, previous);
                       }),
      value_(std::move(initial)),
      page_selected_channel_(value_.selected_channel) {}

SettingsStore::Loaded SettingsStore::load(std::filesystem::path config_dir, SettingsFileWriter writer) {
  Result<LauncherSettings> loaded = load_settings_file(config_dir);
  LauncherSettings initial = loaded ? std::move(*loaded) : default_launcher_settings();
  auto store = std::make_shared<SettingsStore>(std::move(initial), std::move(config_dir), std::move(writer));
  Loaded result{std::move(store), std::nullopt};
  if (!loaded) {
    // Set without the lock because no other thread can have the new store yet. It makes the first
    // write ask for a backup of the unreadable file.
    result.store->file_unreadable_ = true;
    result.error = std::move(loaded.error());
  }
  return result;
}

LauncherSettings SettingsStore::snapshot() const {
  std::shared_lock lock(mutex_);
  return value_;
}

SettingsStore::Revision SettingsStore::revision() const {
  std::shared_lock lock(mutex_);
  return revision_;
}

SettingsStore::Revision SettingsStore::update(const std::function<void(LauncherSettings&)>& change) {
  std::unique_lock lock(mutex_);
  // The callback edits value_ in place, so the old channels and selection must be copied first to
  // tell afterwards what it changed.
  const std::map<std::string, PerChannelState> before = value_.channels;
  const std::string selected_before = value_.selected_channel;
  change(value_);
  if (value_.selected_channel != selected_before) selected_since_page_read_ = true;
  const Revision revision = ++revision_;
  for (const auto& [name, entry] : value_.channels) {
    auto old = before.find(name);
    // Only a new entry or a different installed flag or version counts; a change to key or
    // installed_languages alone leaves the page's copy in force.
    if (old == before.end() || old->second.installed != entry.installed ||
        old->second.version != entry.version) {
      records_since_page_read_.insert(name);
    }
  }
  return revision;
}

LauncherSettings SettingsStore::page_snapshot() {
  // The exclusive lock covers both the reset and the copy, so no update can slip between them and
  // go unnoticed by the next page save.
  std::unique_lock lock(mutex_);
  records_since_page_read_.clear();
  selected_since_page_read_ = false;
  page_selected_channel_ = value_.selected_channel;
  return value_;
}

SettingsStore::Revision SettingsStore::replace_from_page(LauncherSettings settings) {
  std::unique_lock lock(mutex_);
  // Records stay listed until the page reads again: a second save from the same stale
  // view must not undo them either.
  for (const std::string& name : records_since_page_read_) {
    auto current = value_.channels.find(name);
    if (current == value_.channels.end()) continue;
    // If the page left the channel out, the whole current entry is inserted. Otherwise the page's
    // entry stays, and only installed and version are overwritten below.
    auto [entry, added] = settings.channels.try_emplace(name, current->second);
    if (!added) {
      entry->second.installed = current->second.installed;
      entry->second.version = current->second.version;
    }
  }
  // The same for the selected channel, unless the page chose one itself.
  if (selected_since_page_read_ && settings.selected_channel == page_selected_channel_) {
    // If the page read "a" and the back end then set "b", a page save with "a" keeps "b", while
    // one with "c" selects "c".
    settings.selected_channel = value_.selected_channel;
  }
  value_ = std::move(settings);
  return ++revision_;
}

asio::awaitable<Status> SettingsStore::persist(async::BlockingExecutor pool) {
  // The turn is held until the coroutine ends, so the next persist cannot start before this write
  // has finished.
  auto turn = co_await write_order_.acquire();
  auto write = [this] { return write_newest(); };
  co_return co_await async::run_blocking(pool, std::move(write));
}

Status SettingsStore::write_newest() {
  LauncherSettings settings;
  Revision revision = 0;
  PreviousSettings previous = PreviousSettings::Replace;
  {
    std::unique_lock lock(mutex_);
    // With two persists queued at revision 3, the first writes 3 and the second returns here.
    // on_disk_ starts at 0 and revision_ at 1, so the first persist writes even if nothing
    // changed.
    if (revision_ <= on_disk_) return {};
    settings = value_;
    revision = revision_;
    if (file_unreadable_) previous = PreviousSettings::KeepAsBackup;
    writing_ = true;
  }
  Status written = writer_(config_dir_, settings, previous);
  {
    std::unique_lock lock(mutex_);
    writing_ = false;
    if (written) {
      // Records the revision that was copied, not the current one: a change made during the write
      // has a higher number and still gets written by a later persist. After a failure both fields
      // stay, so the next persist tries again.
      on_disk_ = revision;
      file_unreadable_ = false;
    }
  }
  write_done_.notify_all();
  return written;
}

SettingsStore::Revision SettingsStore::persisted_revision() const {
  std::shared_lock lock(mutex_);
  return on_disk_;
}

std::size_t SettingsStore::persists_waiting() const { return write_order_.waiting(); }

bool SettingsStore::wait_write_finished(std::chrono::steady_clock::time_point deadline) const {
  std::unique_lock lock(mutex_);
  // The predicate is checked before waiting, so an idle store answers true at once, even when the
  // deadline has passed.
  return write_done_.wait_until(lock, deadline, [&] { return !writing_; });
}

}  // namespace qhv
