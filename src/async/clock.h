// Time for code that waits: a clock that can sleep, an interval timer and a timeout.
//
// Everything that waits takes its clock and its durations as parameters, so tests can run
// retry delays, 200 ms ticks and 15 s watchers on a manual clock in no time.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <variant>

#include <asio/awaitable.hpp>
#include <asio/experimental/awaitable_operators.hpp>

namespace qhv::async {

class AsyncClock {
 public:
  using duration = std::chrono::steady_clock::duration;
  using time_point = std::chrono::steady_clock::time_point;

  virtual ~AsyncClock() = default;

  virtual time_point now() const = 0;
  // Completes when the clock has reached `deadline`. Cancellable through asio's
  // cancellation slots (as with_timeout does).
  virtual asio::awaitable<void> sleep_until(time_point deadline) const = 0;

  asio::awaitable<void> sleep_for(duration d) const { return sleep_until(now() + d); }
};

// The real clock: std::chrono::steady_clock with asio timers on the awaiting executor.
std::shared_ptr<const AsyncClock> steady_async_clock();

// What a timer does with ticks that passed while its caller was busy.
enum class MissedTicks {
  Skip,     // the late tick is delivered at once and the next one a full period after it
  CatchUp,  // ticks stay at start + n * period: every missed one is delivered, one after another
};

// Ticks every `period`; the first tick completes at once. A tick that comes late (the
// caller was busy) is delivered at once; by default the next one is a full period after
// it, so missed ticks are not made up in a burst.
class IntervalTimer {
 public:
  IntervalTimer(std::shared_ptr<const AsyncClock> clock, AsyncClock::duration period,
                MissedTicks missed = MissedTicks::Skip);

  asio::awaitable<void> tick();

 private:
  std::shared_ptr<const AsyncClock> clock_;
  AsyncClock::duration period_;
  MissedTicks missed_;
  std::optional<AsyncClock::time_point> next_;
};

// Runs `op` until the clock reaches `deadline`: its value, or none when the deadline came
// first, in which case `op` is cancelled through its cancellation slot and its result
// dropped. `op` must not throw (the race waits for a successful branch).
template <class T>
asio::awaitable<std::optional<T>> with_deadline(std::shared_ptr<const AsyncClock> clock,
                                                AsyncClock::time_point deadline, asio::awaitable<T> op) {
  using namespace asio::experimental::awaitable_operators;
  // Named first: g++ 12 destroys class-type argument temporaries of a co_await operand twice.
  auto sleep = clock->sleep_until(deadline);
  auto race = std::move(op) || std::move(sleep);
  auto outcome = co_await std::move(race);
  if (outcome.index() == 0) co_return std::optional<T>(std::move(std::get<0>(outcome)));
  co_return std::nullopt;
}

// The same with a time limit from now.
template <class T>
asio::awaitable<std::optional<T>> with_timeout(std::shared_ptr<const AsyncClock> clock,
                                               AsyncClock::duration limit, asio::awaitable<T> op) {
  const auto deadline = clock->now() + limit;
  auto race = with_deadline(std::move(clock), deadline, std::move(op));  // named: see above
  co_return co_await std::move(race);
}

// The instant `limit` after `start`, or the clock's last instant when that lies beyond it.
AsyncClock::time_point saturating_deadline(AsyncClock::time_point start, std::uint64_t limit_ms);

// The same for work without a value: true when it finished within `limit`.
asio::awaitable<bool> with_timeout(std::shared_ptr<const AsyncClock> clock, AsyncClock::duration limit,
                                   asio::awaitable<void> op);

}  // namespace qhv::async
