#include "install/pipeline/scan.h"

#include "install/pipeline/digest.h"
#include "install/pipeline/game_path.h"

namespace qhv::install {

asio::awaitable<Result<std::optional<ManifestEntry>>> verify_local_file(
    std::filesystem::path game_dir, ManifestEntry entry, async::SemaphorePermit permit,
    CancellationToken token, std::shared_ptr<PauseGate> gate, ScanCounters counters,
    async::BlockingExecutor pool) {
  using Out = Result<std::optional<ManifestEntry>>;
  (void)permit;  // held for the whole check, the pause wait included
  if (token.is_cancelled()) co_return Out(std::unexpected(LauncherError::cancelled()));
  co_await wait_while_paused(gate, token);
  if (token.is_cancelled()) co_return Out(std::unexpected(LauncherError::cancelled()));

  const std::filesystem::path full = join_game_path(game_dir, entry.path);
  std::error_code ec;
  const auto status = std::filesystem::status(full, ec);  // follows links
  const bool present = !ec && std::filesystem::exists(status);
  auto download = [&]() -> Out {
    counters.scanned->fetch_add(1);
    return std::optional<ManifestEntry>(std::move(entry));
  };
  auto keep = [&]() -> Out {
    counters.scanned->fetch_add(1);
    counters.skipped->fetch_add(1);
    return std::optional<ManifestEntry>();
  };
  if (!present) co_return download();
  if (entry.checksum.empty()) co_return keep();
  // A file that cannot be hashed is simply downloaded again.
  auto digest = co_await sha256_file(pool, full);
  if (!digest || !digest_matches(*digest, entry.checksum)) co_return download();
  co_return keep();
}

}  // namespace qhv::install
