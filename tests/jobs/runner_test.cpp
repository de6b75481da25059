// The job runner: registration, the folder claim, and exactly one final event however the
// body ends.
#include <atomic>
#include <mutex>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include "jobs/messages.h"
#include "jobs/runner.h"
#include "support/eventually.h"
#include "support/recording_events.h"

namespace qhv::jobs {
namespace {

using test::eventually;

// What the final event saw, recorded when the runner called it.
struct End {
  std::string id;
  Status end;
  bool registered = false;  // the job was still in the registry
  bool claimed = false;     // its folder was still claimed
};

class JobRunnerTest : public ::testing::Test {
 protected:
  JobHost host() { return {sink, rt.executor(), rt.blocking_executor(), registry, claims}; }

  Result<std::string> start(JobBody body, std::optional<std::filesystem::path> folder = kFolder) {
    JobSpec spec;
    spec.folder = std::move(folder);
    spec.body = std::move(body);
    spec.final_event = [this](const JobContext& job, const Status& end) {
      std::lock_guard lock(mutex);
      ends.push_back({job.id, end, registry->find(job.id).has_value(), claims->is_claimed(kFolder)});
    };
    return start_job(host(), std::move(spec));
  }

  bool ended(const std::string& id) {
    return eventually([&] { return !registry->find(id); });
  }

  std::vector<End> ends_of(const std::string& id) {
    std::lock_guard lock(mutex);
    std::vector<End> out;
    for (const End& e : ends) {
      if (e.id == id) out.push_back(e);
    }
    return out;
  }

  // A body that waits until the job is cancelled, past the pause gate.
  static JobBody waits_for_cancel() {
    return [](JobContext job) -> asio::awaitable<Status> {
      co_await job.control.cancel_token.cancelled();
      if (!co_await job.checkpoint()) co_return fail(LauncherError::cancelled());
      co_return Status{};
    };
  }

  static inline const std::filesystem::path kFolder = "/lib/QHV Library/LIVE";
  async::Runtime rt{async::RuntimeOptions{.worker_threads = 1, .blocking_threads = 1}};
  std::shared_ptr<test::RecordingEventSink> sink = std::make_shared<test::RecordingEventSink>();
  std::shared_ptr<JobRegistry> registry = std::make_shared<JobRegistry>();
  std::shared_ptr<FolderClaims> claims = FolderClaims::create();
  std::mutex mutex;
  std::vector<End> ends;
};

TEST_F(JobRunnerTest, every_end_of_a_body_sends_one_final_event_before_the_folder_and_the_entry_are_freed) {
  struct Case {
    std::string name;
    JobBody body;
    Status expected;
  };
  const Case cases[] = {
      {"success", [](JobContext) -> asio::awaitable<Status> { co_return Status{}; }, Status{}},
      {"failure", [](JobContext) -> asio::awaitable<Status> { co_return fail(LauncherError::http("boom")); },
       fail(LauncherError::http("boom"))},
      {"cancel", [](JobContext) -> asio::awaitable<Status> { co_return fail(LauncherError::cancelled()); },
       fail(LauncherError::cancelled())},
      {"exception in the body",
       [](JobContext) -> asio::awaitable<Status> {
         throw std::runtime_error("broken");
         co_return Status{};
       },
       fail(LauncherError::other("broken"))},
      {"exception before the body's first await", [](JobContext) -> asio::awaitable<Status> { throw 7; },
       fail(LauncherError::other(std::string(msg::kJobEndedAbnormally)))},
      {"no body at all", JobBody{}, fail(LauncherError::other("bad_function_call"))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto id = start(c.body);
    ASSERT_TRUE(id);
    ASSERT_TRUE(ended(*id));
    const auto seen = ends_of(*id);
    ASSERT_EQ(seen.size(), 1u);
    if (c.name == "no body at all") {
      // The library's own text for an empty std::function; only the kind is ours.
      ASSERT_FALSE(seen[0].end);
      EXPECT_EQ(seen[0].end.error().kind(), ErrorKind::Other);
    } else {
      EXPECT_EQ(seen[0].end, c.expected);
    }
    EXPECT_TRUE(seen[0].registered);
    EXPECT_TRUE(seen[0].claimed);
    EXPECT_FALSE(claims->is_claimed(kFolder));
  }
  EXPECT_EQ(registry->size(), 0u);
}

TEST_F(JobRunnerTest, a_busy_folder_refuses_the_start_with_nothing_done) {
  auto first = start(waits_for_cancel());
  ASSERT_TRUE(first);
  for (const char* same : {"/lib/QHV Library/LIVE", "/lib/qhv library/live/sub", "/lib/QHV Library"}) {
    auto again = start(waits_for_cancel(), std::filesystem::path(same));
    ASSERT_FALSE(again) << same;
    EXPECT_EQ(again.error(), LauncherError::other(std::string(msg::kFolderBusy)));
  }
  EXPECT_EQ(registry->size(), 1u);
  // A job without a folder claims nothing and runs beside it.
  auto free = start(waits_for_cancel(), std::nullopt);
  ASSERT_TRUE(free);
  EXPECT_NE(*free, *first);

  ASSERT_TRUE(cancel_job(*registry, *first));
  ASSERT_TRUE(cancel_job(*registry, *free));
  ASSERT_TRUE(ended(*first));
  ASSERT_TRUE(ended(*free));
  EXPECT_EQ(ends_of(*first).at(0).end, fail(LauncherError::cancelled()));
  auto later = start([](JobContext) -> asio::awaitable<Status> { co_return Status{}; });
  ASSERT_TRUE(later);
  ASSERT_TRUE(ended(*later));
  EXPECT_TRUE(sink->events().empty());  // the runner itself tells the page nothing
}

TEST_F(JobRunnerTest, the_answered_id_pauses_and_cancels_the_job_at_once) {
  // Paused from the moment the id is answered, then cancelled: the checkpoint lets the
  // cancel through the pause.
  auto paused = start(waits_for_cancel());
  ASSERT_TRUE(paused);
  ASSERT_TRUE(set_job_paused(*registry, *paused, true));
  ASSERT_TRUE(cancel_job(*registry, *paused));
  ASSERT_TRUE(ended(*paused));
  EXPECT_EQ(ends_of(*paused).at(0).end, fail(LauncherError::cancelled()));

  // A body that reaches its checkpoint once `go` is cancelled: held there while paused,
  // through once resumed.
  CancellationToken go;
  std::atomic<bool> passed{false};
  auto resumed = start([&passed, go](JobContext job) -> asio::awaitable<Status> {
    co_await go.cancelled();
    if (!co_await job.checkpoint()) co_return fail(LauncherError::cancelled());
    passed = true;
    co_return Status{};
  });
  ASSERT_TRUE(resumed);
  ASSERT_TRUE(set_job_paused(*registry, *resumed, true));
  const std::shared_ptr<PauseGate> gate = registry->find(*resumed)->pause_gate;
  go.cancel();
  ASSERT_TRUE(eventually([&] { return gate->notify.waiting() == 1; }));
  EXPECT_FALSE(passed);
  ASSERT_TRUE(set_job_paused(*registry, *resumed, false));
  ASSERT_TRUE(ended(*resumed));
  EXPECT_TRUE(passed);
  EXPECT_EQ(ends_of(*resumed).at(0).end, Status{});
  EXPECT_FALSE(set_job_paused(*registry, *resumed, true));
  EXPECT_FALSE(cancel_job(*registry, *resumed));
}

}  // namespace
}  // namespace qhv::jobs
