// Folder claims, job ids and first-error cancellation.
#include <regex>
#include <set>

#include <gtest/gtest.h>

#include "jobs/first_error.h"
#include "jobs/folder_claims.h"
#include "jobs/job_id.h"
#include "jobs/task_group.h"
#include "async/runtime.h"
#include "support/temp_dir.h"
#include "support/links.h"

namespace qhv::jobs {
namespace {

using async::CancellationToken;

// Checks the parts that keep jobs from disturbing one another. A folder claim is an owning handle:
// while it lives, the same folder, its parents and its children are refused, and releasing or
// destroying it frees the folder. Job ids must have the UUID form and not repeat. FirstError
// watches the children of a task group, keeps the first real failure and cancels the shared token,
// which wakes the children still waiting on it.
TEST(JobFolderClaims, second_claim_of_the_same_or_a_nested_folder_is_refused_until_released) {
  auto claims = FolderClaims::create();
  auto first = claims->claim("/lib/QHV Library/LIVE");
  ASSERT_TRUE(first);
  // The spellings differ by a trailing slash, letter case, a dot segment and backslashes; the last
  // two are the parent and a child of the held folder.
  for (const char* other : {"/lib/QHV Library/LIVE/", "/lib/qhv library/live", "/lib/QHV Library/./LIVE",
                            "/lib\\QHV Library\\LIVE", "/lib/QHV Library", "/lib/QHV Library/LIVE/sub"}) {
    auto again = claims->claim(other);
    ASSERT_FALSE(again) << other;
    EXPECT_EQ(again.error().kind(), ErrorKind::Other);
    EXPECT_EQ(again.error().display(), "该频道已有任务正在进行");
  }
  EXPECT_TRUE(claims->claim("/lib/QHV Library/PTS"));  // released again at once
  // LIVEX begins with the text of the held path but is a sibling, so nesting has to be judged by
  // whole path components.
  EXPECT_TRUE(claims->claim("/lib/QHV Library/LIVEX"));
  first->release();
  // Also shows that the refused attempts above left no claim behind.
  EXPECT_FALSE(claims->is_claimed("/lib/QHV Library/LIVE"));
  {
    // No explicit release here: leaving the scope must free the folder.
    auto scoped = claims->claim("/lib/QHV Library/LIVE");
    ASSERT_TRUE(scoped);
    EXPECT_TRUE(claims->is_claimed("/lib/QHV Library/LIVE"));
  }
  EXPECT_FALSE(claims->is_claimed("/lib/QHV Library/LIVE"));
}

// One folder reached by two spellings Windows treats alike, or through a link, is one claim.
TEST(JobFolderClaims, claims_compare_the_folder_itself_not_its_spelling) {
  test::TempDir dir;
  const std::filesystem::path real = dir.path() / "Games";
  std::filesystem::create_directories(real / "QHV Library" / "LIVE");
  // Where no link can be made, the cases through the link cannot run.
  const test::LinkAttempt link = test::make_link(real, dir.path() / "link");
  const bool no_link = !link.made;
  struct Case {
    std::filesystem::path held;
    std::filesystem::path other;
    bool refused;
  };
  // Case and a trailing space or dot do not make another folder, while a space inside the name
  // does: "LI VE" is free when "LIVE" is held.
  const Case cases[] = {
      {real / "QHV Library" / "LIVE", real / "QHV Library" / "LIVE ", true},
      {real / "QHV Library" / "LIVE", real / "QHV Library" / "LIVE.", true},
      {real / "QHV Library" / "LIVE", dir.path() / "link" / "QHV Library" / "LIVE", true},
      {dir.path() / "link" / "QHV Library", real / "QHV Library" / "LIVE", true},
      // Not created yet: the part that exists is resolved, the rest compared as written.
      {real / "QHV Library" / "PTS", dir.path() / "link" / "QHV Library" / "pts ", true},
      {real / "QHV Library" / "LIVE", dir.path() / "link" / "QHV Library" / "LIVE2", false},
      {real / "QHV Library" / "LIVE", real / "QHV Library" / "LI VE", false},
  };
  // Looks at both sides of a case, as the link may be in the held path or in the other one.
  const auto through_link = [&](const Case& c) {
    const auto link_text = (dir.path() / "link").native();
    return c.held.native().starts_with(link_text) || c.other.native().starts_with(link_text);
  };
  for (const Case& c : cases) {
    if (no_link && through_link(c)) continue;
    // A fresh set of claims for each case keeps one case's folder from refusing the next.
    auto claims = FolderClaims::create();
    auto held = claims->claim(c.held);
    ASSERT_TRUE(held) << c.held;
    EXPECT_EQ(claims->is_claimed(c.other), c.refused) << c.held << " / " << c.other;
    EXPECT_EQ(!claims->claim(c.other), c.refused) << c.held << " / " << c.other;
  }
  // Comes last so that the cases that need no link have already been checked.
  QHV_SKIP_UNLESS_LINKED(link);
}

TEST(JobId, is_a_hyphenated_lower_case_uuid_version_4) {
  // The fixed 4 is the UUID version digit, and the group after it must start with 8, 9, a or b,
  // the standard variant.
  const std::regex form("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    std::string id = new_job_id();
    EXPECT_TRUE(std::regex_match(id, form)) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 200u);
}

TEST(JobFirstError, the_first_real_failure_is_kept_and_cancels_the_others_at_once) {
  async::Runtime rt{async::RuntimeOptions{.worker_threads = 1, .blocking_threads = 1}};
  CancellationToken token;
  FirstError first(token);
  // The token and the keeper come in as parameters, which are copied into the coroutine frame, so
  // the body does not depend on captures in the lambda object.
  auto outcome = rt.block_on([](CancellationToken job_token, FirstError kept) -> asio::awaitable<std::optional<LauncherError>> {
    // Named first: g++ 12 mishandles owning temporaries inside a co_await expression.
    auto executor = co_await asio::this_coro::executor;
    TaskGroup<void> group(executor, kept.watcher<void>());
    // Two children wait for the job's token; one of them fails after the cancel it caused.
    auto waits_then_fails = [](CancellationToken t) -> asio::awaitable<Status> {
      // Ends only once the token is cancelled. If the failing child did not cause that, drain
      // would wait forever.
      co_await t.cancelled();
      co_return fail(LauncherError::other("later"));
    };
    auto waits_then_stops = [](CancellationToken t) -> asio::awaitable<Status> {
      co_await t.cancelled();
      co_return fail(LauncherError::cancelled());
    };
    auto fails = []() -> asio::awaitable<Status> { co_return fail(LauncherError::http("first")); };
    group.spawn(waits_then_fails(job_token));
    group.spawn(waits_then_stops(job_token));
    group.spawn(fails());
    co_await group.drain();
    // Read after the drain, when "later" and the plain cancellation have both been reported and
    // had their chance to replace "first".
    co_return kept.error();
  }(token, first));
  EXPECT_TRUE(token.is_cancelled());
  ASSERT_TRUE(outcome);
  EXPECT_EQ(*outcome, LauncherError::http("first"));
}

TEST(JobFirstError, cancellations_alone_keep_no_error) {
  async::Runtime rt{async::RuntimeOptions{.worker_threads = 1, .blocking_threads = 1}};
  CancellationToken token;
  FirstError first(token);
  rt.block_on([](FirstError kept) -> asio::awaitable<void> {
    // Named first: g++ 12 mishandles owning temporaries inside a co_await expression.
    auto executor = co_await asio::this_coro::executor;
    TaskGroup<void> group(executor, kept.watcher<void>());
    // A child that ends as cancelled is not a failure: it must neither be kept as the error nor
    // cancel the token for others.
    auto stops = []() -> asio::awaitable<Status> { co_return fail(LauncherError::cancelled()); };
    group.spawn(stops());
    group.spawn(stops());
    co_await group.drain();
  }(first));
  EXPECT_FALSE(first.error());
  EXPECT_FALSE(token.is_cancelled());
}

}  // namespace
}  // namespace qhv::jobs
