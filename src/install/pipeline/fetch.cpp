#include "install/pipeline/fetch.h"

#include <limits>
#include <optional>

#include <fmt/format.h>

#include "install/pipeline/pipeline_messages.h"
#include "platform/Files.h"

namespace qhv::install {

LauncherError request_send_error(const std::string& address, const http::Error& e) {
  switch (e.kind) {
    case http::ErrorKind::Cancelled: return LauncherError::cancelled();
    case http::ErrorKind::HeadTimeout:
      // The text names the production limit; tests shorten the limit, not the message.
      return LauncherError::http(fmt::format(msg::kNoHead, address), http::failure_of(e.kind));
    default:
      return LauncherError::http(fmt::format(msg::kSendFailed, address, e.message), http::failure_of(e.kind));
  }
}

std::optional<ByteLimit> byte_limit_for(const std::string& path, const std::string& checksum, std::uint64_t size) {
  if (checksum.empty() || size == 0) return std::nullopt;
  constexpr std::uint64_t kSlack = 16u << 20;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  const std::uint64_t bound = size > (kMax - kSlack) / 2 ? kMax : 2 * size + kSlack;
  return ByteLimit{bound, path, checksum};
}

asio::awaitable<Status> fetch_to_file(const FetchEnv& env, const FetchTarget& target, Sha256* digest) {
  if (env.token.is_cancelled()) co_return fail(LauncherError::cancelled());
  co_await wait_while_paused(env.gate, env.token);
  if (env.token.is_cancelled()) co_return fail(LauncherError::cancelled());

  http::Request request;
  request.url = target.address;
  for (auto& [name, value] : channel_key_headers(env.endpoint)) request.headers.push_back({name, value});
  request.head_timeout = env.head_timeout;
  request.https_redirects_only = target.https_redirects_only;
  request.cancel = env.token;

  auto response = co_await env.client.send(std::move(request));
  if (!response) co_return fail(request_send_error(target.address, response.error()));
  if (!response->is_success()) {
    co_return fail(LauncherError::http(fmt::format(msg::kBadStatus, target.address, response->status()),
                                       response->status()));
  }

  std::error_code ec;
  if (target.file.has_parent_path()) {
    std::filesystem::create_directories(target.file.parent_path(), ec);
    if (ec) co_return fail(LauncherError::io(ec));
  }
  QHV_CO_TRY_ASSIGN(platform::File out, platform::File::open(target.file, platform::FileMode::WriteTruncate));

  auto drop_file = [&](LauncherError reason) -> Status {
    (void)out.close();  // the partial file is removed next
    std::error_code ignored;
    std::filesystem::remove(target.file, ignored);
    return fail(std::move(reason));
  };
  auto cancelled_mid_body = [&]() -> Status { return drop_file(LauncherError::cancelled()); };

  std::uint64_t written = 0;
  std::string piece;
  for (;;) {
    auto more = co_await response->read_chunk(piece);
    if (env.token.is_cancelled()) co_return cancelled_mid_body();
    if (!more) {
      co_return fail(LauncherError::http(fmt::format(msg::kReadBody, more.error().message),
                                         http::failure_of(more.error().kind)));
    }
    if (!*more) break;
    written += piece.size();
    if (target.limit && written > target.limit->max_bytes) {
      std::string actual = digest != nullptr ? digest->finish_hex() : std::string();
      co_return drop_file(LauncherError::verification(target.limit->path, target.limit->checksum, std::move(actual)));
    }
    QHV_CO_TRY(out.write_all(piece));
    if (digest != nullptr) digest->update(piece);
    progress_add_bytes(*env.tracker, piece.size());
    if (env.gate->paused.load(std::memory_order_acquire)) {
      co_await wait_while_paused(env.gate, env.token);
      if (env.token.is_cancelled()) co_return cancelled_mid_body();
    }
  }

  // The data must be on the device before the file counts as downloaded; the sync can take
  // long for big files, so it runs off the workers.
  auto sync = [&out] { return out.sync(); };
  Status synced = co_await async::run_blocking(env.pool, std::move(sync));
  if (!synced) co_return synced;
  co_return out.close();
}

}  // namespace qhv::install
