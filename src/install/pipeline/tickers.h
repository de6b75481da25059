// Progress sent every tick while a job scans or downloads.
#pragma once

#include <cstdint>
#include <string>

#include <asio/awaitable.hpp>

#include "core/error.h"
#include "install/pipeline/progress.h"
#include "install/pipeline/scan.h"
#include "jobs/ticker.h"

namespace qhv::install {

using jobs::kTickPeriod;
using jobs::TickerEnv;

// Sends the scan counters at once and then every period, until the job is cancelled, the
// phase is over, or a tick finds every entry checked.
asio::awaitable<Status> scan_progress_ticker(TickerEnv env, std::string job_id, SharedCounter scanned,
                                             std::uint64_t total);

// Sends the tracker's snapshot at once and then every period until stopped or cancelled.
asio::awaitable<Status> download_progress_ticker(TickerEnv env, JobPhase phase, SharedTracker tracker);

}  // namespace qhv::install
