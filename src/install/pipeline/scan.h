// The scan: which selected files on disk can stay and which must be downloaded.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include <asio/awaitable.hpp>

#include "core/error.h"
#include "install/server/manifest.h"
#include "state/job_control.h"
#include "async/runtime.h"
#include "async/semaphore.h"

namespace qhv::install {

using SharedCounter = std::shared_ptr<std::atomic<std::uint64_t>>;

struct ScanCounters {
  SharedCounter scanned = std::make_shared<std::atomic<std::uint64_t>>(0);  // checks finished
  SharedCounter skipped = std::make_shared<std::atomic<std::uint64_t>>(0);  // files kept
};

// Checks one entry against the file on disk: none when the file can stay, the entry when it
// must be downloaded (missing, unreadable or different), cancelled when the job was
// cancelled before the check began. A present file without a checksum is kept unread.
// Holds `permit` until it ends.
asio::awaitable<Result<std::optional<ManifestEntry>>> verify_local_file(
    std::filesystem::path game_dir, ManifestEntry entry, async::SemaphorePermit permit,
    CancellationToken token, std::shared_ptr<PauseGate> gate, ScanCounters counters,
    async::BlockingExecutor pool);

}  // namespace qhv::install
