// The scan: which selected files on disk can stay and which must be downloaded.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <asio/awaitable.hpp>

#include "core/error.h"
#include "install/server/manifest.h"
#include "state/job_control.h"
#include "async/runtime.h"

namespace qhv::install {

using SharedCounter = std::shared_ptr<std::atomic<std::uint64_t>>;

struct ScanCounters {
  SharedCounter scanned = std::make_shared<std::atomic<std::uint64_t>>(0);  // checks finished
  SharedCounter skipped = std::make_shared<std::atomic<std::uint64_t>>(0);  // files kept
};

// The entries a scan still has to check, shared by its tasks, and the entries they found
// must be downloaded, in the order their checks finished.
class ScanQueue {
 public:
  ScanQueue(std::filesystem::path game_dir, std::vector<ManifestEntry> entries);
  const std::filesystem::path& game_dir() const { return game_dir_; }
  // The next entry to check; none once every entry was taken.
  std::optional<ManifestEntry> take();
  void to_download(ManifestEntry entry);
  std::vector<ManifestEntry> take_plan();

 private:
  const std::filesystem::path game_dir_;
  std::vector<ManifestEntry> entries_;
  std::atomic<std::size_t> next_{0};
  std::mutex mutex_;
  std::vector<ManifestEntry> plan_;
};

// One scan task: checks entries taken from `queue`, a whole run of them inside one call on
// the blocking pool, so that the run time's worker sees a batch and not each file. A present
// file is kept when its entry has no checksum (unread) or its digest matches; a missing,
// unreadable or different one goes to the plan. Each check adds 1 to `scanned`, a kept file
// then 1 to `skipped`. Before each check the run ends when the job is
// cancelled (answering cancelled) or paused; after a pause the task waits at the gate
// before its next run, so a paused scan opens no more files. Answers once the queue is empty.
asio::awaitable<Status> scan_queued_files(std::shared_ptr<ScanQueue> queue, CancellationToken token,
                                          std::shared_ptr<PauseGate> gate, ScanCounters counters,
                                          async::BlockingExecutor pool);

}  // namespace qhv::install
