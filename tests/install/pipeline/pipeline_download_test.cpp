// Split files, retries, failures that stop the other downloads, pause and cancel, end to end.
#include <atomic>
#include <condition_variable>
#include <mutex>

#include "state/job_control.h"
#include "pipeline_fixture.h"

namespace qhv::test {
namespace {

using install::InstallMode;

std::string part_path(const std::string& file, int i) { return file + ".part" + std::to_string(i); }

// The latest download tick of a job: bytes received so far.
std::uint64_t last_download_bytes(const std::vector<RecordedEvent>& events) {
  std::uint64_t bytes = 0;
  for (auto& e : events) {
    if (e.name == "install://progress" && e.payload["phase"]["phase"] == "downloading") bytes = e.payload["bytes_done"];
  }
  return bytes;
}

// Holds every thread of a blocking pool until open() (or the end of the scope).
class PoolHold {
 public:
  PoolHold(async::BlockingExecutor pool, int threads) : threads_(threads) {
    for (int i = 0; i < threads; ++i) {
      asio::post(pool, [this] {
        std::unique_lock lock(mutex_);
        ++held_;
        opened_.wait(lock, [this] { return open_; });
      });
    }
  }
  ~PoolHold() { open(); }
  bool holding() {
    std::lock_guard lock(mutex_);
    return held_ == threads_;
  }
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    opened_.notify_all();
  }

 private:
  int threads_;
  std::mutex mutex_;
  std::condition_variable opened_;
  int held_ = 0;
  bool open_ = false;
};

std::size_t download_ticks(const std::vector<RecordedEvent>& events) {
  std::size_t ticks = 0;
  for (auto& e : events) {
    if (e.name == "install://progress" && e.payload["phase"]["phase"] == "downloading") ++ticks;
  }
  return ticks;
}

TEST_F(PipelineTest, parts_finishing_out_of_order_are_still_joined_in_order) {
  std::vector<std::string> parts;
  for (int i = 0; i < 4; ++i) parts.push_back(LoopbackServer::pattern(3000 + i) + std::to_string(i));
  publish({{.path = "big.bin", .parts = parts}});
  Route slow;
  slow.head_delay = 150ms;  // part 0 arrives last
  serve(mirror, "live_game", part_path("big.bin", 0), parts[0], slow);

  const std::string id = run_job(InstallMode::OnlineInstall);
  EXPECT_EQ(final_event(id)["phase"], "complete");
  EXPECT_EQ(read_text(game_dir() / "big.bin"), parts[0] + parts[1] + parts[2] + parts[3]);
  EXPECT_FALSE(has_temp_folder(game_dir()));
}

TEST_F(PipelineTest, at_most_eight_parts_of_one_file_are_fetched_at_once) {
  std::vector<std::string> parts;
  for (int i = 0; i < 20; ++i) parts.push_back("part " + std::to_string(i));
  publish({{.path = "many.bin", .parts = parts}});
  Route slow;
  slow.head_delay = 100ms;
  for (int i = 0; i < 20; ++i) serve(mirror, "live_game", part_path("many.bin", i), parts[i], slow);

  const std::string id = run_job(InstallMode::OnlineInstall);
  EXPECT_EQ(final_event(id)["phase"], "complete");
  EXPECT_LE(mirror.max_in_flight(), 8);
  EXPECT_GE(mirror.max_in_flight(), 4);  // they do overlap
  std::string joined;
  for (auto& p : parts) joined += p;
  EXPECT_EQ(read_text(game_dir() / "many.bin"), joined);
}

TEST_F(PipelineTest, a_part_with_the_wrong_digest_fails_the_file_without_another_try) {
  publish({{.path = "big.bin", .parts = {"alpha", "beta"}}});
  serve(mirror, "live_game", part_path("big.bin", 1), "not beta");
  write_file(game_dir() / "big.bin", "old content");

  const std::string id = run_job(InstallMode::OnlineInstall);
  EXPECT_EQ(final_event(id), (nlohmann::ordered_json{{"phase", "failed"}, {"reason", "校验失败: big.bin.part1"}}));
  EXPECT_TRUE(logged(id, "下载失败: 校验失败: big.bin.part1"));
  EXPECT_EQ(mirror.request_count(url_path(part_path("big.bin", 1))), 1u);
  EXPECT_EQ(read_text(game_dir() / "big.bin"), "old content");  // the target is not touched
  EXPECT_FALSE(has_temp_folder(game_dir()));
}

TEST_F(PipelineTest, a_failing_part_stops_its_siblings_and_leaves_no_temporary_folder) {
  const std::string big = LoopbackServer::pattern(1 << 20);
  publish({{.path = "big.bin", .parts = {big, "second"}}});
  Route stalls;
  stalls.stall_after = 64 * 1024;  // part 0 hangs mid-body until the test ends
  serve(mirror, "live_game", part_path("big.bin", 0), big, stalls);
  Route missing;
  missing.statuses = {404};
  missing.head_delay = 100ms;
  serve(mirror, "live_game", part_path("big.bin", 1), "second", missing);

  const auto start = std::chrono::steady_clock::now();
  const std::string id = run_job(InstallMode::OnlineInstall);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_EQ(final_event(id)["reason"],
            "网络错误: " + mirror.url(url_path(part_path("big.bin", 1))) + " HTTP 404");
  EXPECT_EQ(mirror.request_count(url_path(part_path("big.bin", 0))), 1u);
  EXPECT_FALSE(has_temp_folder(game_dir()));
  EXPECT_FALSE(fs::exists(game_dir() / "big.bin"));
}

struct RetryCase {
  std::vector<int> statuses;
  bool split;
  std::size_t expected_requests;
  bool succeeds;
};

TEST_F(PipelineTest, retry_counts_follow_the_status) {
  const RetryCase cases[] = {
      {{404}, false, 1, false}, {{503}, false, 15, false},     {{503, 500, 200}, false, 3, true},
      {{404}, true, 1, false},  {{503}, true, 50, false},      {{403, 200}, true, 2, true},
  };
  int n = 0;
  for (const RetryCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "case " << n);
    const std::string channel = "C" + std::to_string(n++);
    const std::string dir = "c" + std::to_string(n - 1);
    Route r;
    r.statuses = c.statuses;
    std::string served_path;
    if (c.split) {
      publish({{.path = "f.bin", .parts = {"only part"}}}, "1.0.0-live", nullptr, dir);
      served_path = part_path("f.bin", 0);
      serve(mirror, dir, served_path, "only part", r);
    } else {
      publish({{.path = "f.bin", .content = "whole"}}, "1.0.0-live", nullptr, dir);
      served_path = "f.bin";
      serve(mirror, dir, served_path, "whole", r);
    }
    const std::string id = run_job(InstallMode::OnlineInstall, channel);
    EXPECT_EQ(mirror.request_count(url_path(served_path, dir)), c.expected_requests);
    if (c.succeeds) {
      EXPECT_EQ(final_event(id)["phase"], "complete");
    } else {
      EXPECT_EQ(final_event(id)["reason"], "网络错误: " + mirror.url(url_path(served_path, dir)) + " HTTP " +
                                               std::to_string(c.statuses.back()));
    }
  }
}

// Each case is one request pattern that fails the same way every time: one attempt, not 15.
TEST_F(PipelineTest, hopeless_failures_are_not_retried) {
  struct Case {
    const char* name;
    std::string path;                      // the manifest entry
    std::function<void(const std::string& dir, Route&)> shape;  // how the mirror misbehaves
    std::size_t expected_requests;         // of the file's own address
    std::string reason_part;               // in the failed event's reason
  };
  const std::string long_name(300, 'n');
  const Case cases[] = {
      {"redirect loop", "loop.bin",
       [&](const std::string& dir, Route& r) {
         r.statuses = {302};
         r.location = url_path("loop.bin", dir);
       },
       11, "redirect"},
      {"redirect to ftp", "ftp.bin",
       [](const std::string&, Route& r) {
         r.statuses = {302};
         r.location = "ftp://127.0.0.1/ftp.bin";
       },
       1, "网络错误"},
      {"unreadable length", "len.bin",
       [](const std::string&, Route& r) { r.headers = {{"Content-Length", "abc"}}; }, 1, "Content-Length"},
      {"file where a folder must be", "blocker/inner.bin", [](const std::string&, Route&) {}, 1, "IO 错误"},
      {"name too long", "dir/" + long_name + ".bin", [](const std::string&, Route&) {}, 1, "IO 错误"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string channel = "H" + std::to_string(n);
    const std::string dir = "h" + std::to_string(n++);
    publish({{.path = c.path, .content = "content"}}, "1.0.0-live", nullptr, dir);
    Route r;
    c.shape(dir, r);
    serve(mirror, dir, c.path, "content", r);
    write_file(game_dir(channel) / "blocker", "a file, not a folder");
    const std::string id = run_job(InstallMode::OnlineInstall, channel);
    EXPECT_EQ(mirror.request_count(url_path(c.path, dir)), c.expected_requests);
    const auto last = final_event(id);
    EXPECT_EQ(last["phase"], "failed");
    EXPECT_NE(last["reason"].get<std::string>().find(c.reason_part), std::string::npos) << last.dump();
  }
}

// The mirror decodes the request path: a path reaches its route only when it was escaped once.
TEST_F(PipelineTest, file_addresses_are_escaped_once_and_keep_their_escapes) {
  struct Case {
    std::string path;    // in the manifest, and the name on disk
    std::string served;  // the path the mirror sees, decoded
  };
  const Case cases[] = {
      {"my file.pak", "my file.pak"},
      {"q\"uote\" <a>.pak", "q\"uote\" <a>.pak"},
      {"中文/数据.pak", "中文/数据.pak"},
      {"a%20b.pak", "a b.pak"},   // an escape the mirror serves as written
      {"100%.pak", "100%.pak"},   // a lone "%" is no escape
  };
  std::vector<ServedFile> files;
  for (const Case& c : cases) files.push_back({.path = c.path, .content = "of " + c.path});
  publish(files, "1.0.0-live", nullptr, "live_game", true);
  for (const Case& c : cases) serve(mirror, "live_game", c.served, "of " + c.path);

  const std::string id = run_job(InstallMode::OnlineInstall);
  EXPECT_EQ(final_event(id)["phase"], "complete") << final_event(id).dump();
  for (const Case& c : cases) {
    EXPECT_EQ(read_text(game_dir() / c.path), "of " + c.path) << c.path;
    EXPECT_EQ(mirror.request_count(url_path(c.served)), 1u) << c.path;
  }
}

// A body may outgrow its listed size (a stale size with a right digest installs), but not
// past twice the size plus 16 MiB, counted after decoding. (Which records get no bound is
// shown by InstallFetch.every_record_gets_a_byte_limit_from_its_size_or_the_fixed_cap.)
TEST_F(PipelineTest, a_body_far_past_its_listed_size_fails_its_check_without_another_try) {
  const std::string big = LoopbackServer::pattern((16u << 20) + 4096);
  struct Case {
    const char* name;
    bool split;
    std::uint64_t listed_size;  // 0: the record gives none
    std::string body;
    bool completes;
  };
  const Case cases[] = {
      {"whole, far past", false, 2000, big, false},
      {"whole, stale size", false, 10, std::string(5000, 'x'), true},
      {"part, far past", true, 2000, big, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string channel = "B" + std::to_string(n);
    const std::string dir = "b" + std::to_string(n++);
    nlohmann::json manifest;
    if (c.split) {
      manifest = publish({{.path = "f.bin", .parts = {c.body}}}, "1.0.0-live", nullptr, dir, false);
      manifest["files"][0]["parts"][0]["size"] = c.listed_size;
    } else {
      manifest = publish({{.path = "f.bin", .content = c.body}}, "1.0.0-live", nullptr, dir, false);
    }
    manifest["files"][0]["size"] = c.listed_size;
    Route m;
    m.body = manifest.dump();
    mirror.route(url_path("checksums.json", dir), m);
    Route gz;
    gz.encoding = Route::Encoding::Gzip;  // a small body on the wire
    const std::string served = c.split ? part_path("f.bin", 0) : "f.bin";
    serve(mirror, dir, served, c.body, gz);

    const std::string id = run_job(InstallMode::OnlineInstall, channel);
    const auto last = final_event(id);
    EXPECT_EQ(mirror.request_count(url_path(served, dir)), 1u);
    if (c.completes) {
      EXPECT_EQ(last["phase"], "complete") << last.dump();
      EXPECT_EQ(read_text(game_dir(channel) / "f.bin"), c.body);
    } else {
      EXPECT_EQ(last["reason"], "校验失败: " + served) << last.dump();
      EXPECT_FALSE(fs::exists(game_dir(channel) / "f.bin"));
      EXPECT_FALSE(has_temp_folder(game_dir(channel)));
    }
  }
}

TEST_F(PipelineTest, one_file_listed_twice_with_different_digests_installs_nothing) {
  publish({{.path = "dir/f.bin", .content = "one"}, {.path = "dir\\f.bin", .content = "two"}});
  const std::string id = run_job(InstallMode::OnlineInstall);
  EXPECT_EQ(final_event(id)["reason"], "清单错误: checksums.json 含有重复的路径: dir\\f.bin");
  EXPECT_EQ(file_requests(mirror), 0u);
  EXPECT_FALSE(fs::exists(game_dir() / "dir"));
  const auto s = settings();
  EXPECT_TRUE(!s.channels.contains("LIVE") || !s.channels.at("LIVE").installed);
}

TEST_F(PipelineTest, the_first_failed_download_stops_the_others_at_once) {
  const std::string big = LoopbackServer::pattern(1 << 20);
  publish({{.path = "a.bin", .content = "a"}, {.path = "b.bin", .content = big}});
  Route missing;
  missing.statuses = {404};
  missing.head_delay = 100ms;
  serve(mirror, "live_game", "a.bin", "a", missing);
  Route stalls;
  stalls.stall_after = 64 * 1024;
  serve(mirror, "live_game", "b.bin", big, stalls);

  const auto start = std::chrono::steady_clock::now();
  const std::string id = run_job(InstallMode::OnlineInstall);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  const std::string reason = "网络错误: " + mirror.url(url_path("a.bin")) + " HTTP 404";
  EXPECT_EQ(final_event(id)["reason"], reason);
  EXPECT_TRUE(logged(id, "下载失败: " + reason));
  EXPECT_FALSE(logged(id, "用户取消安装"));
  EXPECT_FALSE(fs::exists(game_dir() / "b.bin"));  // the stopped body was removed
}

// Pauses the job as soon as a download tick shows bytes arriving.
class PauseAtFirstBytes {
 public:
  PauseAtFirstBytes(PipelineTest& t, RecordingSink& sink, AppState state) : state_(std::move(state)) {
    sink.watch([this](const RecordedEvent& e) {
      if (paused_ || e.name != "install://progress" || e.payload["phase"]["phase"] != "downloading") return;
      const std::uint64_t bytes = e.payload["bytes_done"];
      if (bytes == 0) return;
      const std::string id = e.payload["job_id"];
      if (set_job_paused(*state_.jobs, id, true)) paused_ = true;
    });
    (void)t;
  }
  bool paused() const { return paused_; }

 private:
  AppState state_;
  std::atomic<bool> paused_{false};
};

TEST_F(PipelineTest, pause_and_resume_mid_body_give_identical_bytes) {
  const std::size_t size = 8u << 20;
  publish_held_big_file(size);

  PauseAtFirstBytes pauser(*this, *sink, state);
  auto id = start(InstallMode::OnlineInstall);
  ASSERT_TRUE(id);
  ASSERT_TRUE(eventually([&] { return pauser.paused(); }));
  // With the rest of the body let go, the download adds the piece in hand, then parks at the
  // job's pause gate; the ticks sent after that carry the bytes that are held.
  mirror.release();
  auto job = state.jobs->find(*id);
  ASSERT_TRUE(job);
  ASSERT_TRUE(eventually([&] { return job->pause_gate->notify.waiting() > 0; }));
  const std::size_t parked_at = download_ticks(events_of(*id));
  ASSERT_TRUE(eventually([&] { return download_ticks(events_of(*id)) >= parked_at + 2; }));
  const std::uint64_t held = last_download_bytes(events_of(*id));
  const std::size_t seen = download_ticks(events_of(*id));
  ASSERT_TRUE(eventually([&] { return download_ticks(events_of(*id)) >= seen + 2; }));
  EXPECT_EQ(last_download_bytes(events_of(*id)), held);  // nothing arrives while paused
  EXPECT_LT(held, size);                                 // and the body was cut mid-way

  ASSERT_TRUE(set_job_paused(*state.jobs, *id, false));
  ASSERT_TRUE(wait_until_ended(*id));
  EXPECT_EQ(final_event(*id)["phase"], "complete");
  EXPECT_TRUE(read_text(game_dir() / "big.bin") == LoopbackServer::pattern(size));
  EXPECT_EQ(mirror.request_count(url_path("big.bin")), 1u);
}

TEST_F(PipelineTest, cancel_while_paused_ends_the_job_and_removes_the_partial_file) {
  const std::size_t size = 8u << 20;
  publish_held_big_file(size);

  PauseAtFirstBytes pauser(*this, *sink, state);
  auto id = start(InstallMode::OnlineInstall);
  ASSERT_TRUE(id);
  ASSERT_TRUE(eventually([&] { return pauser.paused(); }));
  mirror.release();
  auto job = state.jobs->find(*id);
  ASSERT_TRUE(job);
  ASSERT_TRUE(eventually([&] { return job->pause_gate->notify.waiting() > 0; }));
  // The partial body, parked mid-body, is only a side file: the final path has nothing yet.
  ASSERT_EQ(side_files_in(game_dir()).size(), 1u);
  ASSERT_FALSE(fs::exists(game_dir() / "big.bin"));
  ASSERT_TRUE(cancel_job(*state.jobs, *id));
  ASSERT_TRUE(wait_until_ended(*id));
  EXPECT_EQ(final_event(*id)["phase"], "cancelled");
  EXPECT_EQ(log_lines(*id).back(), "用户取消安装");
  EXPECT_FALSE(fs::exists(game_dir() / "big.bin"));
  EXPECT_TRUE(side_files_in(game_dir()).empty());
  EXPECT_FALSE(cancel_job(*state.jobs, *id));
  EXPECT_FALSE(set_job_paused(*state.jobs, *id, true));
}

// A body in hand frees its request at once: the next file is asked for while the last one is
// still waiting to be written and renamed, and the requests stay one at a time.
TEST_F(PipelineTest, the_next_request_goes_out_while_the_last_file_is_being_finished) {
  change_settings([](LauncherSettings& s) { s.concurrent_downloads = 1; });
  const std::string first = LoopbackServer::pattern(300000);
  publish({{.path = "a.bin", .content = first}, {.path = "b.bin", .content = "second"}});
  serve(mirror, "live_game", "a.bin", first, Route{.hold_after = 100000});

  auto id = start(InstallMode::OnlineInstall);
  ASSERT_TRUE(id);
  ASSERT_TRUE(eventually([&] { return side_files_in(game_dir()).size() == 1; }));
  PoolHold hold(rt.blocking_executor(), 2);
  ASSERT_TRUE(eventually([&] { return hold.holding(); }));
  mirror.release();
  EXPECT_TRUE(eventually([&] { return mirror.request_count(url_path("b.bin")) == 1; }));
  EXPECT_FALSE(fs::exists(game_dir() / "a.bin"));
  hold.open();
  ASSERT_TRUE(wait_until_ended(*id));
  EXPECT_EQ(final_event(*id)["phase"], "complete");
  EXPECT_EQ(read_text(game_dir() / "a.bin"), first);
  EXPECT_EQ(read_text(game_dir() / "b.bin"), "second");
  EXPECT_EQ(mirror.max_in_flight(), 1);
}

TEST_F(PipelineTest, cancel_stops_a_stalled_body_at_once) {
  const std::string big = LoopbackServer::pattern(1 << 20);
  publish({{.path = "big.bin", .content = big}});
  Route stalls;
  stalls.stall_after = 64 * 1024;
  serve(mirror, "live_game", "big.bin", big, stalls);

  auto id = start(InstallMode::OnlineInstall);
  ASSERT_TRUE(id);
  ASSERT_TRUE(eventually([&] { return last_download_bytes(events_of(*id)) > 0; }));
  const auto cancelled_at = std::chrono::steady_clock::now();
  ASSERT_TRUE(cancel_job(*state.jobs, *id));
  ASSERT_TRUE(wait_until_ended(*id));
  EXPECT_LT(std::chrono::steady_clock::now() - cancelled_at, 1s);
  EXPECT_EQ(final_event(*id)["phase"], "cancelled");
  EXPECT_FALSE(fs::exists(game_dir() / "big.bin"));
}

}  // namespace
}  // namespace qhv::test
