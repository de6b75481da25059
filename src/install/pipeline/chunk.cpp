// The split path of a download: parts in parallel into a temporary folder, then the join.
#include <optional>
#include <vector>

#include <asio/this_coro.hpp>

#include "install/pipeline/download.h"
#include "install/pipeline/game_path.h"
#include "install/pipeline/pipeline_messages.h"
#include "jobs/task_group.h"
#include "platform/Files.h"
#include "platform/side_file.h"

namespace qhv::install {

namespace {

using PartResult = std::pair<std::uint64_t, std::filesystem::path>;
using Slots = std::vector<std::optional<std::filesystem::path>>;

constexpr std::size_t kJoinBuffer = 64 * 1024;

Status append_part(platform::File& out, const std::filesystem::path& part, Sha256& digest,
                   std::uint64_t& size) {
  QHV_TRY_ASSIGN(platform::File in, platform::File::open(part, platform::FileMode::Read));
  std::vector<std::byte> buffer(kJoinBuffer);
  for (;;) {
    QHV_TRY_ASSIGN(const std::size_t n, in.read(buffer));
    if (n == 0) return {};
    const std::string_view bytes(reinterpret_cast<const char*>(buffer.data()), n);
    QHV_TRY(out.write_all(bytes));
    digest.update(bytes);
    size += n;
  }
}

// Blocking: joins the parts in slot order into a side file beside the target, hashing what it
// writes, syncs it and renames it over the target when its digest is the record's (or the
// record gives none). A join with another digest is removed and reported as not placed.
Result<StreamedDigests::Record> join_parts(const std::filesystem::path& target, const std::string& checksum,
                                           const Slots& slots) {
  QHV_TRY_ASSIGN(std::filesystem::path side, platform::side_file_for(target));
  QHV_TRY_ASSIGN(std::optional<platform::File> created, platform::File::create_new(side));
  if (!created) return fail(LauncherError::io(std::make_error_code(std::errc::file_exists)));
  platform::File out = std::move(*created);
  auto joined = [&]() -> Result<StreamedDigests::Record> {
    Sha256 digest;
    std::uint64_t size = 0;
    for (const auto& slot : slots) {
      if (!slot) return fail(LauncherError::other(std::string(msg::kMissingChunk)));
      QHV_TRY(append_part(out, *slot, digest, size));
    }
    QHV_TRY(out.sync());
    QHV_TRY(out.close());
    StreamedDigests::Record record{digest.finish_hex(), size};
    record.placed = checksum.empty() || digest_matches(record.digest, checksum);
    if (record.placed) QHV_TRY(platform::replace_file(side, target));
    return record;
  }();
  if (!joined || !joined->placed) {
    (void)out.close();
    std::error_code ignored;  // a side file left behind is removed by the next job in the folder
    std::filesystem::remove(side, ignored);
  }
  return joined;
}

// Removes the temporary folder when the file's task ends, however it ends. The normal
// paths remove it on the blocking pool; the destructor is the backstop for an unexpected
// exception.
class TempFolder {
 public:
  explicit TempFolder(std::filesystem::path dir) : dir_(std::move(dir)) {}
  ~TempFolder() {
    if (!dir_.empty()) remove_now(dir_);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return dir_; }
  asio::awaitable<void> remove(async::BlockingExecutor pool) {
    auto removal = [dir = dir_] { remove_now(dir); };
    // Best effort: a folder left behind holds only parts, and the next run starts afresh.
    (void)co_await async::run_blocking(pool, std::move(removal));
    dir_.clear();
  }

 private:
  static void remove_now(const std::filesystem::path& dir) {
    std::error_code ignored;  // a folder that cannot be removed is left; nothing depends on it
    std::filesystem::remove_all(dir, ignored);
  }
  std::filesystem::path dir_;
};

// Fetches every part and joins them. A failed part cancels its siblings, and every part
// task has ended before this returns, so none writes into the temporary folder after it
// is gone.
asio::awaitable<Result<StreamedDigests::Record>> fetch_parts_and_join(const DownloadEnv& env, const ManifestEntry& entry,
                                             const std::filesystem::path& target,
                                             const std::filesystem::path& temp_dir) {
  CancellationToken parts_token;
  auto follow_job = env.fetch.token.on_cancel([parts_token] { parts_token.cancel(); });
  FetchEnv part_env = env.fetch;
  part_env.token = parts_token;

  async::AsyncSemaphore permits(kPartsInParallel);
  // Built outside any co_await expression (g++ 12 mishandles owning temporaries there).
  auto executor = co_await asio::this_coro::executor;
  auto cancel_siblings = [parts_token](const jobs::TaskOutcome<PartResult>& outcome) {
    if (!outcome.result) parts_token.cancel();
  };
  jobs::TaskGroup<PartResult> parts(executor, std::move(cancel_siblings));
  for (std::size_t i = 0; i < entry.parts.size(); ++i) {
    if (parts_token.is_cancelled()) break;
    auto permit = co_await permits.acquire();
    if (parts_token.is_cancelled()) break;
    parts.spawn(download_chunk(part_env, env.part_policy, temp_dir, entry.parts[i], i, std::move(permit)));
  }

  Slots slots(entry.parts.size());
  std::optional<LauncherError> first_error;
  for (;;) {
    auto outcome = co_await parts.next();
    if (!outcome) break;
    if (outcome->result) {
      slots[outcome->result->first] = std::move(outcome->result->second);
    } else if (!first_error) {
      first_error = std::move(outcome->result).error();
    }
  }
  if (first_error) co_return fail(std::move(*first_error));
  if (env.fetch.token.is_cancelled()) co_return fail(LauncherError::cancelled());

  // The join is neither paused nor cancelled once it has begun.
  auto join = [&target, &entry, &slots] { return join_parts(target, entry.checksum, slots); };
  co_return co_await async::run_blocking(env.fetch.pool, std::move(join));
}

}  // namespace

asio::awaitable<Status> download_split(const DownloadEnv& env, const ManifestEntry& entry) {
  const std::filesystem::path target = join_game_path(env.game_dir, entry.path);
  if (target.has_parent_path()) {
    std::error_code ec;
    std::filesystem::create_directories(target.parent_path(), ec);
    if (ec) co_return fail(LauncherError::io(ec));
  }
  QHV_CO_TRY_ASSIGN(std::filesystem::path temp_dir, create_temp_folder(env.game_dir));
  TempFolder temp(std::move(temp_dir));
  progress_set_current_file(*env.fetch.tracker, slash_path(entry.path));

  auto joined = co_await fetch_parts_and_join(env, entry, target, temp.path());
  co_await temp.remove(env.fetch.pool);
  if (!joined) co_return fail(std::move(joined).error());
  env.digests->put(entry.path, std::move(*joined));
  progress_file_done(*env.fetch.tracker, entry.path);
  co_return Status{};
}

}  // namespace qhv::install
