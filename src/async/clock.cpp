/*
 * Implements waiting on the steady clock, periodic ticks and time limits. The timer and the
 * timeout reach time only through the AsyncClock they are given, so another clock can drive them.
 * The interval timer keeps just the next due instant and moves it on with each tick.
 */
#include "async/clock.h"

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

namespace qhv::async {

namespace {

class SteadyAsyncClock final : public AsyncClock {
 public:
  time_point now() const override { return std::chrono::steady_clock::now(); }

  asio::awaitable<void> sleep_until(time_point deadline) const override {
    asio::steady_timer timer(co_await asio::this_coro::executor, deadline);
    co_await timer.async_wait(asio::use_awaitable);
  }
};

}  // namespace

std::shared_ptr<const AsyncClock> steady_async_clock() {
  static const auto clock = std::make_shared<const SteadyAsyncClock>();
  return clock;
}

IntervalTimer::IntervalTimer(std::shared_ptr<const AsyncClock> clock, AsyncClock::duration period,
                             MissedTicks missed)
    : clock_(std::move(clock)), period_(period), missed_(missed) {}

asio::awaitable<void> IntervalTimer::tick() {
  auto now = clock_->now();
  if (!next_) {
    next_ = now + period_;
    co_return;
  }
  if (*next_ > now) {
    co_await clock_->sleep_until(*next_);
    *next_ += period_;
    // Woken a period late or more (a stalled thread, a suspended machine): this tick is the
    // late one, and the next is a full period after it rather than due at once.
    if (missed_ == MissedTicks::Skip) {
      const auto woke = clock_->now();
      // With a period of 200 ms and a tick due at 400, waking at 650 moves the next from 600 to
      // 850; waking at 590 leaves it at 600.
      if (*next_ <= woke) next_ = woke + period_;
    }
  } else if (missed_ == MissedTicks::CatchUp) {
    *next_ += period_;
  } else {
    // A tick due at 400 but asked for at 1050 sets the next to 1250; catching up sets 600 instead,
    // so three more ticks complete at once.
    next_ = now + period_;
  }
}

AsyncClock::time_point saturating_deadline(AsyncClock::time_point start, std::uint64_t limit_ms) {
  using std::chrono::milliseconds;
  const auto last = AsyncClock::time_point::max();
  const auto room = std::chrono::duration_cast<milliseconds>(last - start).count();
  // Testing for room first keeps a negative value out of the unsigned cast, and a limit below room
  // fits the signed count.
  if (room <= 0 || limit_ms >= static_cast<std::uint64_t>(room)) return last;
  return start + milliseconds(static_cast<milliseconds::rep>(limit_ms));
}

asio::awaitable<bool> with_timeout(std::shared_ptr<const AsyncClock> clock, AsyncClock::duration limit,
                                   asio::awaitable<void> op) {
  using namespace asio::experimental::awaitable_operators;
  auto sleep = clock->sleep_for(limit);  // named: see the template in clock.h
  auto race = std::move(op) || std::move(sleep);
  auto outcome = co_await std::move(race);
  // Index 0 is the first operand of the race, the work itself.
  co_return outcome.index() == 0;
}

}  // namespace qhv::async
