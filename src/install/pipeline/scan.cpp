#include "install/pipeline/scan.h"

#include <cstddef>
#include <span>
#include <system_error>
#include <utility>
#include <vector>

#include "install/pipeline/digest.h"
#include "install/pipeline/game_path.h"

namespace qhv::install {

namespace {

// Whether the file of `entry` can stay: present, and with the manifest's digest when the
// entry has one. A file that cannot be read or hashed is simply downloaded again; a missing
// one fails at its open, so an entry with a checksum costs no separate look-up.
bool local_file_is_current(const std::filesystem::path& game_dir, const ManifestEntry& entry,
                           std::span<std::byte> buffer) {
  const std::filesystem::path full = join_game_path(game_dir, entry.path);
  if (entry.checksum.empty()) {
    std::error_code ec;
    const auto status = std::filesystem::status(full, ec);  // follows links
    return !ec && std::filesystem::exists(status);
  }
  const Result<std::string> digest = sha256_file_blocking(full, buffer);
  return digest && digest_matches(*digest, entry.checksum);
}

// Counts one finished check: `scanned`, then `skipped` for a kept file.
void count_check(const ScanCounters& counters, bool kept) {
  counters.scanned->fetch_add(1);
  if (kept) counters.skipped->fetch_add(1);
}

enum class RunEnd : std::uint8_t { QueueEmpty, Paused, Cancelled };

// One run of checks inside one blocking call: entries from the queue one after another,
// until it is empty, the job is paused (the task then waits at the gate) or cancelled.
RunEnd check_run(ScanQueue& queue, const CancellationToken& token, const std::shared_ptr<PauseGate>& gate,
                 const ScanCounters& counters) {
  std::vector<std::byte> buffer(kDigestReadPiece);  // one for the whole run
  for (;;) {
    if (token.is_cancelled()) return RunEnd::Cancelled;
    if (gate && gate->paused.load()) return RunEnd::Paused;
    std::optional<ManifestEntry> entry = queue.take();
    if (!entry) return RunEnd::QueueEmpty;
    const bool kept = local_file_is_current(queue.game_dir(), *entry, buffer);
    count_check(counters, kept);
    if (!kept) queue.to_download(std::move(*entry));
  }
}

}  // namespace

ScanQueue::ScanQueue(std::filesystem::path game_dir, std::vector<ManifestEntry> entries)
    : game_dir_(std::move(game_dir)), entries_(std::move(entries)) {}

std::optional<ManifestEntry> ScanQueue::take() {
  const std::size_t i = next_.fetch_add(1);
  if (i >= entries_.size()) return std::nullopt;
  return std::move(entries_[i]);
}

void ScanQueue::to_download(ManifestEntry entry) {
  std::lock_guard lock(mutex_);
  plan_.push_back(std::move(entry));
}

std::vector<ManifestEntry> ScanQueue::take_plan() {
  std::lock_guard lock(mutex_);
  return std::exchange(plan_, {});
}

asio::awaitable<Status> scan_queued_files(std::shared_ptr<ScanQueue> queue, CancellationToken token,
                                          std::shared_ptr<PauseGate> gate, ScanCounters counters,
                                          async::BlockingExecutor pool) {
  for (;;) {
    if (token.is_cancelled()) co_return fail(LauncherError::cancelled());
    co_await wait_while_paused(gate, token);
    if (token.is_cancelled()) co_return fail(LauncherError::cancelled());
    auto run = [queue, token, gate, counters] { return check_run(*queue, token, gate, counters); };
    QHV_CO_TRY_ASSIGN(const RunEnd end, co_await async::run_blocking(pool, std::move(run)));
    if (end == RunEnd::QueueEmpty) co_return Status{};
  }
}

}  // namespace qhv::install
