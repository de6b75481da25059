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
// busy, few enough to hold only that many files open.
inline constexpr std::size_t kCommitsInFlight = 8;

// Finishes whole side files beside the writer: their flushes, closes and renames run on the
// blocking pool, several at once, while the writer goes on with the next file. A writer that
// has too many files in flight, or that waits at the end, runs waiting commits itself, so no
// commit ever waits for a free thread of the pool.
class FileCommits {
 public:
  explicit FileCommits(async::BlockingExecutor pool, std::size_t most_in_flight = kCommitsInFlight);
  FileCommits(const FileCommits&) = delete;
  FileCommits& operator=(const FileCommits&) = delete;
  // Finishes what was handed on; its failures are dropped (the caller's own error stands).
  ~FileCommits();

  // Hands on a side file whose bytes are all written. Answers the first failure of a commit
  // so far, so that the writer stops at it.
  Status add(SideFileWrite written);
  // Finishes every file handed on and makes their renames durable, folder by folder.
  // Answers the first failure.
  Status finish();

  struct Shared;

 private:
  async::BlockingExecutor pool_;
  std::size_t most_;
  std::shared_ptr<Shared> shared_;
  bool finished_ = false;
};

}  // namespace qhv::offline
