#include "install/pipeline/download.h"

#include <array>
#include <span>
#include <system_error>

#include <fmt/format.h>

#include "core/paths.h"
#include "install/pipeline/game_path.h"
#include "install/pipeline/pipeline_messages.h"
#include "platform/Random.h"

namespace qhv::install {

void StreamedDigests::put(const std::string& path, Record record) {
  std::lock_guard lock(mutex_);
  records_.insert_or_assign(path, std::move(record));
}

std::optional<StreamedDigests::Record> StreamedDigests::find(const std::string& path) const {
  std::lock_guard lock(mutex_);
  auto it = records_.find(path);
  if (it == records_.end()) return std::nullopt;
  return it->second;
}

std::string part_file_name(std::uint64_t index) { return fmt::format("part_{:06}.bin", index); }

Result<std::filesystem::path> create_temp_folder(const std::filesystem::path& parent) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  LauncherError last_error = LauncherError::io(std::make_error_code(std::errc::file_exists));
  // A name already taken is replaced by another; a handful of tries is plenty for 62^6 names.
  for (int attempt = 0; attempt < 32; ++attempt) {
    std::array<std::byte, 6> random{};
    if (auto filled = platform::fill_random(random); !filled) {
      last_error = std::move(filled).error();
      continue;
    }
    std::string name = ".tmp";
    for (std::byte r : random) name += kAlphabet[std::to_integer<unsigned>(r) % 62];
    std::filesystem::path dir = parent / name;
    // Only the call that makes the folder answers true: a name taken meanwhile is retried.
    std::error_code ec;
    if (std::filesystem::create_directory(dir, ec)) return dir;
    if (ec && ec != std::errc::file_exists) {
      last_error = LauncherError::io(ec);
      break;
    }
  }
  return fail(LauncherError::other(fmt::format(msg::kTempDir, last_error.text())));
}

namespace {

// One attempt at a whole file, in its turn among the job's requests. The unit is kept after a
// failed attempt, for the next one.
asio::awaitable<Status> fetch_in_turn(const DownloadEnv& env, const FetchTarget& target, StreamedFile* streamed,
                                      std::optional<async::SemaphorePermit>& request) {
  if (!request) {
    async::SemaphorePermit unit = co_await env.requests.acquire();
    request.emplace(std::move(unit));
  }
  co_return co_await fetch_to_file(env.fetch, target, streamed, [&request] { request.reset(); });
}

asio::awaitable<Status> download_whole(const DownloadEnv& env, const ManifestEntry& entry) {
  FetchTarget target{to_request_url(join_mirror_url(env.fetch.endpoint, entry.path)),
                     join_game_path(env.game_dir, entry.path), entry.checksum.empty(),
                     byte_limit_for(entry.path, entry.checksum, entry.size), entry.checksum};
  progress_set_current_file(*env.fetch.tracker, slash_path(entry.path));
  // Hashed as it is written; every attempt starts its file, and its digest, anew.
  StreamedFile streamed;
  std::optional<async::SemaphorePermit> request;
  auto fetched = co_await retry_with_policy<void>(env.whole_policy, [&] {
    streamed = StreamedFile{};
    return fetch_in_turn(env, target, &streamed, request);
  });
  // A whole body with another digest stays out of the final path; verification reports it.
  const bool rejected = !fetched && fetched.error().kind() == ErrorKind::Verification && streamed.digest;
  if (!fetched && !rejected) co_return fetched;
  env.digests->put(entry.path, {*streamed.digest, streamed.bytes, !rejected});
  progress_file_done(*env.fetch.tracker, entry.path);
  co_return Status{};
}

}  // namespace

asio::awaitable<Status> download_split(const DownloadEnv& env, const ManifestEntry& entry);

asio::awaitable<Status> download_file(std::shared_ptr<const DownloadEnv> env, ManifestEntry entry,
                                      async::SemaphorePermit permit) {
  (void)permit;  // held until the file is complete or has failed
  if (!is_safe_relative_path(entry.path)) co_return fail(LauncherError::invalid_path(entry.path));
  if (entry.parts.empty()) co_return co_await download_whole(*env, entry);
  const async::SemaphorePermit request = co_await env->requests.acquire();
  co_return co_await download_split(*env, entry);
}

asio::awaitable<Result<std::pair<std::uint64_t, std::filesystem::path>>> download_chunk(
    FetchEnv env, RetryPolicy policy, std::filesystem::path temp_dir, FileChunk chunk, std::uint64_t index,
    async::SemaphorePermit permit) {
  using Out = Result<std::pair<std::uint64_t, std::filesystem::path>>;
  (void)permit;
  // The part is hashed as it is written and checked before it takes its name.
  const FetchTarget target{to_request_url(join_mirror_url(env.endpoint, chunk.path)),
                           temp_dir / part_file_name(index), chunk.checksum.empty(),
                           byte_limit_for(chunk.path, chunk.checksum, chunk.size), chunk.checksum};
  auto fetched = co_await retry_with_policy<void>(policy, [&] { return fetch_to_file(env, target); });
  if (!fetched) co_return Out(std::unexpected(std::move(fetched).error()));
  co_return Out(std::pair(index, target.file));
}

}  // namespace qhv::install
