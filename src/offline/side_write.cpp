#include "offline/side_write.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <system_error>
#include <utility>

#include <asio/post.hpp>

#include "platform/side_file.h"

namespace qhv::offline {

namespace fs = std::filesystem;

namespace {

// Random names of eight letters and digits rarely meet; a few tries settle the rare case.
constexpr int kNameTries = 4;

}  // namespace

SideFileWrite::SideFileWrite(fs::path side, fs::path target, platform::File file)
    : side_(std::move(side)), target_(std::move(target)), file_(std::move(file)) {}

SideFileWrite::SideFileWrite(SideFileWrite&& other) noexcept
    : side_(std::move(other.side_)),
      target_(std::move(other.target_)),
      file_(std::move(other.file_)),
      owned_(std::exchange(other.owned_, false)) {}

SideFileWrite::~SideFileWrite() {
  if (!owned_) return;
  (void)file_.close();
  std::error_code ec;
  fs::remove(side_, ec);  // best effort: the next job in this folder removes what stays
}

Result<SideFileWrite> SideFileWrite::open(const fs::path& target) {
  for (int attempt = 0;; ++attempt) {
    QHV_TRY_ASSIGN(fs::path side, platform::side_file_for(target));
    QHV_TRY_ASSIGN(std::optional<platform::File> made, platform::File::create_new(side));
    if (made) return SideFileWrite(std::move(side), target, std::move(*made));
    if (attempt + 1 == kNameTries) return fail(LauncherError::io_errno(EEXIST));
  }
}

Status SideFileWrite::commit() {
  QHV_TRY(file_.sync());
  QHV_TRY(file_.close());
  QHV_TRY(platform::rename_file(side_, target_));
  owned_ = false;
  return {};
}

struct FileCommits::Shared {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<SideFileWrite> waiting;
  std::deque<fs::path> folders_waiting;  // to sync, once every commit is done
  std::size_t unfinished = 0;            // waiting or running, commits and folder syncs alike
  std::optional<LauncherError> first_error;
  std::set<fs::path> folders;  // of the files renamed into place

  // Runs the oldest waiting commit, else the next waiting folder sync, if there is one.
  bool run_one() {
    std::unique_lock lock(mutex);
    Status done;
    if (!waiting.empty()) {
      SideFileWrite next = std::move(waiting.front());
      waiting.pop_front();
      lock.unlock();
      done = next.commit();
      fs::path folder = next.target().parent_path();
      lock.lock();
      if (done) folders.insert(std::move(folder));
    } else if (!folders_waiting.empty()) {
      const fs::path folder = std::move(folders_waiting.front());
      folders_waiting.pop_front();
      lock.unlock();
      done = platform::sync_folder(folder);
      lock.lock();
    } else {
      return false;
    }
    if (!done && !first_error) first_error = std::move(done).error();
    --unfinished;
    changed.notify_all();
    return true;
  }

  // Runs waiting work, else waits for running work, until at most `most` are unfinished.
  void settle(std::size_t most) {
    for (;;) {
      if (run_one()) continue;
      std::unique_lock lock(mutex);
      if (unfinished <= most) return;
      changed.wait(lock, [&] { return unfinished <= most || !waiting.empty() || !folders_waiting.empty(); });
    }
  }

  Status error() {
    std::lock_guard lock(mutex);
    if (first_error) return fail(*first_error);
    return {};
  }
};

FileCommits::FileCommits(async::BlockingExecutor pool, std::size_t most_in_flight,
                         std::size_t files_per_batch)
    : pool_(std::move(pool)),
      most_(most_in_flight == 0 ? 1 : most_in_flight),
      batch_(files_per_batch == 0 ? 1 : files_per_batch),
      shared_(std::make_shared<Shared>()) {}

FileCommits::~FileCommits() {
  if (!finished_) (void)finish();
}

void FileCommits::hand_on(std::size_t count) {
  for (std::size_t i = 0; i < std::min(count, most_); ++i) {
    // The task owns the shared state: it may run after the writer has finished it itself.
    asio::post(pool_, [shared = shared_] {
      while (shared->run_one()) {
      }
    });
  }
}

void FileCommits::release_batch() {
  const std::size_t count = held_.size();
  if (count == 0) return;
  {
    std::lock_guard lock(shared_->mutex);
    for (SideFileWrite& written : held_) shared_->waiting.push_back(std::move(written));
    shared_->unfinished += count;
  }
  held_.clear();
  hand_on(count);
}

Status FileCommits::add(SideFileWrite written) {
  held_.push_back(std::move(written));
  if (held_.size() >= batch_) {
    shared_->settle(0);  // the batch before
    release_batch();
  }
  return shared_->error();
}

Status FileCommits::finish() {
  finished_ = true;
  release_batch();
  shared_->settle(0);
  // The folders' syncs, like the files' flushes, run several at once: the device and the
  // file system's journal take them together rather than one after another.
  std::size_t syncs = 0;
  {
    std::lock_guard lock(shared_->mutex);
    for (auto it = shared_->folders.begin(); it != shared_->folders.end();) {
      shared_->folders_waiting.push_back(std::move(shared_->folders.extract(it++).value()));
    }
    syncs = shared_->folders_waiting.size();
    shared_->unfinished += syncs;
  }
  hand_on(syncs);
  shared_->settle(0);
  return shared_->error();
}

}  // namespace qhv::offline
