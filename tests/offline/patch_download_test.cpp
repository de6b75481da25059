// The patch package download on its own, against the loopback server: how it fails, what it
// leaves, and whose clock paces its status events.
#include <gtest/gtest.h>

#include <atomic>

#include "http/http_test_util.h"
#include "offline/patch_download.h"
#include "platform/side_file.h"
#include "support/file_text.h"
#include "async/runtime.h"
#include "support/loopback_server.h"
#include "support/manual_clock.h"
#include "support/recording_events.h"
#include "support/temp_dir.h"

namespace qhv::offline {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::LoopbackServer;
using test::Route;

class PatchDownload : public ::testing::Test {
 protected:
  // The destructor body runs before any member is destroyed, so the server is released while the
  // runtime, the token and the temporary folder still exist. Members then go in reverse order:
  // `rt`, declared last, is destroyed first and `server` last.
  ~PatchDownload() override { server.release(); }

  // Takes the fixture's current `events` pointer at the time of the call, so a test that swaps the
  // sink must do it first. Each call gets its own manual clock, which nothing here advances; a
  // test that needs time to pass replaces `clock` in the result.
  PackageDownload download(std::string path) {
    return {.events = events,
            .job_id = "j",
            .client = test::make_client(),
            .url = server.url(path),
            .file = file(),
            .token = token,
            .blocking = rt.blocking_executor(),
            .clock = std::make_shared<test::ManualClock>()};
  }
  Status run(const PackageDownload& d) { return rt.block_on(download_patch_package(d)); }
  fs::path file() const { return dir.path() / "tmp" / "patch.zip"; }
  // The error code overload yields an end iterator when the folder can't be opened, so a download
  // that failed before creating `tmp` counts as zero side files instead of throwing.
  std::size_t side_files() const {
    std::size_t n = 0;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(file().parent_path(), ec)) {
      if (platform::is_side_file_name(e.path().filename().string())) ++n;
    }
    return n;
  }

  LoopbackServer server;
  test::TempDir dir;
  async::CancellationToken token;
  std::shared_ptr<test::RecordingEventSink> events = std::make_shared<test::RecordingEventSink>();
  async::Runtime rt{{.blocking_threads = 1}};
};

TEST_F(PatchDownload, failures_are_typed_and_leave_no_package) {
  const std::string body = LoopbackServer::pattern(1 << 20);
  server.route("/cut.zip", Route{.body = body, .close_after = 100'000});
  server.route("/stall.zip", Route{.body = body, .stall_after = 100'000});
  // Small on the wire, far past the cap once decoded.
  server.route("/bomb.zip", Route{.body = std::string(4u << 20, '\0'), .encoding = Route::Encoding::Gzip});
  // An empty `failure` means that only the error kind is checked: the oversized body is refused as
  // a verification error, with no HTTP failure to compare.
  const struct {
    const char* path;
    ErrorKind kind;
    std::optional<HttpFailure> failure;
  } cases[] = {
      {"/cut.zip", ErrorKind::Http, HttpFailure::Transfer},
      {"/stall.zip", ErrorKind::Http, HttpFailure::Timeout},
      {"/bomb.zip", ErrorKind::Verification, std::nullopt},
  };
  // The cases share one target path, so a package or side file left by one would also fail the
  // checks of those after it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto d = download(c.path);
    // Only the stalled body waits for the stall limit; the others keep the usual one.
    if (c.failure == HttpFailure::Timeout) d.stall_limit = 300ms;
    // The cap is 1 MiB, exactly the size of the patterned body, so the cut and stalled transfers,
    // which stop at 100,000 bytes, can't fail for their size. The zero-filled body decodes to 4
    // MiB and must exceed it.
    d.max_bytes = 1u << 20;
    Status r = run(d);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), c.kind) << r.error().debug();
    if (c.failure) {
      EXPECT_EQ(r.error().http_failure(), *c.failure) << r.error().debug();
      // On a loaded machine the head itself may come after a silence longer than the limit.
      const bool in_head = c.failure == HttpFailure::Timeout && r.error().text().starts_with("GET ");
      EXPECT_TRUE(in_head || r.error().text().starts_with("read body: ")) << r.error().text();
    }
    EXPECT_FALSE(fs::exists(file()));
    EXPECT_EQ(side_files(), 0u);
  }
}

TEST_F(PatchDownload, status_events_follow_the_given_clock) {
  const std::string body = LoopbackServer::pattern(256 * 1024);
  server.route("/p.zip", Route{.body = body, .piece_size = 16 * 1024});
  // The still clock goes first. The second pass downloads to the same path, over the file the
  // first one left.
  for (const bool moving : {false, true}) {
    SCOPED_TRACE(moving ? "a clock that moves at every look" : "a clock that stands still");
    // A new sink per pass keeps the payloads of one clock out of the other's checks; it has to be
    // in place before `download` copies the pointer.
    events = std::make_shared<test::RecordingEventSink>();
    auto d = download("/p.zip");
    if (moving) d.clock = std::make_shared<test::SteppingClock>(250ms);
    ASSERT_TRUE(run(d));
    EXPECT_EQ(test::read_text(file()), body);
    const auto payloads = events->payloads("install://progress");
    // The body arrives in 16 pieces of 16 KiB, yet no progress event may appear while the given
    // clock stands still. An event here would mean that pieces or real time drive the status.
    if (!moving) {
      EXPECT_TRUE(payloads.empty());
      continue;
    }
    ASSERT_FALSE(payloads.empty());
    std::uint64_t last = 0;
    for (const auto& p : payloads) {
      const auto done = p["bytes_done"].get<std::uint64_t>();
      // Strictly greater, starting from 0: the first event must already report some bytes, and no
      // two events may repeat a count.
      EXPECT_GT(done, last);
      EXPECT_LE(done, body.size());
      EXPECT_GT(p["speed_bps"].get<std::uint64_t>(), 0u);
      last = done;
    }
  }
}

}  // namespace
}  // namespace qhv::offline
