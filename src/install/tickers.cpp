#include "install/tickers.h"

#include <asio/experimental/awaitable_operators.hpp>

#include "install/job_log.h"

namespace qhv::install {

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

asio::awaitable<Status> scan_progress_ticker(TickerEnv env, std::string job_id, SharedCounter scanned,
                                             std::uint64_t total) {
  async::IntervalTimer timer(env.clock, env.period);
  for (;;) {
    if (!co_await next_tick(env, timer)) break;
    InstallProgress p;
    p.job_id = job_id;
    p.phase = JobPhase::of(PhaseKind::Scanning);
    p.file_index = scanned->load();
    p.file_count = total;
    emit_progress(*env.events, p);
    if (p.file_index >= total) break;
  }
  co_return Status{};
}

asio::awaitable<Status> download_progress_ticker(TickerEnv env, JobPhase phase, SharedTracker tracker) {
  async::IntervalTimer timer(env.clock, env.period);
  for (;;) {
    if (!co_await next_tick(env, timer)) break;
    emit_progress(*env.events, progress_snapshot(*tracker, phase));
  }
  co_return Status{};
}

}  // namespace qhv::install
