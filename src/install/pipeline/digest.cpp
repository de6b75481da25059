/*
 * Hashes a file through one read loop, so memory use stays at the buffer's size however large the
 * file is. The path-only form allocates a buffer and delegates, and the coroutine runs that form
 * on the blocking pool.
 */
#include "install/pipeline/digest.h"

#include <vector>

#include <fmt/format.h>

#include "core/unicode.h"
#include "install/pipeline/pipeline_messages.h"
#include "platform/Files.h"

namespace qhv::install {

Result<std::string> sha256_file_blocking(const std::filesystem::path& path) {
  std::vector<std::byte> buffer(kDigestReadPiece);
  return sha256_file_blocking(path, buffer);
}

Result<std::string> sha256_file_blocking(const std::filesystem::path& path, std::span<std::byte> buffer) {
  QHV_TRY_ASSIGN(platform::File file, platform::File::open(path, platform::FileMode::ReadSequential));
  Sha256 sha;
  for (;;) {
    QHV_TRY_ASSIGN(const std::size_t n, file.read(buffer));
    // Reading zero bytes ends the loop, so an empty file yields the digest of no data.
    if (n == 0) break;
    sha.update(std::string_view(reinterpret_cast<const char*>(buffer.data()), n));
  }
  return sha.finish_hex();
}

namespace {

LauncherError hash_task_failed(std::string_view description) {
  return LauncherError::other(fmt::format(msg::kHashTask, description));
}

}  // namespace

asio::awaitable<Result<std::string>> sha256_file(async::BlockingExecutor pool, std::filesystem::path path) {
  // The task owns its path, so it needs nothing from this coroutine's parameters.
  auto hash = [path = std::move(path)] { return sha256_file_blocking(path); };
  co_return co_await async::run_blocking(pool, std::move(hash), hash_task_failed);
}

bool digest_matches(std::string_view digest, std::string_view checksum) {
  return ascii_iequals(digest, checksum);
}

}  // namespace qhv::install
