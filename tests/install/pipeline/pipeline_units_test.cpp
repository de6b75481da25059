// Digests, progress arithmetic, retry rules and manifest path rules of the install pipeline.
#include <fstream>
#include <limits>
#include <optional>
#include <string>
#include <vector>
#include <set>
#include <thread>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <gtest/gtest.h>

#include "core/paths.h"
#include "install/pipeline/digest.h"
#include "install/pipeline/fetch.h"
#include "install/pipeline/game_path.h"
#include "install/pipeline/progress.h"
#include "install/pipeline/retry.h"
#include "install/pipeline/scan.h"
#include "async/runtime.h"
#include "support/temp_dir.h"

namespace qhv::install {
namespace {

using namespace std::chrono_literals;

// Checks the building blocks of the install pipeline one at a time: file digests, progress JSON
// and speed arithmetic, retry verdicts and loops, byte limits, path rules and the shared scan
// queue. The tracker tests pass time in as a value, so speeds come out exact. Retry loops run on a
// private io_context through run_retry, while the scan tests drive coroutines on an async::Runtime
// over files in a temporary folder. write_file supplies those files and opens them in binary mode,
// because text mode could change line ends and with them the digest.
void write_file(const std::filesystem::path& p, const std::string& content) {
  std::ofstream(p, std::ios::binary) << content;
}

TEST(InstallDigest, hashes_empty_and_short_files_as_lower_case_hex) {
  test::TempDir dir;
  write_file(dir.path() / "empty", "");
  write_file(dir.path() / "abc", "abc");
  EXPECT_EQ(sha256_file_blocking(dir.path() / "empty").value(),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_file_blocking(dir.path() / "abc").value(),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(InstallDigest, files_larger_than_one_read_piece_hash_whole) {
  test::TempDir dir;
  // 64 KiB + 1 byte of 'a': the last byte lands in a second read.
  const std::string content(65537, 'a');
  write_file(dir.path() / "big", content);
  Sha256 sha;
  // The expected digest is built from the same bytes in pieces of 10 and 65527, so it shares no
  // piece boundary with the file read and also shows that the split does not change the result.
  sha.update(std::string_view(content).substr(0, 10));
  sha.update(std::string_view(content).substr(10));
  EXPECT_EQ(sha256_file_blocking(dir.path() / "big").value(), sha.finish_hex());
}

TEST(InstallDigest, missing_file_is_an_io_error) {
  test::TempDir dir;
  auto r = sha256_file_blocking(dir.path() / "nope");
  // A fatal check, since the next line reads the error and a result holding a value has none.
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), ErrorKind::Io);
}

TEST(InstallDigest, checksum_comparison_ignores_only_ascii_case) {
  const std::string d = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
  EXPECT_TRUE(digest_matches(d, "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD"));
  // Nothing is trimmed: one space before or after the digest is a mismatch, and so is an empty
  // checksum. The scan test relies on the same rule for its "spaced.bin" entry.
  EXPECT_FALSE(digest_matches(d, " " + d));
  EXPECT_FALSE(digest_matches(d, d + " "));
  EXPECT_FALSE(digest_matches(d, ""));
}

TEST(InstallProgressJson, failed_phase_carries_reason_after_phase) {
  // The dumped text is compared, so the order of the keys is checked along with their values.
  EXPECT_EQ(phase_to_json(JobPhase::failed("网络错误: x")).dump(),
            R"({"phase":"failed","reason":"网络错误: x"})");
  // A phase without a reason leaves the key out instead of writing null or an empty string.
  EXPECT_EQ(phase_to_json(JobPhase::of(PhaseKind::FetchingManifest)).dump(),
            R"({"phase":"fetching_manifest"})");
  InstallProgress p;
  p.job_id = "j";
  p.phase = JobPhase::of(PhaseKind::Downloading);
  p.file_index = 1;
  p.file_count = 2;
  p.bytes_done = 3;
  p.bytes_total = 4;
  p.current_file = "a/b";
  p.speed_bps = 5;
  p.eta_seconds = 6;
  EXPECT_EQ(progress_to_json(p).dump(),
            R"({"job_id":"j","phase":{"phase":"downloading"},"file_index":1,"file_count":2,)"
            R"("bytes_done":3,"bytes_total":4,"current_file":"a/b","speed_bps":5,"eta_seconds":6})");
}

TEST(InstallProgressJson, log_line_keys_and_clock_before_1970) {
  InstallLogLine line{"j", 12, LogLevel::Warn, "m"};
  EXPECT_EQ(log_line_to_json(line).dump(), R"({"job_id":"j","ts_ms":12,"level":"warn","message":"m"})");
  // Five seconds before the epoch is a negative count, which would wrap to a huge number in an
  // unsigned field; the result is held at 0.
  EXPECT_EQ(unix_millis(std::chrono::system_clock::time_point{} - 5s), 0u);
  // Fractions are cut, not rounded: 1500.999 ms gives 1500.
  EXPECT_EQ(unix_millis(std::chrono::system_clock::time_point{} + 1500ms + 999us), 1500u);
}

TEST(InstallProgressTracker, window_keeps_a_sample_exactly_half_a_second_old) {
  ProgressTracker t("j", 1, 100);
  // A made-up instant replaces the real clock, so sample ages are exact to the nanosecond on a
  // slow machine too.
  const auto t0 = ProgressTracker::Clock::time_point{} + 10s;
  t.add_bytes_at(1, t0);
  t.add_bytes_at(1, t0 + 500ms);
  EXPECT_EQ(t.window_size(), 2u);
  // One nanosecond more pushes the first sample out. Three were added, and the two from 500 ms
  // onwards remain.
  t.add_bytes_at(1, t0 + 500ms + 1ns);
  EXPECT_EQ(t.window_size(), 2u);  // the first sample is now older than the window
  // The total is kept apart from the window: it still counts the byte of the dropped sample.
  EXPECT_EQ(t.bytes_done(), 3u);
}

TEST(InstallProgressTracker, speed_and_eta_cases) {
  const auto t0 = ProgressTracker::Clock::time_point{} + 10s;
  {
    // No sample at all: both values are 0, and the remaining 1000 bytes are not divided by a speed
    // of 0.
    ProgressTracker t("j", 1, 1000);
    auto s = t.snapshot_at(JobPhase::of(PhaseKind::Downloading), t0);
    EXPECT_EQ(s.speed_bps, 0u);
    EXPECT_EQ(s.eta_seconds, 0u);
  }
  {
    // A snapshot at the instant of the only sample: no elapsed time, no speed.
    ProgressTracker t("j", 1, 1000);
    t.add_bytes_at(100, t0);
    auto s = t.snapshot_at(JobPhase::of(PhaseKind::Downloading), t0);
    EXPECT_EQ(s.speed_bps, 0u);
    EXPECT_EQ(s.eta_seconds, 0u);
  }
  {
    // Stalled downloads: speed falls and the remaining time rises as the samples age.
    ProgressTracker t("j", 1, 1000);
    t.add_bytes_at(100, t0);
    // 100 bytes in 250 ms make 400 bytes per second; the 900 bytes left take 900 / 400 = 2 whole
    // seconds.
    auto a = t.snapshot_at(JobPhase::of(PhaseKind::Downloading), t0 + 250ms);
    // At 1 s the sample is older than the half-second window, yet it still counts: the speed is
    // 100 and the rest takes 900 / 100 = 9 s. A snapshot therefore must not discard old samples,
    // or a stalled download would show no speed at all.
    auto b = t.snapshot_at(JobPhase::of(PhaseKind::Downloading), t0 + 1s);
    EXPECT_EQ(a.speed_bps, 400u);
    EXPECT_EQ(a.eta_seconds, 900u / 400u);
    EXPECT_EQ(b.speed_bps, 100u);
    EXPECT_EQ(b.eta_seconds, 9u);
  }
  {
    // More received than announced (retries): nothing left.
    ProgressTracker t("j", 1, 10);
    // 100 bytes received of 10 announced: an unsigned 10 - 100 would wrap, so the remainder has to
    // stop at 0.
    t.add_bytes_at(100, t0);
    EXPECT_EQ(t.snapshot_at(JobPhase::of(PhaseKind::Downloading), t0 + 100ms).eta_seconds, 0u);
  }
}

TEST(InstallProgressTracker, file_done_counts_and_renames_while_set_current_only_renames) {
  ProgressTracker t("j", 2, 0);
  t.set_current_file("a/b.pak");
  EXPECT_EQ(t.files_done(), 0u);
  // The same file with the other separator shows that the name is stored as given, without being
  // turned into slash form.
  t.file_done("a\\b.pak");
  EXPECT_EQ(t.files_done(), 1u);
  auto s = t.snapshot(JobPhase::of(PhaseKind::Downloading));
  EXPECT_EQ(s.current_file, "a\\b.pak");
  EXPECT_EQ(s.file_index, 1u);
  EXPECT_EQ(s.file_count, 2u);
}

TEST(InstallRetry, verdict_reads_the_typed_status_not_the_text) {
  const RetryPolicy p = whole_file_policy();
  EXPECT_EQ(p.max_attempts, 15u);
  EXPECT_EQ(part_policy().max_attempts, 50u);
  EXPECT_EQ(p.delay, 3s);
  // The status is handed over as a number beside the text. The 404 ends the tries because of that
  // number; the timeout further down has 404 in its address only and is tried again.
  EXPECT_EQ(retry_verdict(p, LauncherError::http("https://h/x HTTP 404", 404)), RetryVerdict::GiveUp);
  EXPECT_EQ(retry_verdict(p, LauncherError::http("https://h/x HTTP 503", 503)), RetryVerdict::TryAgain);
  // A number in the address is no status.
  EXPECT_EQ(retry_verdict(p, LauncherError::http("GET https://h/404/x: timeout")), RetryVerdict::TryAgain);
  EXPECT_EQ(retry_verdict(p, LauncherError::cancelled()), RetryVerdict::GiveUp);
  EXPECT_EQ(retry_verdict(p, LauncherError::io_errno(28)), RetryVerdict::TryAgain);
}

TEST(InstallRetry, failures_no_retry_can_change_end_the_tries) {
  const RetryPolicy p = whole_file_policy();
  struct Case {
    LauncherError error;
    RetryVerdict verdict;
  };
  // std::errc values equal the platform's errno constants, so the cases can name a condition and
  // stay correct where the numbers differ.
  auto io = [](std::errc c) { return LauncherError::io_errno(static_cast<int>(c)); };
  // The upper cases end the tries at once, because the same request or path would meet the same
  // failure again. The lower ones are tried again, including a full disk, a read-only file system
  // and a denied permission, which can change while the job waits.
  const Case cases[] = {
      {LauncherError::http("GET x: redirects", HttpFailure::TooManyRedirects), RetryVerdict::GiveUp},
      {LauncherError::http("GET x: ftp", HttpFailure::RedirectScheme), RetryVerdict::GiveUp},
      {LauncherError::http("GET x: length", HttpFailure::InvalidLength), RetryVerdict::GiveUp},
      {io(std::errc::filename_too_long), RetryVerdict::GiveUp},
      {io(std::errc::not_a_directory), RetryVerdict::GiveUp},
      {LauncherError::io_win32(206), RetryVerdict::GiveUp},
      {LauncherError::io_win32(267), RetryVerdict::GiveUp},
      {LauncherError::http("GET x: timeout", HttpFailure::Timeout), RetryVerdict::TryAgain},
      {LauncherError::http("GET x: refused", HttpFailure::Connect), RetryVerdict::TryAgain},
      {LauncherError::http("GET x: bad url", HttpFailure::InvalidRequest), RetryVerdict::TryAgain},
      {LauncherError::http("read body: reset", HttpFailure::Transfer), RetryVerdict::TryAgain},
      {io(std::errc::no_space_on_device), RetryVerdict::TryAgain},
      {io(std::errc::read_only_file_system), RetryVerdict::TryAgain},
      {io(std::errc::permission_denied), RetryVerdict::TryAgain},
      {LauncherError::io_win32(112), RetryVerdict::TryAgain},
      // The words of a text decide nothing.
      {LauncherError::other("File name too long"), RetryVerdict::TryAgain},
  };
  // All cases share this line, so the error's debug text is printed to tell which one failed.
  for (const Case& c : cases) EXPECT_EQ(retry_verdict(p, c.error), c.verdict) << c.error.debug();
}

TEST(InstallFetch, every_record_gets_a_byte_limit_from_its_size_or_the_fixed_cap) {
  // The limit is twice the listed size plus this slack of 16 MiB. A size of 10 gives 20 + 16777216
  // = 16777236 bytes, so small files get ample room while large ones stay in proportion.
  constexpr std::uint64_t kSlack = 16u << 20;
  // Doubling kMax / 2 gives kMax - 1, and adding the slack would then wrap to a small limit; the
  // expected result stays at kMax.
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  struct Case {
    std::string checksum;
    std::uint64_t size;
    std::uint64_t max_bytes;
  };
  const Case cases[] = {
      {"ab", 10, 20 + kSlack},
      {"ab", 1u << 30, (2ull << 30) + kSlack},
      {"ab", 0, kUnlistedSizeCap},  // no size: the fixed cap
      {"", 10, 20 + kSlack},        // no checksum: bounded all the same
      {"", 0, kUnlistedSizeCap},
      {"ab", kMax / 2, kMax},       // saturates instead of wrapping
      {"ab", kMax, kMax},
  };
  for (const Case& c : cases) {
    const ByteLimit limit = byte_limit_for("f.bin", c.checksum, c.size);
    EXPECT_EQ(limit.max_bytes, c.max_bytes) << c.size;
    // The path and checksum travel with the limit unchanged, whichever rule set the number.
    EXPECT_EQ(limit.path, "f.bin");
    EXPECT_EQ(limit.checksum, c.checksum);
  }
}

// What one retry loop did: how often the operation ran and what the loop returned. The initial 0
// is overwritten when the coroutine ends.
struct RetryRun {
  int calls = 0;
  Result<int> result = 0;
};

// Runs a retry loop to its end on the calling thread. outcome gets the attempt number, starting at
// 1, and decides how that attempt ends.
RetryRun run_retry(RetryPolicy policy, std::function<Result<int>(int)> outcome) {
  asio::io_context io;
  RetryRun run;
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        run.result = co_await retry_with_policy<int>(policy, [&]() -> asio::awaitable<Result<int>> {
          co_return outcome(++run.calls);
        });
      },
      asio::detached);
  // Returns once no work is left, waits between attempts included. The coroutine holds references
  // to locals of this function, so run must not be handed back before this point.
  io.run();
  return run;
}

TEST(InstallRetry, attempt_counts_follow_the_policy) {
  // The 1 ms delay changes only the waiting; the attempt count and the statuses stay those of the
  // real policy.
  RetryPolicy p = whole_file_policy(1ms);
  auto always_503 = [](int) -> Result<int> { return fail(LauncherError::http("x HTTP 503", 503)); };
  auto r = run_retry(p, always_503);
  EXPECT_EQ(r.calls, 15);
  EXPECT_EQ(r.result.error().text(), "x HTTP 503");

  auto not_found = [](int) -> Result<int> { return fail(LauncherError::http("x HTTP 404", 404)); };
  EXPECT_EQ(run_retry(p, not_found).calls, 1);

  // Attempts 1 and 2 fail, attempt 3 returns 7, and the loop stops there with twelve attempts
  // unused.
  auto third_works = [](int n) -> Result<int> {
    if (n < 3) return fail(LauncherError::http("x HTTP 500", 500));
    return 7;
  };
  auto ok = run_retry(p, third_works);
  EXPECT_EQ(ok.calls, 3);
  EXPECT_EQ(ok.result.value(), 7);

  // Each failure replaces the one kept before: the last attempt's error is reported.
  auto numbered = [](int n) -> Result<int> { return fail(LauncherError::other(std::to_string(n))); };
  EXPECT_EQ(run_retry(part_policy(1ms), numbered).result.error().text(), "50");

  // With no attempts allowed the operation is not called, so there is no last error to hand back
  // and a fixed one is returned.
  p.max_attempts = 0;
  auto none = run_retry(p, always_503);
  EXPECT_EQ(none.calls, 0);
  EXPECT_EQ(none.result.error().kind(), ErrorKind::Other);
  EXPECT_EQ(none.result.error().text(), "retry exhausted");
}

TEST(InstallRetry, waits_the_delay_between_attempts_only) {
  // Each gap is measured on its own, so a slow moment of a loaded machine cannot add up.
  RetryPolicy p{150ms, {404}, 3};
  std::vector<std::chrono::steady_clock::time_point> attempts;
  auto r = run_retry(p, [&](int) -> Result<int> {
    attempts.push_back(std::chrono::steady_clock::now());
    return fail(LauncherError::other("x"));
  });
  // Taken after run_retry has drained its io_context: a wait after the last attempt would show up
  // in this time.
  const auto ended = std::chrono::steady_clock::now();
  EXPECT_EQ(r.calls, 3);
  ASSERT_EQ(attempts.size(), 3u);
  EXPECT_GE(attempts[1] - attempts[0], 150ms);  // a wait between two attempts
  EXPECT_GE(attempts[2] - attempts[1], 150ms);
  EXPECT_LT(ended - attempts[2], 150ms);        // and none after the last
}

// Manifest paths under the one safe-path rule of core/paths.h.
TEST(InstallGamePath, safe_relative_paths) {
  // Both separators count on every system, and a colon is refused anywhere, which covers "C:\x",
  // "C:x" and "a/b:c" alike. Empty and "." components are harmless and pass; a leading separator
  // or a climb above the root does not.
  struct Case {
    const char* path;
    bool safe;
  };
  const Case cases[] = {
      {"a.pak", true},          {"paks\\Win64\\a.pak", true}, {"./a/b", true},
      {"a//b", true},           {"", false},                  {"/etc/passwd", false},
      {"\\a", false},           {"..\\x", false},             {"a/../../x", false},
      {"C:\\x", false},         {"C:x", false},               {"a/b:c", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_safe_relative_path(c.path), c.safe) << c.path;
}

TEST(InstallGamePath, join_splits_at_both_separators) {
  // The backslash splits like a slash and the "." component is dropped, leaving a, b and c.pak
  // below /g.
  EXPECT_EQ(join_game_path("/g", "a\\b/./c.pak"), std::filesystem::path("/g/a/b/c.pak"));
  EXPECT_EQ(slash_path("a\\b\\c"), "a/b/c");
  // Manifest names are UTF-8 on every system.
  const auto joined = join_game_path(path_from_utf8("/游戏"), "数据\\地图 一.pak");
  EXPECT_EQ(joined, path_from_utf8("/游戏/数据/地图 一.pak"));
  EXPECT_EQ(path_to_utf8(joined.filename()), "地图 一.pak");
}


// The scan's tasks share one queue: every entry is checked once, whatever task takes it.
TEST(InstallScan, tasks_sharing_a_queue_check_each_entry_once_and_count_kept_files) {
  test::TempDir dir;
  const std::string abc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
  // An output stream does not create folders, so "sub" must exist before "sub/right.bin" is
  // written.
  std::filesystem::create_directories(dir.path() / "sub" / "folder");
  struct Case {
    const char* path;
    const char* content;  // none: nothing on disk
    std::string checksum;
    bool kept;
  };
  // An entry is kept when its file exists and the digest matches in either case, or when it has no
  // checksum to compare. The rest must land in the plan.
  const std::vector<Case> cases = {
      {"sub/right.bin", "abc", abc, true},
      {"upper.bin", "abc", "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD", true},
      {"unchecked.txt", "anything", "", true},
      {"wrong.bin", "abd", abc, false},
      {"missing.bin", nullptr, abc, false},
      {"sub/folder", nullptr, abc, false},  // a folder cannot be hashed
      {"spaced.bin", "abc", " " + abc, false},
  };
  std::vector<ManifestEntry> entries;
  for (int copy = 0; copy < 40; ++copy) {  // enough entries for the tasks to share
    for (const Case& c : cases) {
      // Later copies get a number appended, such as "wrong.bin7". Paths stay unique, so a path
      // planned twice can only mean an entry that was checked twice.
      const std::string path = copy == 0 ? std::string(c.path) : std::string(c.path) + std::to_string(copy);
      if (c.content != nullptr) write_file(dir.path() / path, c.content);
      if (c.content == nullptr && std::string(c.path) == "sub/folder") std::filesystem::create_directories(dir.path() / path);
      ManifestEntry entry;
      entry.path = path;
      entry.checksum = c.checksum;
      entries.push_back(std::move(entry));
    }
  }
  async::Runtime rt;
  auto queue = std::make_shared<ScanQueue>(dir.path(), entries);
  ScanCounters counters;
  auto gate = std::make_shared<PauseGate>();
  std::vector<std::thread> tasks;
  std::atomic<int> failed{0};
  for (int t = 0; t < 3; ++t) {
    tasks.emplace_back([&] {
      // Each thread blocks on its own scan of the same queue. Failures are only counted here, in
      // an atomic, and judged after the join.
      if (!rt.block_on(scan_queued_files(queue, CancellationToken(), gate, counters, rt.blocking_executor()))) ++failed;
    });
  }
  // The plan and the counters are final only when all three tasks have ended.
  for (auto& t : tasks) t.join();
  EXPECT_EQ(failed.load(), 0);
  std::set<std::string> planned;
  // insert reports false for a path already in the set, which exposes an entry planned twice.
  for (const ManifestEntry& e : queue->take_plan()) EXPECT_TRUE(planned.insert(e.path).second) << e.path;
  std::set<std::string> expected;
  for (const ManifestEntry& e : entries) {
    // Entries were added case by case within each copy, so the index modulo 7 gives the case back:
    // entry 9 is case 2, "unchecked.txt1".
    const Case* c = &cases[static_cast<std::size_t>(&e - entries.data()) % cases.size()];
    if (!c->kept) expected.insert(e.path);
  }
  EXPECT_EQ(planned, expected);
  // 40 copies of 7 cases make 280 entries scanned; 3 cases of each copy are kept, so 120 are
  // skipped and 160 planned.
  EXPECT_EQ(counters.scanned->load(), entries.size());
  EXPECT_EQ(counters.skipped->load(), entries.size() - expected.size());
}

TEST(InstallScan, a_cancelled_or_paused_then_cancelled_scan_checks_nothing) {
  test::TempDir dir;
  write_file(dir.path() / "a.bin", "abc");
  async::Runtime rt;
  for (const bool paused : {false, true}) {
    ManifestEntry entry;
    entry.path = "a.bin";
    auto queue = std::make_shared<ScanQueue>(dir.path(), std::vector<ManifestEntry>{entry});
    ScanCounters counters;
    auto gate = std::make_shared<PauseGate>();
    gate->paused = paused;
    CancellationToken token;
    // Cancelled before the scan starts. In the paused round nothing opens the gate, so the wait
    // itself has to notice the token or block_on would not return.
    token.cancel();
    const Status end = rt.block_on(scan_queued_files(queue, token, gate, counters, rt.blocking_executor()));
    ASSERT_FALSE(end.has_value());
    EXPECT_EQ(end.error().kind(), ErrorKind::Cancelled);
    EXPECT_EQ(counters.scanned->load(), 0u);
    // The entry can still be taken, so the task stopped before removing it from the queue.
    EXPECT_TRUE(queue->take().has_value());  // still waiting to be checked
  }
}

}  // namespace
}  // namespace qhv::install
