// Tickers of a job phase: a task that reports every period while the phase runs, and the
// owner that stops and awaits it when the phase is over, so that no tick of a phase follows
// the event that ends it.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include "core/error.h"
#include "core/events.h"
#include "jobs/task_group.h"
#include "async/cancellation.h"
#include "async/clock.h"

namespace qhv::jobs {

inline constexpr std::chrono::milliseconds kTickPeriod{200};

struct TickerEnv {
  std::shared_ptr<EventSink> events;
  std::shared_ptr<const async::AsyncClock> clock;
  std::chrono::milliseconds period = kTickPeriod;
  async::CancellationToken job_token;  // the job's: a cancel ends the ticker
  async::CancellationToken stop;       // the phase's owner: the phase is over
};

// Calls `tick` at once and then every period, until the job is cancelled, the phase is
// over, or `tick` answers false.
asio::awaitable<Status> run_ticker(TickerEnv env, std::function<bool()> tick);

class PhaseTicker {
 public:
  PhaseTicker(asio::any_io_executor ex, TickerEnv env) : group_(std::move(ex)), env_(std::move(env)) {}
  const TickerEnv& env() const { return env_; }
  void start(asio::awaitable<Status> ticker) { group_.spawn(std::move(ticker)); }
  asio::awaitable<void> stop() {
    env_.stop.cancel();
    co_await group_.drain();
  }

 private:
  TaskGroup<void> group_;
  TickerEnv env_;
};

}  // namespace qhv::jobs
