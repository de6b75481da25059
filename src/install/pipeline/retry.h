// How often one download request is tried again, and when it is not.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include <asio/awaitable.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "core/error.h"

namespace qhv::install {

struct RetryPolicy {
  std::chrono::milliseconds delay{3000};      // waited between two attempts
  std::vector<std::uint16_t> no_retry_statuses;  // a response with one of these ends the tries
  std::uint32_t max_attempts = 0;             // attempts in all, the first included
};

// A file downloaded whole: 15 attempts; one part of a split file: 50. Neither retries a 404.
RetryPolicy whole_file_policy(std::chrono::milliseconds delay = std::chrono::seconds(3));
RetryPolicy part_policy(std::chrono::milliseconds delay = std::chrono::seconds(3));

enum class RetryVerdict { TryAgain, GiveUp };

// The verdict on one failed attempt. A cancellation always ends the tries; so does an HTTP
// answer whose status (carried typed by the error, never read out of its text) is listed,
// and a failure no retry can change: a redirect loop, a redirect to a scheme other than
// http(s), a Content-Length that does not read, a name too long for the file system, a file
// where a folder must be. Everything else (time-outs, refused connections, other statuses,
// other local file errors such as a full or read-only disk) is worth another attempt.
RetryVerdict retry_verdict(const RetryPolicy& policy, const LauncherError& error);

// Runs `attempt` (a callable returning a fresh awaitable<Result<T>> each call) until it
// succeeds, the verdict says give up, or max_attempts attempts have been made, waiting
// `delay` between attempts. The wait is a plain timer: neither pause nor cancel shortens it;
// a cancelled job's next attempt returns cancelled at once.
template <class T, class Attempt>
asio::awaitable<Result<T>> retry_with_policy(const RetryPolicy& policy, Attempt attempt) {
  std::optional<LauncherError> last;
  for (std::uint32_t n = 1; n <= policy.max_attempts; ++n) {
    Result<T> result = co_await attempt();
    if (result) co_return result;
    if (retry_verdict(policy, result.error()) == RetryVerdict::GiveUp) co_return result;
    last = std::move(result).error();
    if (n < policy.max_attempts) {
      asio::steady_timer timer(co_await asio::this_coro::executor, policy.delay);
      std::error_code ec;
      co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    }
  }
  if (last) co_return std::unexpected(std::move(*last));
  co_return std::unexpected(LauncherError::other("retry exhausted"));
}

}  // namespace qhv::install
