// One download attempt into one file, against the loopback server.
#include "install/pipeline/fetch.h"
#include "pipeline_fixture.h"

namespace qhv::test {
namespace {

// Runs install::fetch_to_file against a loopback HTTPS mirror and checks the returned error, the
// bytes on disk and the tracker's count. A test registers a Route, builds a FetchEnv with env()
// and adjusts it where needed. It then either blocks on the result or spawns the coroutine, so
// that it can look at the disk while the body is still on its way. Where old content must survive,
// the target is seeded with write_file first. The tracker belongs to the fixture, so byte counts
// add up over the fetches of one test and start afresh in the next.
class InstallFetchTest : public PipelineTest {
 protected:
  install::FetchEnv env(CancellationToken token = {}) {
    // The initializers are positional, so their order must follow FetchEnv's members. Each call
    // makes its own PauseGate but hands out the same tracker.
    install::FetchEnv e{rt.block_on(current_http_client(state)),
                        install::mirror_channel_base(mirror_domain(mirror), "LIVE"),
                        tracker,
                        token,
                        std::make_shared<PauseGate>(),
                        rt.blocking_executor(),
                        install::kHeadTimeout};
    return e;
  }
  Status fetch(const install::FetchEnv& e, const std::string& path, const fs::path& file) {
    install::FetchTarget t{mirror.url(path), file};
    return rt.block_on(install::fetch_to_file(e, t));
  }

  install::SharedTracker tracker = install::new_progress_tracker("j", 1, 0);
  // The "sub" folder does not exist until write_file or a successful fetch creates it, so tests
  // that skip the seeding also cover the missing parent folder.
  fs::path target = library.path() / "sub" / "file.bin";
};

TEST_F(InstallFetchTest, a_cancelled_token_sends_nothing_and_leaves_the_target) {
  write_file(target, "kept");
  CancellationToken token;
  token.cancel();
  auto r = fetch(env(token), "/x", target);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), ErrorKind::Cancelled);
  EXPECT_EQ(mirror.requests().size(), 0u);
  EXPECT_EQ(read_text(target), "kept");
}

TEST_F(InstallFetchTest, a_status_outside_2xx_is_typed_and_leaves_the_target_untouched) {
  write_file(target, "kept");
  auto r = fetch(env(), "/missing", target);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), ErrorKind::Http);
  EXPECT_EQ(r.error().http_status(), 404);
  EXPECT_EQ(r.error().text(), mirror.url("/missing") + " HTTP 404");
  EXPECT_EQ(read_text(target), "kept");
}

TEST_F(InstallFetchTest, bodies_are_written_decoded_and_counted) {
  Route gz;
  gz.body = LoopbackServer::pattern(100000);
  gz.encoding = Route::Encoding::Gzip;
  mirror.route("/gz", gz);
  ASSERT_TRUE(fetch(env(), "/gz", target));
  EXPECT_EQ(read_text(target), gz.body);
  // Counts decoded bytes, not the gzip bytes on the wire. It has to be read before the redirected
  // fetch below, which reports to the same tracker.
  EXPECT_EQ(tracker->bytes_done(), 100000u);

  // A redirect is followed; the final answer decides.
  Route moved;
  moved.statuses = {302};
  moved.location = mirror.url("/gz");
  mirror.route("/moved", moved);
  fs::path other = library.path() / "moved.bin";
  ASSERT_TRUE(fetch(env(), "/moved", other));
  EXPECT_EQ(read_text(other), gz.body);
}

TEST_F(InstallFetchTest, an_empty_body_truncates_an_earlier_attempt) {
  write_file(target, "left by an earlier attempt");
  Route empty;
  mirror.route("/empty", empty);
  ASSERT_TRUE(fetch(env(), "/empty", target));
  EXPECT_TRUE(fs::exists(target));
  EXPECT_EQ(fs::file_size(target), 0u);
  EXPECT_EQ(tracker->bytes_done(), 0u);
}

TEST_F(InstallFetchTest, no_head_in_time_is_the_fifteen_second_error) {
  Route slow;
  // Far longer than both the 100 ms head timeout and the 2 s bound below, so a fetch that waited
  // for the head would fail the timing check.
  slow.head_delay = 3s;
  slow.body = "late";
  mirror.route("/slow", slow);
  auto e = env();
  e.head_timeout = 100ms;
  const auto start = std::chrono::steady_clock::now();
  auto r = fetch(e, "/slow", target);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  ASSERT_FALSE(r);
  // The "15s" is fixed wording: it appears even though this env gives up after 100 ms.
  EXPECT_EQ(r.error().display(), "网络错误: GET " + mirror.url("/slow") + ": 服务器无响应 (15s)");
  EXPECT_FALSE(r.error().http_status());
  EXPECT_FALSE(fs::exists(target));
}

// Whatever ends a body early, the target keeps what it held before and no side file stays.
TEST_F(InstallFetchTest, a_body_that_does_not_finish_leaves_the_target_as_it_was) {
  const std::string body = LoopbackServer::pattern(200000);
  Route broken{.body = body, .close_after = 50000};
  Route stalled{.body = body, .stall_after = 50000};
  Route gz{.body = body, .encoding = Route::Encoding::Gzip};
  mirror.route("/broken", broken);
  mirror.route("/stalled", stalled);
  mirror.route("/gz", gz);
  struct Case {
    const char* name;
    std::string path;
    std::optional<install::ByteLimit> limit;
    std::string checksum;
    ErrorKind kind;
    std::optional<HttpFailure> failure;
  };
  // The bodies hold 200000 bytes. Two cases lose the connection's data after 50000; the other two
  // arrive complete over /gz and can fail only on the 100000-byte limit or on a well-formed digest
  // that does not match.
  const Case cases[] = {
      {"broken off", "/broken", std::nullopt, "", ErrorKind::Http, HttpFailure::Transfer},
      {"silent past the stall limit", "/stalled", std::nullopt, "", ErrorKind::Http, HttpFailure::Timeout},
      // A small body on the wire that decodes past the limit.
      {"decoded past its limit", "/gz", install::ByteLimit{100000, "f.bin", "ab"}, "", ErrorKind::Verification,
       std::nullopt},
      {"another digest", "/gz", std::nullopt, std::string(64, 'a'), ErrorKind::Verification, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Seeded again for each case, so one case's damage cannot pass for the next one's result.
    write_file(target, "kept");
    auto e = env();
    // Only the stalled body waits for the stall limit; the others keep the usual one.
    if (c.failure == HttpFailure::Timeout) e.stall_limit = 300ms;
    install::FetchTarget t{mirror.url(c.path), target, false, c.limit, c.checksum};
    auto r = rt.block_on(install::fetch_to_file(e, t));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), c.kind) << r.error().debug();
    if (c.failure) {
      EXPECT_EQ(r.error().http_failure(), *c.failure) << r.error().debug();
    }
    // On a loaded machine the head itself may come after a silence longer than the limit.
    const bool in_head = c.failure == HttpFailure::Timeout && r.error().text().starts_with("GET ");
    // The "read body: " prefix shows that the failure came after the head. Verification errors
    // carry other text, and a timeout still in the head starts with "GET ".
    if (c.kind == ErrorKind::Http && !in_head) {
      EXPECT_TRUE(r.error().text().starts_with("read body: ")) << r.error().text();
    }
    EXPECT_EQ(read_text(target), "kept");
    EXPECT_TRUE(side_files_in(library.path()).empty());
  }
}

// Until the whole body is there, the final path holds its old content: a kill at that moment
// leaves the old file, and the new one only ever appears whole.
TEST_F(InstallFetchTest, the_target_keeps_its_old_content_until_the_body_is_whole) {
  const std::string body = LoopbackServer::pattern(300000);
  Route held{.body = body, .hold_after = 100000};
  mirror.route("/held", held);
  write_file(target, "old");
  install::FetchTarget t{mirror.url("/held"), target};
  auto e = env();
  // Spawned rather than blocked on, because the body cannot end before mirror.release() and this
  // thread has to inspect the disk first.
  auto done = asio::co_spawn(rt.executor(), install::fetch_to_file(e, t), asio::use_future);
  // Reaching 100000 means that everything sent before the hold has been counted, while 200000
  // bytes are still missing.
  ASSERT_TRUE(eventually([&] { return tracker->bytes_done() >= 100000; }));
  EXPECT_EQ(read_text(target), "old");
  // The partial body sits in a single side file below the library folder.
  EXPECT_EQ(side_files_in(library.path()).size(), 1u);
  // Must come after the checks on the partial state and before done.get(), which would otherwise
  // wait on a held body.
  mirror.release();
  ASSERT_TRUE(done.get());
  EXPECT_EQ(read_text(target), body);
  EXPECT_TRUE(side_files_in(library.path()).empty());
}

TEST_F(InstallFetchTest, a_cancel_mid_body_leaves_the_target_as_it_was) {
  // The server goes silent after 100000 of 300000 bytes, so the body cannot complete before the
  // cancel.
  Route stalled{.body = LoopbackServer::pattern(300000), .stall_after = 100000};
  mirror.route("/stalled", stalled);
  write_file(target, "old");
  CancellationToken token;
  install::FetchTarget t{mirror.url("/stalled"), target};
  auto e = env(token);
  auto done = asio::co_spawn(rt.executor(), install::fetch_to_file(e, t), asio::use_future);
  // Any counted byte proves that the body has begun, so the cancel lands in the middle of it and
  // not before the request.
  ASSERT_TRUE(eventually([&] { return tracker->bytes_done() > 0; }));
  // Reaches the running fetch through the copy in its env, since copies of a token share one
  // state.
  token.cancel();
  auto r = done.get();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), ErrorKind::Cancelled);
  EXPECT_EQ(read_text(target), "old");
  EXPECT_TRUE(side_files_in(library.path()).empty());
}

TEST_F(InstallFetchTest, the_channel_key_header_goes_only_with_a_required_non_empty_key) {
  mirror.route("/k", Route{});
  struct Case {
    bool requires_key;
    std::string key;
    std::string expected;
  };
  // Covers a required key, a required but empty one, and a key that is set but not required; only
  // the first may show up in the request.
  for (const Case& c : {Case{true, "secret", "secret"}, Case{true, "", ""}, Case{false, "secret", ""}}) {
    auto e = env();
    e.endpoint.requires_key = c.requires_key;
    e.endpoint.key = c.key;
    ASSERT_TRUE(fetch(e, "/k", target));
    // The fetches run one after another, so the last recorded request is the one just made.
    EXPECT_EQ(mirror.requests().back().header("channel-key"), c.expected);
  }
}

}  // namespace
}  // namespace qhv::test
