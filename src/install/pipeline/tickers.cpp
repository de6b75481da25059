/*
 * Builds one callback per phase that emits its progress, and hands it to jobs::run_ticker; the
 * callback's result says whether ticking goes on.
 */
#include "install/pipeline/tickers.h"

#include "install/pipeline/job_log.h"

namespace qhv::install {

asio::awaitable<Status> scan_progress_ticker(TickerEnv env, std::string job_id, SharedCounter scanned,
                                             std::uint64_t total) {
  // Copied out first, because env is moved into run_ticker while the callback still needs the
  // events.
  auto events = env.events;
  auto tick = [events, job_id = std::move(job_id), scanned, total] {
    InstallProgress p;
    p.job_id = job_id;
    p.phase = JobPhase::of(PhaseKind::Scanning);
    p.file_index = scanned->load();
    p.file_count = total;
    emit_progress(*events, p);
    // Tested after the emit, so the full count is sent before the ticker ends; a total of 0 ends
    // it after one tick.
    return p.file_index < total;
  };
  co_return co_await jobs::run_ticker(std::move(env), std::move(tick));
}

asio::awaitable<Status> download_progress_ticker(TickerEnv env, JobPhase phase, SharedTracker tracker) {
  auto events = env.events;
  auto tick = [events, phase = std::move(phase), tracker] {
    emit_progress(*events, progress_snapshot(*tracker, phase));
    return true;
  };
  co_return co_await jobs::run_ticker(std::move(env), std::move(tick));
}

}  // namespace qhv::install
