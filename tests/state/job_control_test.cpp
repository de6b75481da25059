// The job registry, the pause gate and their races.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "support/eventually.h"
#include "async/clock.h"
#include "state/job_control.h"
#include "async/runtime.h"

namespace qhv {
namespace {

using namespace std::chrono_literals;
using test::eventually;

struct Job {
  std::string id;
  CancellationToken token;
  std::shared_ptr<PauseGate> gate = std::make_shared<PauseGate>();
};

Job start_job(JobRegistry& registry, std::string id) {
  Job job;
  job.id = std::move(id);
  register_job(registry, job.id, job.token, job.gate);
  return job;
}

class JobControlTest : public ::testing::Test {
 protected:
  // A task that waits at the gate and records that it came out, and whether it saw the
  // token cancelled when it did.
  std::shared_future<bool> wait_at_gate(const Job& job) {
    auto done = std::make_shared<std::promise<bool>>();
    std::shared_future<bool> result = done->get_future().share();
    rt.spawn([](Job j, std::shared_ptr<std::promise<bool>> p) -> asio::awaitable<void> {
      co_await wait_while_paused(j.gate, j.token);
      p->set_value(j.token.is_cancelled());
    }(job, done));
    return result;
  }

  async::Runtime rt;
  JobRegistry registry;
};

TEST_F(JobControlTest, unknown_or_finished_job_ids_answer_false_and_change_nothing) {
  auto job = start_job(registry, "job-a");
  EXPECT_FALSE(set_job_paused(registry, "nope", true));
  EXPECT_FALSE(cancel_job(registry, "nope"));
  EXPECT_FALSE(job.gate->paused);
  EXPECT_FALSE(job.token.is_cancelled());

  unregister_job(registry, "job-a");
  unregister_job(registry, "job-a");  // absent: no error
  EXPECT_FALSE(set_job_paused(registry, "job-a", true));
  EXPECT_FALSE(cancel_job(registry, "job-a"));
  EXPECT_FALSE(job.gate->paused);
  EXPECT_FALSE(job.token.is_cancelled());
}

TEST_F(JobControlTest, pausing_twice_then_resuming_once_lets_the_job_go_on) {
  auto job = start_job(registry, "job-a");
  EXPECT_TRUE(set_job_paused(registry, job.id, true));
  EXPECT_TRUE(set_job_paused(registry, job.id, true));
  auto out = wait_at_gate(job);
  ASSERT_TRUE(eventually([&] { return job.gate->notify.waiting() == 1; }));
  EXPECT_EQ(out.wait_for(20ms), std::future_status::timeout);

  EXPECT_TRUE(set_job_paused(registry, job.id, false));
  ASSERT_EQ(out.wait_for(test::kPatience), std::future_status::ready);
  EXPECT_FALSE(out.get());
}

TEST_F(JobControlTest, resuming_a_running_job_answers_true_and_wakes_nobody) {
  auto job = start_job(registry, "job-a");
  auto ticket = job.gate->notify.register_waiter();
  EXPECT_TRUE(set_job_paused(registry, job.id, false));
  EXPECT_FALSE(job.gate->paused);
  auto woken = rt.block_on(async::with_timeout(async::steady_async_clock(), 30ms, job.gate->notify.wait(ticket)));
  EXPECT_FALSE(woken);
}

TEST_F(JobControlTest, cancelling_a_paused_job_wakes_its_waiters_who_then_see_the_cancel) {
  auto job = start_job(registry, "job-a");
  set_job_paused(registry, job.id, true);
  std::vector<std::shared_future<bool>> outs;
  for (int i = 0; i < 3; ++i) outs.push_back(wait_at_gate(job));
  ASSERT_TRUE(eventually([&] { return job.gate->notify.waiting() == 3; }));

  EXPECT_TRUE(cancel_job(registry, job.id));
  EXPECT_FALSE(job.gate->paused);
  for (auto& out : outs) {
    ASSERT_EQ(out.wait_for(test::kPatience), std::future_status::ready);
    EXPECT_TRUE(out.get());
  }
  // The entry stays until the job's task removes it.
  EXPECT_TRUE(registry.find(job.id).has_value());
}

// A pause that comes after the cancel would otherwise hold the job for ever.
TEST_F(JobControlTest, a_pause_after_a_cancel_does_not_hold_the_job) {
  auto job = start_job(registry, "job-a");
  EXPECT_TRUE(cancel_job(registry, job.id));
  EXPECT_TRUE(set_job_paused(registry, job.id, true));
  EXPECT_TRUE(job.gate->paused);
  auto out = wait_at_gate(job);
  ASSERT_EQ(out.wait_for(test::kPatience), std::future_status::ready);
  EXPECT_TRUE(out.get());

  // And a task already waiting when the cancel comes, paused again right after it.
  auto other = start_job(registry, "job-b");
  set_job_paused(registry, other.id, true);
  auto waiting = wait_at_gate(other);
  ASSERT_TRUE(eventually([&] { return other.gate->notify.waiting() == 1; }));
  other.token.cancel();  // the run cancels its own token, without lifting the pause
  ASSERT_EQ(waiting.wait_for(test::kPatience), std::future_status::ready);
  EXPECT_TRUE(waiting.get());
}

TEST_F(JobControlTest, jobs_are_controlled_independently_and_end_on_their_own) {
  auto a = start_job(registry, "job-a");
  auto b = start_job(registry, "job-b");
  EXPECT_EQ(registry.size(), 2u);
  EXPECT_TRUE(set_job_paused(registry, "job-a", true));
  EXPECT_TRUE(cancel_job(registry, "job-b"));
  EXPECT_TRUE(a.gate->paused);
  EXPECT_FALSE(a.token.is_cancelled());
  EXPECT_FALSE(b.gate->paused);
  EXPECT_TRUE(b.token.is_cancelled());

  unregister_job(registry, "job-b");
  EXPECT_EQ(registry.size(), 1u);
  EXPECT_TRUE(registry.find("job-a").has_value());
  // Removing an entry neither cancels nor frees the job's own controls.
  unregister_job(registry, "job-a");
  EXPECT_TRUE(a.gate->paused);
  EXPECT_FALSE(a.token.is_cancelled());
}

TEST_F(JobControlTest, registering_an_id_again_replaces_the_entry_without_cancelling_the_old_job) {
  auto first = start_job(registry, "same");
  auto second = start_job(registry, "same");
  EXPECT_EQ(registry.size(), 1u);
  cancel_job(registry, "same");
  EXPECT_TRUE(second.token.is_cancelled());
  EXPECT_FALSE(first.token.is_cancelled());
}

// Resumes and cancels racing the task's own steps: whatever the interleaving, every wait
// ends. A lost wake would leave a task waiting and the future unready.
TEST_F(JobControlTest, resume_and_cancel_racing_the_wait_never_lose_a_wake) {
  for (int round = 0; round < 400; ++round) {
    auto job = start_job(registry, "race-" + std::to_string(round));
    set_job_paused(registry, job.id, true);
    auto out = wait_at_gate(job);
    if (round % 3 == 0) std::this_thread::yield();
    if (round % 2 == 0) {
      set_job_paused(registry, job.id, false);
    } else {
      cancel_job(registry, job.id);
      set_job_paused(registry, job.id, true);  // a late pause must not matter
    }
    ASSERT_EQ(out.wait_for(test::kPatience), std::future_status::ready) << "round " << round;
    EXPECT_EQ(out.get(), round % 2 == 1);
    unregister_job(registry, job.id);
  }
}

}  // namespace
}  // namespace qhv
