// Bringing one manifest entry into the game folder: whole, or as parts that are fetched in
// parallel into a temporary folder, checked, and joined in order.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include <asio/awaitable.hpp>

#include "core/error.h"
#include "install/pipeline/fetch.h"
#include "install/server/manifest.h"
#include "install/pipeline/retry.h"
#include "async/semaphore.h"

namespace qhv::install {

inline constexpr std::size_t kPartsInParallel = 8;

// The digests of the files downloaded in this run, taken from the bytes as they were written
// (whole files) or joined (split files), so that verification need not read them again. A file
// whose digest is not its record's is not placed at its final path; its record says so and
// verification reports the digest that was taken.
class StreamedDigests {
 public:
  struct Record {
    std::string digest;
    std::uint64_t size = 0;
    bool placed = true;
  };
  void put(const std::string& path, Record record);
  std::optional<Record> find(const std::string& path) const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, Record> records_;
};

struct DownloadEnv {
  FetchEnv fetch;  // the job's client, download endpoint, tracker, token, gate and pool
  std::filesystem::path game_dir;
  RetryPolicy whole_policy = whole_file_policy();
  RetryPolicy part_policy = install::part_policy();
  std::shared_ptr<StreamedDigests> digests = std::make_shared<StreamedDigests>();
  // One unit a download request in progress: the job's concurrent downloads.
  async::AsyncSemaphore requests = async::AsyncSemaphore(1);
};

// Downloads one file under the retry policies and counts it as done in the tracker once it
// is complete in its final place, recording its digest in `env.digests`. Refuses (kind invalid_path) a path that could leave the
// game folder. Holds `permit` until it ends, parts and join included, and a unit of
// `env.requests` while its requests run: a whole file gives its unit back once its body is in
// hand, so that the next request goes out while this file is written, synced and renamed (a
// retry waits for a unit again); a split file holds one for its parts and their join.
asio::awaitable<Status> download_file(std::shared_ptr<const DownloadEnv> env, ManifestEntry entry,
                                      async::SemaphorePermit permit);

// One part of a split file, fetched into <temp folder>/part_NNNNNN.bin and checked against
// its digest before it takes that name (an empty checksum accepts anything). Answers (index,
// part file).
asio::awaitable<Result<std::pair<std::uint64_t, std::filesystem::path>>> download_chunk(
    FetchEnv env, RetryPolicy policy, std::filesystem::path temp_dir, FileChunk chunk, std::uint64_t index,
    async::SemaphorePermit permit);

// "part_000000.bin", "part_000001.bin", ...
std::string part_file_name(std::uint64_t index);

// Creates a new folder ".tmp" + six random letters and digits inside `parent`.
Result<std::filesystem::path> create_temp_folder(const std::filesystem::path& parent);

}  // namespace qhv::install
