// The one owner of the launcher's settings while the program runs: the in-memory value
// behind its lock, a revision for every change, and the ordered writes to settings.json.
//
// Two lost updates are kept out here:
// - Persists run one at a time in arrival order, and each copies the settings only once it
//   is its turn, so a persist never writes an older value over a newer one.
// - The page saves the whole record it last read. When the back end has recorded an
//   install (a channel's installed flag or version) after the page last read the settings,
//   the page's save keeps that record instead of writing back the page's older copy; a
//   selected channel that the back end set since then stays too, unless the page's save
//   chose another one itself.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>
#include <type_traits>
#include <utility>

#include <asio/awaitable.hpp>

#include "core/error.h"
#include "settings/settings.h"
#include "settings/settings_file.h"
#include "async/runtime.h"
#include "async/semaphore.h"

namespace qhv {

// Writes one settings value into a configuration folder (save_settings_file by default).
using SettingsFileWriter = std::function<Status(
    const std::filesystem::path& folder, const LauncherSettings& settings, PreviousSettings previous)>;

class SettingsStore {
 public:
  // Counts changes: the value the store is made with is revision 1, every change the next.
  using Revision = std::uint64_t;

  SettingsStore(LauncherSettings initial, std::filesystem::path config_dir,
                SettingsFileWriter writer = {});
  SettingsStore(const SettingsStore&) = delete;
  SettingsStore& operator=(const SettingsStore&) = delete;

  struct Loaded;
  // A store of what settings.json in `config_dir` holds (load_settings_file), or of the
  // defaults when there is none. A file that is there but cannot be loaded gives the defaults
  // and its error, and stays untouched until the store's first successful write, which keeps
  // it as settings.json.bak.
  static Loaded load(std::filesystem::path config_dir, SettingsFileWriter writer = {});

  // The folder that holds settings.json; fixed for the store's life.
  const std::filesystem::path& config_dir() const { return config_dir_; }

  // A copy of the current settings.
  LauncherSettings snapshot() const;
  Revision revision() const;

  // f(const LauncherSettings&) under the reader lock: copy what you need, nothing slow.
  template <class F>
  std::invoke_result_t<F, const LauncherSettings&> read(F&& f) const {
    std::shared_lock lock(mutex_);
    return std::forward<F>(f)(std::as_const(value_));
  }

  // Applies `change` under the writer lock (copy or replace values only) and answers the
  // revision it made. A change that adds a channel entry or alters a channel's `installed`
  // or `version` is the back end's install record of that channel.
  Revision update(const std::function<void(LauncherSettings&)>& change);

  // The page's read (load_settings): a copy, remembered as what the page has seen.
  LauncherSettings page_snapshot();

  // The page's whole-object save (save_settings): replaces everything, except that for a
  // channel whose install record the back end wrote after the page's last read, the
  // current `installed` and `version` stay (and an entry the page left out stays whole).
  // A `selected_channel` the back end changed since then stays when the page sends the one
  // it read.
  Revision replace_from_page(LauncherSettings settings);

  // Writes the settings to settings.json on `pool`, after every persist that asked before
  // it. The value written is copied when this persist's turn comes, so it is never older
  // than any value written before; a revision that is already on disk is not written
  // again. The store must outlive the returned task.
  asio::awaitable<Status> persist(async::BlockingExecutor pool);

  // The newest revision written successfully by this store (0: none yet).
  Revision persisted_revision() const;
  // Persists waiting for their turn right now (for tests and diagnostics).
  std::size_t persists_waiting() const;
  // Waits, at most until `deadline`, until no write of settings.json is in progress, and
  // answers whether none is (the exit lets a running write finish).
  bool wait_write_finished(std::chrono::steady_clock::time_point deadline) const;

 private:
  Status write_newest();

  const std::filesystem::path config_dir_;
  const SettingsFileWriter writer_;
  async::AsyncSemaphore write_order_{1};

  mutable std::shared_mutex mutex_;
  LauncherSettings value_;                         // under mutex_
  Revision revision_ = 1;                          // under mutex_
  Revision on_disk_ = 0;                           // under mutex_
  bool writing_ = false;                           // under mutex_
  // Under mutex_: settings.json could not be loaded and no write has replaced it yet.
  bool file_unreadable_ = false;
  mutable std::condition_variable_any write_done_;
  // Under mutex_: channels whose install record the back end wrote since the page's last read.
  std::set<std::string> records_since_page_read_;
  // Under mutex_: whether the back end changed selected_channel since the page's last read,
  // and the value the page read then.
  bool selected_since_page_read_ = false;
  std::string page_selected_channel_;
};

struct SettingsStore::Loaded {
  std::shared_ptr<SettingsStore> store;
  // Why settings.json could not be loaded, when it could not.
  std::optional<LauncherError> error;
};

}  // namespace qhv
