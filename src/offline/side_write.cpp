#include "offline/side_write.h"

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
  std::size_t unfinished = 0;  // waiting or running
  std::optional<LauncherError> first_error;
  std::set<fs::path> folders;  // of the files renamed into place

  // Runs the oldest waiting commit, if there is one.
  bool run_one() {
    std::unique_lock lock(mutex);
    if (waiting.empty()) return false;
    SideFileWrite next = std::move(waiting.front());
    waiting.pop_front();
    lock.unlock();
    Status done = next.commit();
    const fs::path folder = next.target().parent_path();
    lock.lock();
    if (!done && !first_error) first_error = std::move(done).error();
    if (done) folders.insert(folder);
    --unfinished;
    changed.notify_all();
    return true;
  }

  // Runs waiting commits, else waits for running ones, until at most `most` are unfinished.
  void settle(std::size_t most) {
    for (;;) {
      if (run_one()) continue;
      std::unique_lock lock(mutex);
      if (unfinished <= most) return;
      changed.wait(lock, [&] { return unfinished <= most || !waiting.empty(); });
    }
  }

  Status error() {
    std::lock_guard lock(mutex);
    if (first_error) return fail(*first_error);
    return {};
  }
};

FileCommits::FileCommits(async::BlockingExecutor pool, std::size_t most_in_flight)
    : pool_(std::move(pool)), most_(most_in_flight == 0 ? 1 : most_in_flight), shared_(std::make_shared<Shared>()) {}

FileCommits::~FileCommits() {
  if (!finished_) (void)finish();
}

Status FileCommits::add(SideFileWrite written) {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->waiting.push_back(std::move(written));
    ++shared_->unfinished;
  }
  // The task owns the shared state: it may run after the writer has finished it itself.
  asio::post(pool_, [shared = shared_] { shared->run_one(); });
  shared_->settle(most_);
  return shared_->error();
}

Status FileCommits::finish() {
  finished_ = true;
  shared_->settle(0);
  std::set<fs::path> folders;
  {
    std::lock_guard lock(shared_->mutex);
    folders.swap(shared_->folders);
  }
  for (const fs::path& folder : folders) {
    Status synced = platform::sync_folder(folder);
    std::lock_guard lock(shared_->mutex);
    if (!synced && !shared_->first_error) shared_->first_error = std::move(synced).error();
  }
  return shared_->error();
}

}  // namespace qhv::offline
