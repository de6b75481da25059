// The progress tickers on a manual clock.
#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>

#include "install/pipeline/tickers.h"
#include "pipeline_recording_sink.h"
#include "async/runtime.h"
#include "support/eventually.h"
#include "support/manual_clock.h"

namespace qhv::install {
namespace {

using namespace std::chrono_literals;

// Runs a ticker on a real worker thread against a clock that the test moves by hand. Waiting for
// conditions uses real time; the ticker's 200 ms periods pass only in next_period.
class InstallTickerTest : public ::testing::Test {
 protected:
  // Takes the sink and tokens as they are at the call, so a test that replaces them must do so
  // before it starts the ticker.
  TickerEnv env() { return TickerEnv{sink, clock, 200ms, job_token, stop}; }

  // Starts the ticker; `ended` turns true when it has returned.
  void start(asio::awaitable<Status> ticker) {
    asio::co_spawn(rt.executor(), std::move(ticker), [this](std::exception_ptr, Status) { ended = true; });
  }
  static bool wait_for(const std::function<bool()>& condition) { return test::eventually(condition); }
  std::size_t count() const { return sink->events().size(); }
  // Lets the ticker reach its next sleep, then moves the clock one period on.
  void next_period() {
    // Moving the clock before the ticker is asleep would not count towards that sleep, and the
    // expected tick would not come.
    ASSERT_TRUE(wait_for([&] { return clock->sleepers() == 1; }));
    clock->advance(200ms);
  }

  std::shared_ptr<test::RecordingSink> sink = std::make_shared<test::RecordingSink>();
  std::shared_ptr<test::ManualClock> clock = std::make_shared<test::ManualClock>();
  CancellationToken job_token;
  CancellationToken stop;
  std::atomic<bool> ended{false};
  // Declared last and therefore destroyed first, before the sink, clock and flag that its thread
  // uses.
  async::Runtime rt{async::RuntimeOptions{.worker_threads = 1}};
};

TEST_F(InstallTickerTest, scan_ticker_sends_at_once_then_each_period_until_everything_is_checked) {
  auto scanned = std::make_shared<std::atomic<std::uint64_t>>(0);
  start(scan_progress_ticker(env(), "j", scanned, 3));
  // Seeing the first event before changing the counter makes sure that it reports 0.
  ASSERT_TRUE(wait_for([&] { return count() == 1; }));  // before any time has passed
  EXPECT_EQ(sink->events()[0].payload["file_index"], 0);
  EXPECT_EQ(sink->events()[0].payload["file_count"], 3);
  EXPECT_EQ(sink->events()[0].payload["phase"]["phase"], "scanning");

  *scanned = 2;
  next_period();
  ASSERT_TRUE(wait_for([&] { return count() == 2; }));
  EXPECT_EQ(sink->events()[1].payload["file_index"], 2);

  *scanned = 3;
  next_period();
  // The tick that reports 3 of 3 is the last; the ticker returns without sleeping again.
  ASSERT_TRUE(wait_for([&] { return ended.load(); }));
  EXPECT_EQ(count(), 3u);
  EXPECT_EQ(sink->events()[2].payload["file_index"], 3);
}

TEST_F(InstallTickerTest, scan_ticker_with_nothing_to_check_sends_one_event) {
  // With a total of 0 the scan is complete at the first tick.
  start(scan_progress_ticker(env(), "j", std::make_shared<std::atomic<std::uint64_t>>(0), 0));
  ASSERT_TRUE(wait_for([&] { return ended.load(); }));
  ASSERT_EQ(count(), 1u);
  EXPECT_EQ(sink->events()[0].payload["file_count"], 0);
}

TEST_F(InstallTickerTest, download_ticker_sends_snapshots_until_stopped_or_cancelled) {
  // Either token must end the ticker. A cancelled token stays cancelled, so each round gets new
  // ones, and a new sink to count from zero.
  for (bool by_job_cancel : {false, true}) {
    SCOPED_TRACE(by_job_cancel);
    job_token = CancellationToken();
    stop = CancellationToken();
    ended = false;
    sink = std::make_shared<test::RecordingSink>();
    auto tracker = new_progress_tracker("j", 2, 100);
    tracker->add_bytes(40);
    start(download_progress_ticker(env(), JobPhase::of(PhaseKind::Downloading), tracker));
    ASSERT_TRUE(wait_for([&] { return count() == 1; }));
    EXPECT_EQ(sink->events()[0].payload["bytes_done"], 40);
    EXPECT_EQ(sink->events()[0].payload["file_count"], 2);
    tracker->file_done("a");
    next_period();
    ASSERT_TRUE(wait_for([&] { return count() == 2; }));
    // The index counts finished files, so one of two gives 1.
    EXPECT_EQ(sink->events()[1].payload["file_index"], 1);
    // The clock does not move after this, so the ticker can only end because cancelling wakes it
    // from its sleep.
    ASSERT_TRUE(wait_for([&] { return clock->sleepers() == 1; }));
    (by_job_cancel ? job_token : stop).cancel();
    ASSERT_TRUE(wait_for([&] { return ended.load(); }));
    // Stopping sends no closing snapshot.
    EXPECT_EQ(count(), 2u);
  }
}

}  // namespace
}  // namespace qhv::install
