#include "install/server/stream_to_file.h"

#include <algorithm>
#include <charconv>
#include <system_error>

#include "core/sha256.h"
#include "core/unicode.h"
#include "platform/Files.h"
#include "platform/side_file.h"

namespace qhv::install {

std::optional<std::uint64_t> declared_body_length(const http::Response& response) {
  if (auto coding = response.header("Content-Encoding")) {
    const std::string_view name = trim_white_space(*coding);
    if (!name.empty() && !ascii_iequals(name, "identity")) return std::nullopt;
  }
  auto text = response.header("Content-Length");
  if (!text) return std::nullopt;
  const std::string_view digits = trim_white_space(*text);
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

namespace {

// Pieces are gathered up to this size before one hand-off to the pool writes and hashes them.
constexpr std::size_t kWriteBatch = 512 * 1024;

// The side file being written. Every blocking step runs on the pool; the worker only keeps
// the batch that is being gathered.
class SideWriter {
 public:
  SideWriter(async::BlockingExecutor pool, std::shared_ptr<const platform::FileSystem> files,
             std::filesystem::path side, platform::File file, bool digest)
      : pool_(pool), files_(std::move(files)), side_(std::move(side)), file_(std::move(file)) {
    if (digest) sha_.emplace();
  }

  // Adds a piece to the batch; a big piece that finds the batch empty becomes it.
  void take(std::string& piece) {
    if (batch_.empty() && piece.size() >= kWriteBatch) {
      batch_.swap(piece);
      return;
    }
    batch_.insert(batch_.end(), piece.begin(), piece.end());
  }
  // Room for the first batch of a body of `bytes`, taken at once rather than grown piece by piece.
  void expect(std::uint64_t bytes) { batch_.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(bytes, kWriteBatch))); }
  std::size_t batched() const { return batch_.size(); }

  // Writes (and hashes) the gathered batch.
  asio::awaitable<Status> flush() {
    if (batch_.empty()) co_return Status{};
    co_return co_await async::run_blocking(pool_, [this] { return write_batch(); });
  }

  // The digest of the bytes written so far (empty when not hashing); ends the digest.
  std::string finish_digest() { return sha_ ? sha_->finish_hex() : std::string(); }

  // Closes and removes the side file. A failure to remove is ignored: the next job in the
  // folder removes side files that were left.
  asio::awaitable<void> discard() {
    auto remove = [this] {
      (void)file_.close();
      (void)files_->remove(side_);
    };
    (void)co_await async::run_blocking(pool_, std::move(remove));
  }

  // Writes what is left, ends the digest, lets `check` judge the whole body, syncs, closes and
  // renames the side file over `final_path`: one call on the pool, so that a file's end costs
  // one hand-over however many steps it takes.
  asio::awaitable<Status> finish(const std::filesystem::path& final_path,
                                 const std::function<Status(const StreamedFile&)>& check, StreamedFile& streamed) {
    auto finish = [this, &final_path, &check, &streamed]() -> Status {
      QHV_TRY(write_batch());
      streamed.bytes = written_;
      if (sha_) streamed.digest = finish_digest();
      if (check) QHV_TRY(check(streamed));
      // The data is on the device before the name points at it.
      QHV_TRY(file_.sync());
      QHV_TRY(file_.close());
      return platform::replace_file(side_, final_path);
    };
    co_return co_await async::run_blocking(pool_, std::move(finish));
  }

 private:
  // On the pool.
  Status write_batch() {
    if (batch_.empty()) return {};
    const std::string_view bytes(batch_.data(), batch_.size());
    Status s = file_.write_all(bytes);
    if (s && sha_) sha_->update(bytes);
    if (s) written_ += batch_.size();
    batch_.clear();
    return s;
  }

  async::BlockingExecutor pool_;
  std::shared_ptr<const platform::FileSystem> files_;
  std::filesystem::path side_;
  platform::File file_;
  std::optional<Sha256> sha_;
  std::string batch_;
  std::uint64_t written_ = 0;
};

Status make_parent_folders(const platform::FileSystem& files, const std::filesystem::path& file) {
  if (!file.has_parent_path()) return {};
  return files.create_folders(file.parent_path());
}

Result<std::pair<std::filesystem::path, platform::File>> create_side_file(const std::filesystem::path& file) {
  // A name taken meanwhile (by a file left from an earlier run) is replaced by another.
  for (int attempt = 0; attempt < 8; ++attempt) {
    QHV_TRY_ASSIGN(std::filesystem::path side, platform::side_file_for(file));
    QHV_TRY_ASSIGN(std::optional<platform::File> created, platform::File::create_new(side));
    if (created) return std::pair(std::move(side), std::move(*created));
  }
  return fail(LauncherError::io(std::make_error_code(std::errc::file_exists)));
}

}  // namespace

asio::awaitable<Result<StreamedFile>> stream_to_file(http::HttpClient client, http::Request request,
                                                     std::filesystem::path file, StreamHooks hooks) {
  using Out = Result<StreamedFile>;
  const auto& token = hooks.token;
  request.stall_timeout = hooks.stall_limit;
  if (hooks.head_timeout) request.head_timeout = hooks.head_timeout;
  request.cancel = token;
  auto response = co_await client.send(std::move(request));
  if (!response) co_return Out(std::unexpected(hooks.send_failed(response.error())));
  if (!response->is_success()) co_return Out(std::unexpected(hooks.bad_status(response->status())));

  StreamedFile streamed;
  streamed.declared = declared_body_length(*response);
  std::optional<http::Response> body(std::move(*response));
  const std::uint64_t limit = streamed.declared ? std::min(hooks.max_bytes, *streamed.declared) : hooks.max_bytes;

  // A caller's own folder step runs here; the default one runs on the pool with the creation.
  if (hooks.prepare) QHV_CO_TRY(hooks.prepare());
  auto create = [&file, files = hooks.files,
                 make_folders = !hooks.prepare]() -> Result<std::pair<std::filesystem::path, platform::File>> {
    if (make_folders) QHV_TRY(make_parent_folders(*files, file));
    return create_side_file(file);
  };
  auto created = co_await async::run_blocking(hooks.pool, std::move(create));
  if (!created) co_return Out(std::unexpected(std::move(created).error()));
  SideWriter writer(hooks.pool, hooks.files, std::move(created->first), std::move(created->second), hooks.digest);
  if (streamed.declared) writer.expect(limit);


  // Every way out but success goes through one removal of the side file.
  std::optional<LauncherError> failure;
  std::uint64_t seen = 0;
  std::string piece;
  bool told_received = false;
  for (;;) {
    if (!told_received && hooks.received && body->body_received()) {
      told_received = true;
      hooks.received();
    }
    auto more = co_await body->read_chunk(piece);
    // A cancel aborts the transfer, so it can also show up as a broken body.
    if (token.is_cancelled()) {
      failure = LauncherError::cancelled();
      break;
    }
    if (!more) {
      failure = hooks.body_failed(more.error());
      break;
    }
    if (!*more) break;
    seen += piece.size();
    if (seen > limit) {
      Status written = co_await writer.flush();
      failure = written ? hooks.too_long(seen, writer.finish_digest()) : std::move(written).error();
      break;
    }
    const std::uint64_t added = piece.size();
    writer.take(piece);
    if (hooks.progress) hooks.progress(added, seen, streamed.declared);
    const bool paused = hooks.gate && hooks.gate->paused.load(std::memory_order_acquire);
    if (writer.batched() >= kWriteBatch || paused) {
      if (Status s = co_await writer.flush(); !s) {
        failure = std::move(s).error();
        break;
      }
    }
    if (paused) {
      co_await wait_while_paused(hooks.gate, token);
      if (token.is_cancelled()) {
        failure = LauncherError::cancelled();
        break;
      }
    }
  }
  // The transfer and its buffers go before the file is finished (a body cut short is aborted).
  body.reset();
  if (!failure && !told_received && hooks.received) hooks.received();
  if (!failure) {
    if (Status s = co_await writer.finish(file, hooks.check, streamed); !s) failure = std::move(s).error();
  }
  if (failure) {
    co_await writer.discard();
    co_return Out(std::unexpected(std::move(*failure)));
  }
  co_return Out(std::move(streamed));
}

}  // namespace qhv::install
