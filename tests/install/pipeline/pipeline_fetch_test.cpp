// One download attempt into one file, against the loopback server.
#include "install/pipeline/fetch.h"
#include "pipeline_fixture.h"

namespace qhv::test {
namespace {

class InstallFetchTest : public PipelineTest {
 protected:
  install::FetchEnv env(CancellationToken token = {}) {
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
  slow.head_delay = 3s;
  slow.body = "late";
  mirror.route("/slow", slow);
  auto e = env();
  e.head_timeout = 100ms;
  const auto start = std::chrono::steady_clock::now();
  auto r = fetch(e, "/slow", target);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "网络错误: GET " + mirror.url("/slow") + ": 服务器无响应 (15s)");
  EXPECT_FALSE(r.error().http_status());
  EXPECT_FALSE(fs::exists(target));
}

TEST_F(InstallFetchTest, a_broken_body_leaves_what_arrived) {
  Route broken;
  broken.body = LoopbackServer::pattern(200000);
  broken.close_after = 50000;
  mirror.route("/broken", broken);
  auto r = fetch(env(), "/broken", target);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), ErrorKind::Http);
  EXPECT_TRUE(r.error().text().starts_with("read body: ")) << r.error().text();
  EXPECT_EQ(read_text(target), broken.body.substr(0, fs::file_size(target)));
}

TEST_F(InstallFetchTest, the_channel_key_header_goes_only_with_a_required_non_empty_key) {
  mirror.route("/k", Route{});
  struct Case {
    bool requires_key;
    std::string key;
    std::string expected;
  };
  for (const Case& c : {Case{true, "secret", "secret"}, Case{true, "", ""}, Case{false, "secret", ""}}) {
    auto e = env();
    e.endpoint.requires_key = c.requires_key;
    e.endpoint.key = c.key;
    ASSERT_TRUE(fetch(e, "/k", target));
    EXPECT_EQ(mirror.requests().back().header("channel-key"), c.expected);
  }
}

}  // namespace
}  // namespace qhv::test
