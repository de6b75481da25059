// Progress sent every tick while a job scans or downloads.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include <asio/awaitable.hpp>

#include "core/error.h"
#include "core/events.h"
#include "install/progress.h"
#include "install/scan.h"
#include "state/clock.h"
#include "state/job_control.h"

namespace qhv::install {

inline constexpr std::chrono::milliseconds kTickPeriod{200};

struct TickerEnv {
  std::shared_ptr<EventSink> events;
  std::shared_ptr<const async::AsyncClock> clock;
  std::chrono::milliseconds period = kTickPeriod;
  CancellationToken job_token;  // the job's: a cancel ends the ticker
  CancellationToken stop;       // the pipeline's: the phase is over
};

// Sends the scan counters at once and then every period, until the job is cancelled, the
// phase is over, or a tick finds every entry checked.
asio::awaitable<Status> scan_progress_ticker(TickerEnv env, std::string job_id, SharedCounter scanned,
                                             std::uint64_t total);

// Sends the tracker's snapshot at once and then every period until stopped or cancelled.
asio::awaitable<Status> download_progress_ticker(TickerEnv env, JobPhase phase, SharedTracker tracker);

}  // namespace qhv::install
