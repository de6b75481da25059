// Game files written whole. Each file goes into a side file beside its final path
// (platform/side_file.h) and is renamed over that path only once every byte is written and
// forced to the device, so a crash or a failure never leaves a torn file where the game
// would start it: the final path keeps its old bytes (or stays absent) until the rename.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "platform/Files.h"
#include "async/runtime.h"

namespace qhv::offline {

// Called on the writing thread after each chunk written into a game file's side file: tests
// stop the program there to see what a crash in the middle of a file leaves behind.
using ChunkHook = std::function<void()>;

// A side file being written for one target. Dropped before its commit, it removes its side
// file: an orderly failure leaves nothing beside the target.
class SideFileWrite {
 public:
  static Result<SideFileWrite> open(const std::filesystem::path& target);
  SideFileWrite(SideFileWrite&& other) noexcept;
  SideFileWrite& operator=(SideFileWrite&& other) = delete;
  SideFileWrite(const SideFileWrite&) = delete;
  SideFileWrite& operator=(const SideFileWrite&) = delete;
  ~SideFileWrite();

  platform::File& file() { return file_; }
  const std::filesystem::path& target() const { return target_; }
  const std::filesystem::path& side_file() const { return side_; }

  // Forces the bytes to the device, closes the side file and renames it over the target.
  // The rename is durable once the target's folder is synced (platform::sync_folder).
  Status commit();

 private:
  SideFileWrite(std::filesystem::path side, std::filesystem::path target, platform::File file);
  std::filesystem::path side_;
  std::filesystem::path target_;
  platform::File file_;
  bool owned_ = true;  // the side file is still ours to remove
};

// As many commits as may run at once beside the writer: enough to keep the device's queue
// busy.
inline constexpr std::size_t kCommitsInFlight = 8;

// Whole side files held back before their flushes start. A flush of a file written while
// others are still being written makes the file system commit its journal for that one file,
// and the writer's next creates wait for each such commit; flushes of a batch written
// beforehand share one commit.
inline constexpr std::size_t kFilesPerBatch = 32;

// Finishes whole side files beside the writer: their flushes, closes and renames run on the
// blocking pool, a batch at a time and several at once, while the writer goes on with the
// next batch. A writer whose batch is full first waits for the batch before it, running
// waiting commits itself, so no commit ever waits for a free thread of the pool and no more
// than two batches of files are open.
class FileCommits {
 public:
  explicit FileCommits(async::BlockingExecutor pool, std::size_t most_in_flight = kCommitsInFlight,
                       std::size_t files_per_batch = kFilesPerBatch);
  FileCommits(const FileCommits&) = delete;
  FileCommits& operator=(const FileCommits&) = delete;
  // Finishes what was handed on; its failures are dropped (the caller's own error stands).
  ~FileCommits();

  // Hands on a side file whose bytes are all written. Answers the first failure of a commit
  // so far, so that the writer stops at it.
  Status add(SideFileWrite written);
  // Finishes every file handed on and makes their renames durable, folder by folder, several
  // folders at once. Answers the first failure.
  Status finish();

  struct Shared;

 private:
  // Lets up to `count` threads of the pool run waiting work until there is none.
  void hand_on(std::size_t count);
  // Hands the held batch on to be committed.
  void release_batch();

  async::BlockingExecutor pool_;
  std::size_t most_;
  std::size_t batch_;
  std::shared_ptr<Shared> shared_;
  std::vector<SideFileWrite> held_;  // whole, not yet handed on
  bool finished_ = false;
};

}  // namespace qhv::offline
