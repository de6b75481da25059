// The installer download against the loopback HTTPS server: progress, the checks, and what
// stays on disk after each failure.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>

#include "core/sha256.h"
#include "http/http_test_util.h"
#include "async/runtime.h"
#include "support/eventually.h"
#include "support/file_text.h"
#include "support/loopback_server.h"
#include "support/manual_clock.h"
#include "support/recording_events.h"
#include "support/temp_dir.h"
#include "updater/download.h"

namespace qhv::updater {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::LoopbackServer;
using test::Route;

// Each test gets its own HTTPS server, temporary folder, event recorder and runtime. A test sets a
// route on the server, takes the usual request() and changes the fields it cares about, then hands
// it to run(). What counts afterwards is the returned Result, the recorded events and the content
// of folder().
class Download : public ::testing::Test {
 protected:
  // Ends any answer a test left held or stalled before the members go. They are destroyed in
  // reverse order, so the runtime ends first and the server last.
  ~Download() override { server.release(); }

  // Leaves sha256, max_bytes and stall_timeout at their defaults, for a test to set on the
  // returned value. The events pointer is copied here, so a test that swaps in a fresh recorder
  // must do so before it calls this.
  DownloadRequest request(std::string path, std::string file_name = "Setup.exe") {
    return {.events = events,
            .client = test::make_client(),
            .url = server.url(path),
            .folder = folder(),
            .file_name = std::move(file_name),
            .files = platform::make_system_file_system(),
            .clock = std::make_shared<test::ManualClock>(),
            .blocking = rt.blocking_executor()};
  }
  // Blocks the test thread until the coroutine finishes. A failed download comes back as an error
  // in the Result, so tests look at path.error() and expect no exception.
  Result<fs::path> run(DownloadRequest r) { return rt.block_on(download_installer(std::move(r))); }
  fs::path folder() const { return dir.path() / "qhv-cn-launcher-update"; }

  LoopbackServer server;
  test::TempDir dir;
  std::shared_ptr<test::RecordingEventSink> events = std::make_shared<test::RecordingEventSink>();
  async::Runtime rt{{.blocking_threads = 1}};
};

TEST_F(Download, progress_counts_the_bytes_against_the_declared_length_or_null) {
  // 200 KiB is 204800 bytes, sent in pieces of 16 KiB, so the body takes 13 pieces and the
  // download has several chances to report.
  constexpr std::size_t kSize = 200 * 1024;
  server.route("/sized.exe", Route{.generated_size = kSize, .piece_size = 16 * 1024});
  server.route("/chunked.exe", Route{.generated_size = kSize, .chunked = true, .piece_size = 16 * 1024});
  for (const bool chunked : {false, true}) {
    SCOPED_TRACE(chunked ? "chunked" : "sized");
    events = std::make_shared<test::RecordingEventSink>();
    auto r = request(chunked ? "/chunked.exe" : "/sized.exe");
    // Progress is limited by the time this clock shows. The stepping clock lets events through
    // during the body; with the fixture's own clock only the closing event comes, as the next test
    // shows.
    r.clock = std::make_shared<test::SteppingClock>(200ms);
    auto path = run(std::move(r));
    ASSERT_TRUE(path) << path.error().display();
    EXPECT_EQ(*path, folder() / "Setup.exe");
    EXPECT_EQ(test::read_text(*path), LoopbackServer::pattern(kSize));

    const auto payloads = events->payloads("update://progress");
    ASSERT_GE(payloads.size(), 2u);
    std::uint64_t last = 0;
    // The last payload is left out of the loop because it has the other phase. Before it the count
    // must grow strictly, starting above zero, so neither an empty nor a repeated report passes.
    for (std::size_t i = 0; i + 1 < payloads.size(); ++i) {
      EXPECT_EQ(payloads[i]["phase"], "downloading");
      EXPECT_GT(payloads[i]["bytes_done"].get<std::uint64_t>(), last);
      last = payloads[i]["bytes_done"].get<std::uint64_t>();
      if (chunked) {
        EXPECT_TRUE(payloads[i]["bytes_total"].is_null());
      } else {
        EXPECT_EQ(payloads[i]["bytes_total"], kSize);
      }
    }
    const auto total = chunked ? std::string("null") : std::to_string(kSize);
    // Comparing the dumped text pins the whole object, so an added or renamed key fails too. For
    // the sized body it reads 204800 for both counts; for the chunked one the total is a literal
    // null and not a missing key.
    EXPECT_EQ(payloads.back().dump(),
              R"({"bytes_done":)" + std::to_string(kSize) + R"(,"bytes_total":)" + total + R"(,"phase":"installing"})");
  }
}

TEST_F(Download, a_body_within_the_interval_sends_only_installing) {
  // The body is 14 bytes long, which is the 14 expected in both counts below.
  server.route("/fast.exe", Route{.body = "tiny installer"});
  auto path = run(request("/fast.exe"));
  ASSERT_TRUE(path) << path.error().display();
  const auto payloads = events->payloads("update://progress");
  ASSERT_EQ(payloads.size(), 1u);
  EXPECT_EQ(payloads[0].dump(), R"({"bytes_done":14,"bytes_total":14,"phase":"installing"})");
}

TEST_F(Download, the_installer_is_asked_for_unencoded_and_an_encoded_body_has_no_total) {
  const std::string body = LoopbackServer::pattern(50'000);
  // The server compresses although the request asked for identity. The download must still decode
  // the body, and the file holds the 50000 plain bytes.
  server.route("/gz.exe", Route{.body = body, .encoding = Route::Encoding::Gzip});
  auto path = run(request("/gz.exe"));
  ASSERT_TRUE(path) << path.error().display();
  EXPECT_EQ(test::read_text(*path), body);
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].header("Accept-Encoding"), "identity");
  const auto payloads = events->payloads("update://progress");
  ASSERT_FALSE(payloads.empty());
  // The length declared for a compressed body counts bytes on the wire, while bytes_done counts
  // decoded ones. Showing both would give a wrong ratio, so the total is null.
  EXPECT_TRUE(payloads.back()["bytes_total"].is_null());
  EXPECT_EQ(payloads.back()["bytes_done"], body.size());
}

TEST_F(Download, a_500_makes_neither_folder_nor_file) {
  server.route("/fail.exe", Route{.statuses = {500}, .body = "no"});
  auto path = run(request("/fail.exe"));
  ASSERT_FALSE(path);
  EXPECT_EQ(path.error().kind(), ErrorKind::Http);
  EXPECT_EQ(path.error().display(), "网络错误: 下载更新返回 HTTP 500");
  // The status is checked before the folder is created and before any event is sent, so a refused
  // request leaves no trace.
  EXPECT_FALSE(fs::exists(folder()));
  EXPECT_TRUE(events->events().empty());
}

TEST_F(Download, a_redirect_from_https_to_http_is_not_followed) {
  LoopbackServer plain(LoopbackServer::Scheme::Http);
  plain.route("/Setup.exe", Route{.body = "downgraded"});
  // The target is a real server that would answer, so a count of zero there proves that the client
  // stopped at the redirect and did not merely fail to connect.
  server.route("/hop.exe", Route{.statuses = {302}, .location = plain.url("/Setup.exe")});
  auto path = run(request("/hop.exe"));
  ASSERT_FALSE(path);
  EXPECT_EQ(path.error().kind(), ErrorKind::Http);
  // The message is the one for a request that failed, not the one with a status that a 500 gives.
  // Only its start is compared, because the rest is the HTTP client's own text.
  EXPECT_TRUE(path.error().display().starts_with("网络错误: 下载更新失败: ")) << path.error().display();
  EXPECT_EQ(plain.request_count("/Setup.exe"), 0u);
  EXPECT_FALSE(fs::exists(folder()));
}

TEST_F(Download, a_body_that_breaks_off_or_fails_its_digest_leaves_no_file) {
  const std::string body = LoopbackServer::pattern(100'000);
  // The connection closes after 40000 of the 100000 bytes, so the read fails in the middle of the
  // body. The other route delivers everything and fails only at the digest.
  server.route("/cut.exe", Route{.body = body, .close_after = 40'000});
  server.route("/whole.exe", Route{.body = body});
  const struct {
    const char* name;
    std::string path;
    std::optional<std::string> sha256;
    std::string message;
  } cases[] = {
      {"truncated", "/cut.exe", std::nullopt, "网络错误: 读取更新流失败: "},
      {"digest", "/whole.exe", std::string(64, '0'), "校验失败: 更新安装包 SHA-256 不匹配"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    events = std::make_shared<test::RecordingEventSink>();
    fs::create_directories(folder());
    // An older file already has the installer's name. Both failures must remove it as well, or a
    // later step could take it for the new download. The temporary stream closes at the end of
    // this statement, so the text is on disk before the download starts.
    std::ofstream(folder() / "Setup.exe") << "an older installer";
    auto r = request(c.path);
    r.sha256 = c.sha256;
    auto path = run(std::move(r));
    ASSERT_FALSE(path);
    EXPECT_TRUE(path.error().display().starts_with(c.message)) << path.error().display();
    EXPECT_FALSE(fs::exists(folder() / "Setup.exe"));
    // The installing phase is announced only after the body is complete and its digest has
    // matched, so neither case may send it.
    for (const auto& p : events->payloads("update://progress")) EXPECT_NE(p["phase"], "installing");
  }
}

TEST_F(Download, a_matching_digest_keeps_the_file) {
  const std::string body = LoopbackServer::pattern(70'000);
  server.route("/ok.exe", Route{.body = body});
  auto r = request("/ok.exe");
  r.sha256 = sha256_hex(body);
  auto path = run(std::move(r));
  ASSERT_TRUE(path) << path.error().display();
  EXPECT_EQ(test::read_text(*path), body);
}

TEST_F(Download, a_server_that_goes_silent_fails_the_download) {
  server.route("/mute.exe", Route{.never_answer = true});
  server.route("/stall.exe", Route{.body = LoopbackServer::pattern(100'000), .stall_after = 10'000});
  const struct {
    std::string path;
    bool body_may_have_begun;
  } cases[] = {{"/mute.exe", false}, {"/stall.exe", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto r = request(c.path);
    // The limit covers silence both before the head and between parts of the body. It is set short
    // here so that the two cases end quickly.
    r.stall_timeout = 300ms;
    auto path = run(std::move(r));
    ASSERT_FALSE(path);
    const std::string shown = path.error().display();
    // On a loaded machine the head itself may come after a silence longer than the limit.
    const bool in_head = shown.starts_with("网络错误: 下载更新失败: ");
    const bool in_body = shown.starts_with("网络错误: 读取更新流失败: ");
    // The mute server never sends a head, so only the request message is right for it. The stalled
    // one sends 10000 bytes first, so either message can appear.
    EXPECT_TRUE(in_head || (c.body_may_have_begun && in_body)) << shown;
    EXPECT_FALSE(fs::exists(folder() / "Setup.exe"));
  }
}

// Decoded bytes count, whatever the coding: an answer that declares no length of its own, or a
// small length on the wire under gzip, stops at the cap; no file, side file or not, stays.
TEST_F(Download, a_body_past_the_cap_is_stopped_and_leaves_nothing) {
  // 4 MiB of zeros, four times the cap of 1 MiB set below. They compress to far less than the cap,
  // so a check of the declared length alone would let them through.
  const std::string zeros(4u << 20, '\0');
  server.route("/bomb.exe", Route{.body = zeros, .encoding = Route::Encoding::Gzip});
  server.route("/endless.exe", Route{.generated_size = 4u << 20, .chunked = true});
  for (const char* path : {"/bomb.exe", "/endless.exe"}) {
    SCOPED_TRACE(path);
    auto r = request(path);
    r.max_bytes = 1u << 20;
    auto result = run(std::move(r));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind(), ErrorKind::Verification) << result.error().debug();
    EXPECT_TRUE(result.error().display().starts_with("校验失败: 更新安装包超过大小上限")) << result.error().display();
    // is_empty throws when the path does not exist, so this also shows that the folder had been
    // made and that the partial data was removed from it.
    EXPECT_TRUE(fs::is_empty(folder()));
  }
}

// Until the installer is whole and checked, the name holds nothing: what a crash meanwhile
// leaves cannot be started as the installer.
TEST_F(Download, the_installer_appears_under_its_name_only_when_whole) {
  const std::string body = LoopbackServer::pattern(300'000);
  server.route("/held.exe", Route{.body = body, .hold_after = 100'000});
  auto r = request("/held.exe");
  r.sha256 = sha256_hex(body);
  // Started on the runtime without blocking, because the test has to look at the folder while the
  // server holds the body back after 100000 bytes. run() would wait for the end.
  auto done = asio::co_spawn(rt.executor(), download_installer(std::move(r)), asio::use_future);
  // Something in the folder means that data is being written. exists() has to come first, since
  // is_empty would throw on a missing folder.
  ASSERT_TRUE(test::eventually([&] { return fs::exists(folder()) && !fs::is_empty(folder()); }));
  EXPECT_FALSE(fs::exists(folder() / "Setup.exe"));
  server.release();
  auto path = done.get();
  ASSERT_TRUE(path) << path.error().display();
  EXPECT_EQ(test::read_text(*path), body);
  // Exactly one entry is left, so the file used during the download is gone once the installer has
  // its name.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder()), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace qhv::updater
