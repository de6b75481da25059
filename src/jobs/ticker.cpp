#include "jobs/ticker.h"

#include <asio/experimental/awaitable_operators.hpp>

namespace qhv::jobs {

namespace {

// Waits for the next tick; false when the ticker should end instead.
asio::awaitable<bool> next_tick(const TickerEnv& env, async::IntervalTimer& timer) {
  using namespace asio::experimental::awaitable_operators;
  if (env.job_token.is_cancelled() || env.stop.is_cancelled()) co_return false;
  // The operands are named and combined outside the co_await: g++ 12 destroys class-type
  // temporaries that appear as arguments inside a co_await expression twice.
  auto cancelled = env.job_token.cancelled();
  auto stopped = env.stop.cancelled();
  auto tick = timer.tick();
  auto ends = std::move(cancelled) || std::move(stopped);
  auto first = std::move(ends) || std::move(tick);
  auto which = co_await std::move(first);
  co_return which.index() == 2;  // the variant is flat: cancelled, stopped, tick
}

}  // namespace

asio::awaitable<Status> run_ticker(TickerEnv env, std::function<bool()> tick) {
  async::IntervalTimer timer(env.clock, env.period);
  for (;;) {
    if (!co_await next_tick(env, timer)) break;
    if (!tick()) break;
  }
  co_return Status{};
}

}  // namespace qhv::jobs
