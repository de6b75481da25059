// The run time's primitives: token, wake-all signal, semaphore, reader-writer lock,
// clock helpers and the blocking pool.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <stdexcept>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include "support/eventually.h"
#include "async/async_rwlock.h"
#include "async/cancellation.h"
#include "async/clock.h"
#include "async/runtime.h"
#include "async/semaphore.h"
#include "async/wake_signal.h"
#include "support/manual_clock.h"

namespace qhv::async {
namespace {

using namespace std::chrono_literals;
using test::eventually;
using test::ManualClock;

class RuntimeTest : public ::testing::Test {
 protected:
  Runtime rt{RuntimeOptions{.blocking_threads = 2}};
};

// Coroutine code relies on one worker (see the run time's constructor): asking for more is
// a programming error that stops at once rather than racing now and then.
TEST(RuntimeDeathTest, more_than_one_worker_is_refused) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH({ Runtime rt{RuntimeOptions{.worker_threads = 2}}; }, "the run time has one worker; 2 were asked for");
}

TEST_F(RuntimeTest, token_wakes_waiters_and_runs_callbacks_once) {
  CancellationToken token;
  std::atomic<int> woken{0};
  std::atomic<int> callbacks{0};
  for (int i = 0; i < 3; ++i) {
    rt.spawn([](CancellationToken t, std::atomic<int>& n) -> asio::awaitable<void> {
      co_await t.cancelled();
      ++n;
    }(token, woken));
  }
  auto reg = token.on_cancel([&] { ++callbacks; });
  auto dropped = token.on_cancel([&] { callbacks += 100; });
  dropped.reset();  // unregistered before the cancel: never runs

  ASSERT_FALSE(token.is_cancelled());
  CancellationToken copy = token;
  copy.cancel();
  copy.cancel();
  EXPECT_TRUE(token.is_cancelled());
  EXPECT_TRUE(eventually([&] { return woken == 3; }));
  EXPECT_EQ(callbacks, 1);

  // Registering on a cancelled token runs the callback at once; awaiting completes at once.
  bool ran = false;
  auto late = token.on_cancel([&] { ran = true; });
  EXPECT_TRUE(ran);
  rt.block_on(token.cancelled());
}

TEST_F(RuntimeTest, wake_all_signal_counts_only_wakes_after_registration) {
  WakeAllSignal signal;
  signal.notify_waiters();  // nobody registered: stored for nobody
  auto ticket = signal.register_waiter();
  EXPECT_FALSE(rt.block_on(with_timeout(steady_async_clock(), 30ms, signal.wait(ticket))));

  auto before = signal.register_waiter();
  signal.notify_waiters();  // a wake between registration and wait is not lost
  EXPECT_TRUE(rt.block_on(with_timeout(steady_async_clock(), test::kPatience, signal.wait(before))));

  std::atomic<int> woken{0};
  for (int i = 0; i < 4; ++i) {
    rt.spawn([](WakeAllSignal s, std::atomic<int>& n) -> asio::awaitable<void> {
      co_await s.wait(s.register_waiter());
      ++n;
    }(signal, woken));
  }
  ASSERT_TRUE(eventually([&] { return signal.waiting() == 4; }));
  signal.notify_waiters();
  EXPECT_TRUE(eventually([&] { return woken == 4; }));
}

// Coroutine lambdas below take what they use as parameters: captures would live in the
// lambda object, which is gone once the spawning expression ends.
struct SemaphoreBench {
  explicit SemaphoreBench(std::size_t permits) : sem(permits) {}
  AsyncSemaphore sem;
  std::atomic<int> inside{0};
  std::atomic<int> most{0};
  std::atomic<int> done{0};
  std::mutex order_mutex;
  std::vector<int> order;
  WakeAllSignal go;
  WakeAllSignal::Ticket go_ticket = go.register_waiter();
};

asio::awaitable<void> use_permit(SemaphoreBench& b, int i) {
  auto permit = co_await b.sem.acquire();
  {
    std::lock_guard lock(b.order_mutex);
    b.order.push_back(i);
  }
  int now = ++b.inside;
  int seen = b.most.load();
  while (now > seen && !b.most.compare_exchange_weak(seen, now)) {
  }
  co_await b.go.wait(b.go_ticket);
  --b.inside;
  // `done` counts tasks that gave their unit back, so a test that saw it may read
  // `available()`.
  permit.release();
  ++b.done;
}

// Queues `count` tasks one by one, so that their arrival order is known.
void queue_tasks(Runtime& rt, SemaphoreBench& b, int count) {
  for (int i = 0; i < count; ++i) {
    rt.spawn(use_permit(b, i));
    ASSERT_TRUE(eventually([&] { return b.sem.waiting() == static_cast<std::size_t>(i + 1); }));
  }
}

TEST_F(RuntimeTest, semaphore_serves_waiters_in_arrival_order) {
  SemaphoreBench b(1);
  auto held = b.sem.try_acquire();
  ASSERT_TRUE(held);
  EXPECT_FALSE(b.sem.try_acquire());
  queue_tasks(rt, b, 5);
  b.go.notify_waiters();
  held.reset();  // destroying a permit releases it
  ASSERT_TRUE(eventually([&] { return b.done == 5; }));
  EXPECT_EQ(b.order, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(b.sem.available(), 1u);
}

TEST_F(RuntimeTest, semaphore_limits_concurrency) {
  SemaphoreBench b(2);
  auto first = b.sem.try_acquire();
  auto second = b.sem.try_acquire();
  ASSERT_TRUE(first && second);
  queue_tasks(rt, b, 6);
  first->release();
  second->release();
  ASSERT_TRUE(eventually([&] { return b.inside == 2; }));
  // The other four still wait: each release handed its unit to one waiter, none is left
  // over, and only a release lets another in (`most` below would see a fifth enter).
  EXPECT_EQ(b.sem.waiting(), 4u);
  EXPECT_EQ(b.sem.available(), 0u);
  EXPECT_EQ(b.inside, 2);
  b.go.notify_waiters();
  ASSERT_TRUE(eventually([&] { return b.done == 6; }));
  EXPECT_EQ(b.most.load(), 2);
  EXPECT_EQ(b.sem.available(), 2u);
}

TEST_F(RuntimeTest, a_timed_out_semaphore_waiter_gives_up_its_place) {
  AsyncSemaphore sem(1);
  auto held = sem.try_acquire();
  auto clock = steady_async_clock();
  auto got = rt.block_on(with_timeout(clock, 20ms, sem.acquire()));
  EXPECT_FALSE(got.has_value());
  held.reset();
  EXPECT_EQ(sem.available(), 1u);  // the unit did not go to the waiter that left
  auto again = rt.block_on(with_timeout(clock, test::kPatience, sem.acquire()));
  EXPECT_TRUE(again.has_value());
}

// Writes until the test lets it go; `done` is set while the lock is still held.
asio::awaitable<void> write_until_let_go(AsyncRwLock& lock, std::promise<void>& in, WakeAllSignal let_go,
                                         WakeAllSignal::Ticket ticket, std::atomic<bool>& done) {
  auto guard = co_await lock.lock();
  in.set_value();
  co_await let_go.wait(ticket);
  done = true;
}

asio::awaitable<bool> read_before(AsyncRwLock& lock, std::shared_ptr<ManualClock> clock) {
  auto attempt = lock.lock_shared();
  auto limited = with_timeout(std::move(clock), 30ms, std::move(attempt));
  auto got = co_await std::move(limited);
  co_return got.has_value();
}

TEST_F(RuntimeTest, rwlock_shares_readers_and_a_waiting_writer_holds_back_later_readers) {
  AsyncRwLock lock;
  auto clock = steady_async_clock();
  auto r1 = rt.block_on(lock.lock_shared());
  auto r2 = rt.block_on(with_timeout(clock, test::kPatience, lock.lock_shared()));
  ASSERT_TRUE(r2.has_value());  // two readers at once

  std::promise<void> writer_in;
  std::atomic<bool> writer_done{false};
  WakeAllSignal let_go;
  rt.spawn(write_until_let_go(lock, writer_in, let_go, let_go.register_waiter(), writer_done));
  auto writer_future = writer_in.get_future();
  ASSERT_TRUE(eventually([&] { return lock.waiting() == 1; }));
  EXPECT_EQ(writer_future.wait_for(0s), std::future_status::timeout);  // parked behind the readers
  // A reader arriving after the waiting writer queues behind it, and leaves when its time is up.
  auto manual = std::make_shared<ManualClock>();
  auto late_reader = std::async(std::launch::async, [&] { return rt.block_on(read_before(lock, manual)); });
  ASSERT_TRUE(eventually([&] { return lock.waiting() == 2 && manual->sleepers() == 1; }));
  manual->advance(30ms);
  EXPECT_FALSE(late_reader.get());
  EXPECT_EQ(lock.waiting(), 1u);

  r1.unlock();
  r2.reset();
  ASSERT_EQ(writer_future.wait_for(test::kPatience), std::future_status::ready);
  // A reader now waits for the writer to finish.
  auto r3 = std::async(std::launch::async, [&] { return rt.block_on(lock.lock_shared()); });
  ASSERT_TRUE(eventually([&] { return lock.waiting() == 1; }));
  EXPECT_FALSE(writer_done);
  let_go.notify_waiters();
  ASSERT_EQ(r3.wait_for(test::kPatience), std::future_status::ready);
  EXPECT_TRUE(writer_done);
}

asio::awaitable<void> give_up_writing(AsyncRwLock& lock, std::shared_ptr<ManualClock> clock) {
  auto attempt = lock.lock();
  auto limited = with_timeout(std::move(clock), 50ms, std::move(attempt));
  co_await std::move(limited);
}

asio::awaitable<void> read_once(AsyncRwLock& lock, std::atomic<bool>& done) {
  auto guard = co_await lock.lock_shared();
  done = true;
}

TEST_F(RuntimeTest, rwlock_serves_readers_behind_a_writer_that_gave_up) {
  AsyncRwLock lock;
  auto clock = std::make_shared<ManualClock>();
  auto reader = rt.block_on(lock.lock_shared());
  std::atomic<bool> second_reader{false};
  rt.spawn(give_up_writing(lock, clock));  // queues, then leaves when its time is up
  ASSERT_TRUE(eventually([&] { return lock.waiting() == 1 && clock->sleepers() == 1; }));
  rt.spawn(read_once(lock, second_reader));
  ASSERT_TRUE(eventually([&] { return lock.waiting() == 2; }));
  EXPECT_FALSE(second_reader);  // behind the waiting writer
  clock->advance(50ms);
  EXPECT_TRUE(eventually([&] { return second_reader.load(); }));
  EXPECT_EQ(lock.waiting(), 0u);
}

// What the ticking task below shares with its test. Owned by both: the task runs on the
// worker, and may still be running when the test body has returned.
struct Ticker {
  std::atomic<int> ticks{0};
  std::atomic<bool> stop{false};
  std::atomic<bool> done{false};
};

TEST_F(RuntimeTest, interval_timer_ticks_at_once_then_every_period_without_bursts) {
  auto clock = std::make_shared<ManualClock>();
  auto ticker = std::make_shared<Ticker>();
  rt.spawn([](std::shared_ptr<ManualClock> c, std::shared_ptr<Ticker> t) -> asio::awaitable<void> {
    IntervalTimer timer(c, 200ms);
    while (!t->stop) {
      co_await timer.tick();
      ++t->ticks;
    }
    t->done = true;
  }(clock, ticker));
  std::atomic<int>& ticks = ticker->ticks;
  ASSERT_TRUE(eventually([&] { return ticks == 1 && clock->sleepers() == 1; }));  // first tick at once
  EXPECT_EQ(clock->advance(199ms), 0u);  // not due: the timer stays asleep
  EXPECT_EQ(ticks, 1);
  clock->advance(1ms);
  ASSERT_TRUE(eventually([&] { return ticks == 2 && clock->sleepers() == 1; }));
  // Far behind: one tick now, not one for every missed period, and the next a full period
  // after it.
  clock->advance(1000ms);
  ASSERT_TRUE(eventually([&] { return ticks >= 3 && clock->sleepers() == 1; }));
  EXPECT_EQ(ticks, 3);
  EXPECT_EQ(clock->advance(199ms), 0u);
  EXPECT_EQ(ticks, 3);
  clock->advance(1ms);
  ASSERT_TRUE(eventually([&] { return ticks == 4 && clock->sleepers() == 1; }));
  ticker->stop = true;
  clock->advance(1000ms);
  EXPECT_TRUE(eventually([&] { return ticker->done.load(); }));
}

// A task still parked in one of our primitives when its run time ends goes with it, as
// asio's own pending operations do: its frame lets go of what it holds. (Kept, its work would
// outlive the run time, and on Windows an io_context's destructor waits for all of its work.)
TEST(RuntimeEnd, a_task_still_parked_is_destroyed_with_the_run_time) {
  struct Case {
    const char* what;
    std::function<void(Runtime&, std::shared_ptr<int>)> park;
    std::function<std::size_t()> parked;
  };
  auto clock = std::make_shared<ManualClock>();
  WakeAllSignal signal;
  AsyncSemaphore none(0);
  const std::vector<Case> cases = {
      {"a sleep on a clock",
       [&](Runtime& rt, std::shared_ptr<int> held) {
         rt.spawn([](std::shared_ptr<ManualClock> c, std::shared_ptr<int>) -> asio::awaitable<void> {
           co_await c->sleep_for(1h);
         }(clock, std::move(held)));
       },
       [&] { return clock->sleepers(); }},
      {"a wait for a signal",
       [&](Runtime& rt, std::shared_ptr<int> held) {
         rt.spawn([](WakeAllSignal s, std::shared_ptr<int>) -> asio::awaitable<void> {
           co_await s.wait(s.register_waiter());
         }(signal, std::move(held)));
       },
       [&] { return signal.waiting(); }},
      {"a semaphore without units",
       [&](Runtime& rt, std::shared_ptr<int> held) {
         rt.spawn([](AsyncSemaphore& sem, std::shared_ptr<int>) -> asio::awaitable<void> {
           auto permit = co_await sem.acquire();
         }(none, std::move(held)));
       },
       [&] { return none.waiting(); }},
  };
  for (const Case& c : cases) {
    auto held = std::make_shared<int>(7);
    const std::weak_ptr<int> seen = held;
    {
      Runtime rt;
      c.park(rt, std::move(held));
      ASSERT_TRUE(eventually([&] { return c.parked() == 1; })) << c.what;
    }
    EXPECT_TRUE(seen.expired()) << c.what;
    EXPECT_EQ(c.parked(), 0u) << c.what;
  }
}

TEST_F(RuntimeTest, with_timeout_on_a_manual_clock) {
  auto clock = std::make_shared<ManualClock>();
  CancellationToken never;
  auto result = std::async(std::launch::async, [&] {
    return rt.block_on(with_timeout(clock, 15s, never.cancelled()));
  });
  ASSERT_TRUE(eventually([&] { return clock->sleepers() == 1; }));
  clock->advance(14s);
  EXPECT_EQ(result.wait_for(20ms), std::future_status::timeout);
  clock->advance(1s);
  EXPECT_FALSE(result.get());

  CancellationToken soon;
  soon.cancel();
  EXPECT_TRUE(rt.block_on(with_timeout(clock, 15s, soon.cancelled())));
}

TEST_F(RuntimeTest, blocking_work_runs_off_the_workers_and_returns_its_value_or_one_error) {
  auto caller = std::this_thread::get_id();
  auto [value, worker, pool] = rt.block_on([](BlockingExecutor ex) -> asio::awaitable<std::tuple<int, std::thread::id, std::thread::id>> {
    auto here = std::this_thread::get_id();
    auto done = co_await run_blocking(ex, [] { return std::pair{42, std::this_thread::get_id()}; });
    co_return std::tuple{done->first, here, done->second};
  }(rt.blocking_executor()));
  EXPECT_EQ(value, 42);
  EXPECT_NE(worker, pool);
  EXPECT_NE(pool, caller);

  // A task's own Result comes back as it is; an exception becomes one error, by default or
  // through the caller's mapping; nothing is thrown across the await.
  auto outcomes = rt.block_on([](BlockingExecutor ex) -> asio::awaitable<std::vector<Status>> {
    std::vector<Status> out;
    out.push_back(co_await run_blocking(ex, []() -> Status { return fail(LauncherError::not_found("own")); }));
    out.push_back(co_await run_blocking(ex, [] { throw std::runtime_error("boom"); }));
    out.push_back(co_await run_blocking(ex, [] { throw 7; }));
    auto mapped = [](std::string_view d) { return LauncherError::io_message("mapped: " + std::string(d)); };
    out.push_back(co_await run_blocking(ex, [] { throw std::runtime_error("boom"); }, mapped));
    out.push_back(co_await run_blocking(ex, [] {}));
    co_return out;
  }(rt.blocking_executor()));
  ASSERT_EQ(outcomes.size(), 5u);
  EXPECT_EQ(outcomes[0].error(), LauncherError::not_found("own"));
  EXPECT_EQ(outcomes[1].error(), LauncherError::other("background task failed: boom"));
  EXPECT_EQ(outcomes[2].error(), LauncherError::other("background task failed: unknown exception"));
  EXPECT_EQ(outcomes[3].error(), LauncherError::io_message("mapped: boom"));
  EXPECT_TRUE(outcomes[4].has_value());
}

}  // namespace
}  // namespace qhv::async
