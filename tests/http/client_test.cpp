// The shared HTTP client against the loopback server: streaming, decoding, redirects,
// time limits, cancellation, pooling and TLS trust.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "http_test_util.h"
#include "core/build_version.h"
#include "http/driver.h"
#include "support/loopback_server.h"
#include "support/temp_dir.h"

#include <curl/curl.h>

namespace qhv::http {
namespace {

using namespace std::chrono_literals;
using test::fetch;
using test::LoopbackServer;
using test::make_client;
using test::Route;
using test::test_client_options;

// Drives the HTTP client against a local server whose routes script the behaviour wanted: delays,
// stalls, cut connections, redirects and encodings. A test registers a route, sends a request
// through the runtime and checks the result together with what the server logged. Transfers that
// must be watched or cancelled midway run on a second thread, and the test waits for an observed
// state before it acts. Routes that hold a request stay held until release() is called. Two tests
// at the end need no server: they check how drivers are picked and how client options are
// validated.
class ClientTest : public ::testing::Test {
 protected:
  // Members are destroyed from the last to the first, so the client and its kept-alive connections
  // go before the server. A connection still open would hold up the server's shutdown.
  LoopbackServer server;
  async::Runtime rt;
  HttpClient client = make_client();
};

// What a streamed transfer came to. After stream() returns, `end` is either false, for a body read
// to its end, or the error that stopped it; `body` keeps what arrived before an error.
struct Streamed {
  HttpResult<bool> end = false;  // the last read_chunk result
  std::string body;
  int pieces = 0;
};

// Reads a body piece by piece; `between` runs after every piece.
asio::awaitable<Streamed> stream(HttpClient client, Request request, std::function<void(int)> between) {
  Streamed out;
  auto response = co_await client.send(std::move(request));
  if (!response) {
    // A failed send is reported in the same field as a failed read, so tests have one place to
    // look.
    out.end = std::unexpected(response.error());
    co_return out;
  }
  std::string piece;
  for (;;) {
    // The result has three outcomes: an error, true with a new piece, or false at the end of the
    // body. Each successful read replaces the contents of `piece`.
    out.end = co_await response->read_chunk(piece);
    if (!out.end || !*out.end) co_return out;
    out.body += piece;
    ++out.pieces;
    // The callback runs inside the coroutine, so while it blocks, no further piece is read. Tests
    // use this to play a slow or paused reader.
    if (between) between(out.pieces);
  }
}

TEST_F(ClientTest, streams_a_large_body_in_pieces_and_sends_its_identity) {
  // 8 MiB of generated content, which pattern() can produce again for the comparison.
  server.route("/big.pak", Route{.generated_size = 8u << 20});
  auto got = rt.block_on(stream(client, {.url = server.url("/big.pak")}, nullptr));
  ASSERT_TRUE(got.end.has_value()) << got.end.error().message;
  // More than one piece shows that the body was handed over as it came and not collected first.
  EXPECT_GT(got.pieces, 1);
  EXPECT_EQ(got.body, LoopbackServer::pattern(8u << 20));

  auto log = server.requests();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].header("User-Agent"), "QHV-Launcher-CN/" + std::string(build_version::kVersion));
  // The client offers compression by itself; the request set no such header.
  auto encodings = log[0].header("Accept-Encoding");
  EXPECT_NE(encodings.find("gzip"), std::string::npos);
  EXPECT_NE(encodings.find("br"), std::string::npos);
}

TEST_F(ClientTest, a_reader_that_falls_behind_pauses_the_transfer_and_loses_nothing) {
  // A small buffer makes the transfer stop and restart many times.
  auto options = test_client_options();
  // 3 MiB through a 32 KiB buffer is 96 buffers full, and the pauses of 5 ms after every sixteenth
  // piece let it fill up along the way.
  options.buffer_limit = 32 * 1024;
  auto small = make_client(options);
  server.route("/file", Route{.generated_size = 3u << 20});
  auto got = rt.block_on(stream(small, {.url = server.url("/file")}, [](int piece) {
    if (piece % 16 == 0) std::this_thread::sleep_for(5ms);
  }));
  ASSERT_TRUE(got.end.has_value()) << got.end.error().message;
  // Comparing the whole content, not just its length, also catches pieces repeated or swapped
  // around a pause.
  EXPECT_EQ(got.body, LoopbackServer::pattern(3u << 20));
}

TEST_F(ClientTest, a_body_counts_as_received_once_all_of_it_has_arrived_though_none_is_read) {
  // The server sends 20000 of the 100000 bytes and then waits for release(), so the body cannot be
  // complete when it is first checked.
  server.route("/held", Route{.generated_size = 100000, .hold_after = 20000});
  auto response = rt.block_on(client.send(Request{.url = server.url("/held")}));
  ASSERT_TRUE(response) << response.error().message;
  EXPECT_FALSE(response->body_received());
  server.release();
  // No read has been made yet, so this turns true through the arrival of the bytes alone. The body
  // must still be there in full for read_all() afterwards.
  ASSERT_TRUE(test::eventually([&] { return response->body_received(); }));
  auto body = rt.block_on(response->read_all());
  ASSERT_TRUE(body) << body.error().message;
  EXPECT_EQ(*body, LoopbackServer::pattern(100000));
}

TEST_F(ClientTest, bytes_sent_before_a_stall_reach_the_reader_during_the_stall) {
  // A few small pieces, then silence: the reader has them before the server says more.
  server.route("/stall", Route{.generated_size = 1u << 20, .stall_after = 5000, .piece_size = 1000});
  auto first = std::async(std::launch::async, [&] {
    // The lambda captures nothing; client and URL are parameters, which the coroutine keeps in its
    // own frame while it is suspended.
    return rt.block_on([](HttpClient c, std::string url) -> asio::awaitable<HttpResult<std::string>> {
      Request request{.url = url};
      auto response = co_await c.send(std::move(request));
      if (!response) co_return std::unexpected(response.error());
      std::string body;
      std::string piece;
      // Stops after the 5000 bytes sent before the stall. Waiting for the end of the body would
      // block until the server is released.
      while (body.size() < 5000) {
        auto more = co_await response->read_chunk(piece);
        if (!more) co_return std::unexpected(more.error());
        if (!*more) break;
        body += piece;
      }
      co_return body;
    }(client, server.url("/stall")));
  });
  // The outcome is stored and the server released before the assertion. Returning early with the
  // reader still stuck would hang, because the future's destructor waits for its thread.
  const bool arrived = first.wait_for(test::kPatience) == std::future_status::ready;
  server.release();
  ASSERT_TRUE(arrived);
  auto body = first.get();
  ASSERT_TRUE(body.has_value()) << body.error().message;
  EXPECT_EQ(*body, LoopbackServer::pattern(5000));
}

TEST_F(ClientTest, compressed_and_chunked_bodies_arrive_decoded) {
  std::string text;
  for (int i = 0; i < 2000; ++i) text += "line " + std::to_string(i) + " of a text that compresses well\n";
  struct Case {
    const char* path;
    Route route;
  };
  // Content encoding and chunked transfer are separate layers, so they are tried apart and
  // together. In each case the reader must get the original text, with neither chunk sizes nor
  // compressed bytes in it.
  for (auto& c : {Case{"/gzip", Route{.body = text, .encoding = Route::Encoding::Gzip}},
                  Case{"/brotli", Route{.body = text, .encoding = Route::Encoding::Brotli}},
                  Case{"/chunked", Route{.body = text, .chunked = true, .piece_size = 1000}},
                  Case{"/chunked-gzip", Route{.body = text, .encoding = Route::Encoding::Gzip, .chunked = true}}}) {
    server.route(c.path, c.route);
    auto got = fetch(rt, client, {.url = server.url(c.path)});
    ASSERT_TRUE(got.status.has_value()) << c.path << ": " << got.status.error().message;
    ASSERT_TRUE(got.body.has_value()) << c.path << ": " << got.body.error().message;
    EXPECT_EQ(*got.body, text) << c.path;
  }
}

TEST_F(ClientTest, redirects_are_followed_and_the_final_status_is_typed) {
  // The chain ends in a 404 on purpose: an HTTP error status is still a response with a status and
  // a URL, not an error of the transfer.
  server.route("/old", Route{.statuses = {302}, .location = "/moved"});
  server.route("/moved", Route{.statuses = {404}, .body = "gone"});
  Request request{.url = server.url("/old")};
  auto response = rt.block_on([](HttpClient c, Request r) -> asio::awaitable<HttpResult<std::pair<int, std::string>>> {
    auto res = co_await c.send(std::move(r));
    if (!res) co_return std::unexpected(res.error());
    co_return std::pair<int, std::string>(res->status(), res->url());
  }(client, request));
  ASSERT_TRUE(response.has_value()) << response.error().message;
  EXPECT_EQ(response->first, 404);
  // The response names the address that finally answered, not the one requested.
  EXPECT_EQ(response->second, server.url("/moved"));

  // Ten redirects in a row are followed; the eleventh is refused.
  for (int i = 0; i < 11; ++i) {
    server.route("/hop" + std::to_string(i), Route{.statuses = {301}, .location = "/hop" + std::to_string(i + 1)});
  }
  server.route("/hop11", Route{.body = "arrived"});
  // From /hop1 the redirects are those of /hop1 to /hop10, ten in all, and /hop11 answers.
  // Starting at /hop0 adds one more and goes over the limit.
  auto ten = fetch(rt, client, {.url = server.url("/hop1")});
  ASSERT_TRUE(ten.body.has_value());
  EXPECT_EQ(*ten.body, "arrived");
  auto eleven = fetch(rt, client, {.url = server.url("/hop0")});
  ASSERT_FALSE(eleven.status.has_value());
  EXPECT_EQ(eleven.status.error().kind, ErrorKind::TooManyRedirects);

  // Only http and https are followed.
  server.route("/to-ftp", Route{.statuses = {302}, .location = "ftp://127.0.0.1/file"});
  auto ftp = fetch(rt, client, {.url = server.url("/to-ftp")});
  ASSERT_FALSE(ftp.status.has_value());
  // A scheme that is not followed has an error kind of its own, apart from too many redirects.
  EXPECT_EQ(ftp.status.error().kind, ErrorKind::RedirectScheme);
}

TEST_F(ClientTest, a_status_sequence_is_served_in_turn) {
  server.route("/flaky", Route{.statuses = {503, 503, 200}, .body = "ok"});
  std::vector<int> seen;
  for (int i = 0; i < 4; ++i) {
    auto got = fetch(rt, client, {.url = server.url("/flaky")});
    ASSERT_TRUE(got.status.has_value());
    seen.push_back(*got.status);
  }
  // The last status of the list repeats once the list is used up, so the fourth request gets 200
  // again. The client passes a 503 on without retrying; a retry would have used up entries.
  EXPECT_EQ(seen, (std::vector<int>{503, 503, 200, 200}));
}

TEST_F(ClientTest, the_head_limit_covers_the_wait_for_the_head_but_not_the_body) {
  // The answer would come after 3 s, well past the 150 ms limit and the 1500 ms bound below, so a
  // quick failure can only come from the limit.
  server.route("/slow-head", Route{.head_delay = 3s});
  server.route("/silent", Route{.never_answer = true});
  for (const char* path : {"/slow-head", "/silent"}) {
    auto got = fetch(rt, client, {.url = server.url(path), .head_timeout = 150ms});
    ASSERT_FALSE(got.status.has_value()) << path;
    EXPECT_EQ(got.status.error().kind, ErrorKind::HeadTimeout) << path;
    EXPECT_LT(got.took, 1500ms) << path;
  }

  // A body slower than the head limit is fine: only the head counts.
  server.route("/slow-body", Route{.generated_size = 64 * 1024, .piece_size = 4096});
  // The reader holds its first piece until twice the 500 ms head limit (which leaves room
  // for the TLS handshake on a busy machine) has passed since the request.
  const auto head_limit = 500ms;
  // Taken before the request is sent, so the wait below covers the head limit from its start.
  const auto sent = std::chrono::steady_clock::now();
  auto got = rt.block_on(stream(client, {.url = server.url("/slow-body"), .head_timeout = head_limit}, [&](int piece) {
    if (piece == 1) {
      // Holds the first piece until more than 1 s has passed. If the head limit still ran during
      // the body, it would have ended the transfer by then.
      EXPECT_TRUE(test::eventually([&] { return std::chrono::steady_clock::now() - sent > 2 * head_limit; }));
    }
  }));
  ASSERT_TRUE(got.end.has_value()) << got.end.error().message;
  EXPECT_EQ(got.body.size(), 64u * 1024);
  // Frees the /silent request, which the server is still holding although the client gave up on
  // it.
  server.release();
}

TEST_F(ClientTest, the_total_limit_ends_a_stalled_body) {
  server.route("/stall", Route{.generated_size = 1u << 20, .stall_after = 5000});
  // The head arrives in time, so the status is 200 and the limit shows up as an error of the body.
  // The server would stall until released, which leaves the limit as the way out.
  auto got = fetch(rt, client, {.url = server.url("/stall"), .total_timeout = 1s});
  ASSERT_TRUE(got.status.has_value());
  EXPECT_EQ(*got.status, 200);
  ASSERT_FALSE(got.body.has_value());
  EXPECT_EQ(got.body.error().kind, ErrorKind::Timeout);
  EXPECT_LT(got.took, 4s);
  server.release();
}

TEST_F(ClientTest, a_server_that_sends_nothing_for_the_stall_limit_ends_the_transfer) {
  server.route("/stall", Route{.generated_size = 1u << 20, .stall_after = 5000});
  server.route("/silent", Route{.never_answer = true});
  // The same silence is met at two points: /stall goes quiet within the body, /silent before the
  // head.
  for (const char* path : {"/stall", "/silent"}) {
    auto got = fetch(rt, client, {.url = server.url(path), .stall_timeout = 300ms});
    ASSERT_FALSE(got.status.has_value() && got.body.has_value()) << path;
    // The error sits in the body if a status came and in the status otherwise. Both must be
    // Timeout, not HeadTimeout, as no head limit was set.
    auto error = got.status.has_value() ? got.body.error() : got.status.error();
    EXPECT_EQ(error.kind, ErrorKind::Timeout) << path << ": " << error.message;
    EXPECT_LT(got.took, 4s) << path;
  }
  server.release();

  // A reader that stops reading for longer than the limit (a paused download) loses nothing:
  // the transfer waits for it, and only the server's silence counts. The limit is roomier
  // here than above: a loaded machine can leave the sending server unscheduled for a few
  // hundred milliseconds, and that silence would count.
  server.route("/big", Route{.generated_size = 2u << 20});
  const auto stall_limit = 1s;
  auto got = rt.block_on(stream(client, {.url = server.url("/big"), .stall_timeout = stall_limit}, [&](int piece) {
    if (piece != 1) return;
    // Not reading until the limit has passed twice over.
    const auto stopped = std::chrono::steady_clock::now();
    // More than 2 s without a read. A limit that counted the reader's pause as silence would fail
    // the transfer here.
    EXPECT_TRUE(test::eventually([&] { return std::chrono::steady_clock::now() - stopped > 2 * stall_limit; }));
  }));
  ASSERT_TRUE(got.end.has_value()) << got.end.error().message;
  EXPECT_EQ(got.body, LoopbackServer::pattern(2u << 20));
}

TEST_F(ClientTest, a_request_may_refuse_redirects_that_leave_https) {
  // A second server without TLS, so that a redirect can lead from https to http.
  LoopbackServer plain(LoopbackServer::Scheme::Http);
  plain.route("/file", Route{.body = "plain bytes"});
  server.route("/down", Route{.statuses = {302}, .location = plain.url("/file")});
  server.route("/across", Route{.statuses = {302}, .location = "/file"});
  server.route("/file", Route{.body = "tls bytes"});

  auto refused = fetch(rt, client, {.url = server.url("/down"), .https_redirects_only = true});
  ASSERT_FALSE(refused.status.has_value());
  EXPECT_EQ(refused.status.error().kind, ErrorKind::InvalidRequest);
  // The refusal comes before the plain server is asked: it has seen no request for the file.
  EXPECT_EQ(plain.request_count("/file"), 0u);

  // The flag forbids leaving https, not redirects as such.
  auto https_to_https = fetch(rt, client, {.url = server.url("/across"), .https_redirects_only = true});
  ASSERT_TRUE(https_to_https.body.has_value()) << https_to_https.body.error().message;
  EXPECT_EQ(*https_to_https.body, "tls bytes");

  // Without the flag (files whose digest is checked afterwards) the redirect is followed.
  // (Through a client of its own, gone before `plain`, so no kept-alive connection holds
  // up the server's shutdown.)
  auto own = make_client();
  auto followed = fetch(rt, own, {.url = server.url("/down")});
  ASSERT_TRUE(followed.body.has_value()) << followed.body.error().message;
  EXPECT_EQ(*followed.body, "plain bytes");
}

TEST_F(ClientTest, a_connection_that_breaks_off_is_a_transfer_error) {
  // The connection closes after 10000 bytes of 1 MiB. The status is already known by then, so the
  // loss must appear as an error of the body and not as a short body that looks complete.
  server.route("/cut", Route{.generated_size = 1u << 20, .close_after = 10000});
  auto got = fetch(rt, client, {.url = server.url("/cut")});
  ASSERT_TRUE(got.status.has_value());
  ASSERT_FALSE(got.body.has_value());
  EXPECT_EQ(got.body.error().kind, ErrorKind::Transfer);
}

TEST_F(ClientTest, cancelling_aborts_a_stalled_transfer_at_once) {
  server.route("/stall", Route{.generated_size = 1u << 20, .stall_after = 5000});
  async::CancellationToken token;
  auto started = std::chrono::steady_clock::now();
  // Written by the callback while the transfer runs and read by the test thread, hence atomic.
  std::atomic<int> pieces{0};
  auto result = std::async(std::launch::async, [&] {
    return rt.block_on(stream(client, {.url = server.url("/stall"), .cancel = token}, [&](int n) { pieces = n; }));
  });
  // The first bytes have arrived: the body is under way and stalls at 5000 bytes.
  ASSERT_TRUE(test::eventually([&] { return pieces.load() > 0; }));
  // A piece has been read, so the cancellation reaches a transfer in its body, not one still
  // waiting for the head.
  token.cancel();
  ASSERT_EQ(result.wait_for(test::kPatience), std::future_status::ready);
  auto got = result.get();
  ASSERT_FALSE(got.end.has_value());
  EXPECT_EQ(got.end.error().kind, ErrorKind::Cancelled);
  // No time limit is set on the request and the server stays silent until release(), so a quick
  // end is the work of the token.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
  server.release();
}

TEST_F(ClientTest, cancelling_before_or_while_waiting_for_the_head) {
  server.route("/silent", Route{.never_answer = true});
  async::CancellationToken early;
  // The token is cancelled before the request exists, so the client must notice it without
  // contacting the server.
  early.cancel();
  auto got = fetch(rt, client, {.url = server.url("/silent"), .cancel = early});
  ASSERT_FALSE(got.status.has_value());
  EXPECT_EQ(got.status.error().kind, ErrorKind::Cancelled);
  EXPECT_EQ(server.request_count("/silent"), 0u);  // nothing was sent

  async::CancellationToken later;
  auto result = std::async(std::launch::async, [&] {
    return fetch(rt, client, {.url = server.url("/silent"), .cancel = later});
  });
  // Waiting until the server has seen the request makes sure that the cancellation falls into the
  // wait for the head, not before the sending.
  ASSERT_TRUE(test::eventually([&] { return server.request_count("/silent") == 1; }));
  later.cancel();
  ASSERT_EQ(result.wait_for(test::kPatience), std::future_status::ready);
  auto waited = result.get();
  ASSERT_FALSE(waited.status.has_value());
  EXPECT_EQ(waited.status.error().kind, ErrorKind::Cancelled);
  server.release();
}

TEST_F(ClientTest, dropping_a_response_mid_body_stops_the_transfer) {
  auto options = test_client_options();
  // A small buffer keeps the client from taking in much of the 256 MiB, so the server still has
  // most of it to send when the response goes away.
  options.buffer_limit = 64 * 1024;
  auto small = make_client(options);
  server.route("/huge", Route{.generated_size = 256u << 20});
  auto first = rt.block_on([](HttpClient c, std::string url) -> asio::awaitable<HttpResult<bool>> {
    Request request{.url = url};
    auto response = co_await c.send(std::move(request));
    if (!response) co_return std::unexpected(response.error());
    std::string piece;
    // Returning after one piece destroys `response` with the coroutine, which is the drop under
    // test.
    co_return co_await response->read_chunk(piece);
  }(small, server.url("/huge")));
  // True means that a piece arrived, so the body was under way and not already finished.
  ASSERT_TRUE(first.has_value() && *first);
  // The server notices the closed connection and finishes the request long before it
  // could have sent 256 MiB to a reader that stopped.
  EXPECT_TRUE(test::eventually([&] { return server.in_flight() == 0; }));
}

TEST_F(ClientTest, many_transfers_share_one_client_at_once) {
  // The server holds every request until all eight are in, which only happens if one
  // client runs them side by side.
  server.route("/wait", Route{.never_answer = true});
  std::vector<std::future<test::Fetched>> all;
  for (int i = 0; i < 8; ++i) {
    all.push_back(std::async(std::launch::async, [&] { return fetch(rt, client, {.url = server.url("/wait")}); }));
  }
  // An EXPECT and not an ASSERT, so that release() below is reached even on failure. Leaving early
  // would make the futures' destructors wait for requests the server never answers.
  EXPECT_TRUE(test::eventually([&] { return server.in_flight() == 8; }));
  server.release();
  for (auto& f : all) {
    ASSERT_EQ(f.wait_for(test::kPatience), std::future_status::ready);
    auto got = f.get();
    ASSERT_TRUE(got.status.has_value()) << got.status.error().message;
    // A held request is answered with 500 on release, so the status shows that all eight waited
    // for it.
    EXPECT_EQ(*got.status, 500);
  }
  // Exactly eight at the peak: no request was sent twice.
  EXPECT_EQ(server.max_in_flight(), 8);
}

TEST_F(ClientTest, connections_are_reused_and_closed_after_the_idle_limit) {
  server.route("/a", Route{.body = "a"});
  // Reuse, under an idle limit that no stall of a loaded machine reaches.
  auto options = test_client_options();
  // Long enough that a pause between the requests cannot close the connection and look like
  // missing reuse.
  options.idle_timeout = 60s;
  {
    // Lives in a block of its own so that it and its clone are gone at the closing brace, and
    // their connection with them. The fixture's own client sends nothing in this test, so it adds
    // no connection to the server's count.
    auto pooled = make_client(options);
    ASSERT_TRUE(fetch(rt, pooled, {.url = server.url("/a")}).body.has_value());
    ASSERT_TRUE(fetch(rt, pooled, {.url = server.url("/a")}).body.has_value());
    // A clone shares the pool.
    HttpClient clone = pooled;
    EXPECT_TRUE(clone.same_as(pooled));
    ASSERT_TRUE(fetch(rt, clone, {.url = server.url("/a")}).body.has_value());
    // Three requests one after another, the last through the clone, have used a single connection.
    EXPECT_EQ(server.open_connections(), 1);
  }
  ASSERT_TRUE(test::eventually([&] { return server.open_connections() == 0; }));  // gone with its client

  // Closing after a short limit: the client drops its idle connection, well before the
  // server's own keep-alive limit of 5 s would.
  options.idle_timeout = 200ms;
  auto brief = make_client(options);
  ASSERT_TRUE(fetch(rt, brief, {.url = server.url("/a")}).body.has_value());
  const auto fetched = std::chrono::steady_clock::now();
  ASSERT_TRUE(test::eventually([&] { return server.open_connections() == 0; }));
  // Under the server's 5 s limit, so the close has to come from the client.
  EXPECT_LT(std::chrono::steady_clock::now() - fetched, 4s);
  ASSERT_TRUE(fetch(rt, brief, {.url = server.url("/a")}).body.has_value());

  auto log = server.requests();
  // Three requests came from the pooled client and its clone, two from the brief one. The client's
  // port identifies a connection: equal for the first three, different for the two with the idle
  // close between them.
  ASSERT_EQ(log.size(), 5u);
  EXPECT_EQ(log[0].remote_port, log[1].remote_port);
  EXPECT_EQ(log[1].remote_port, log[2].remote_port);
  EXPECT_NE(log[3].remote_port, log[4].remote_port);
}

TEST_F(ClientTest, head_requests_and_request_headers) {
  server.route("/probe", Route{.body = "never read"});
  auto got = fetch(rt, client,
                   {.method = Method::Head, .url = server.url("/probe"), .headers = {{"channel-key", "k-123"}}});
  ASSERT_TRUE(got.status.has_value());
  EXPECT_EQ(*got.status, 200);
  ASSERT_TRUE(got.body.has_value());
  // A response to HEAD has no body, so the route's text must not show up and the read must end at
  // once without an error.
  EXPECT_EQ(*got.body, "");
  auto log = server.requests();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].method, "HEAD");
  EXPECT_EQ(log[0].header("channel-key"), "k-123");

  // A line break within a value would start a header line of its own. The request is refused
  // before it is sent, so the server's log still holds one entry.
  auto bad = fetch(rt, client, {.url = server.url("/probe"), .headers = {{"channel-key", "a\r\nInjected: yes"}}});
  ASSERT_FALSE(bad.status.has_value());
  EXPECT_EQ(bad.status.error().kind, ErrorKind::InvalidRequest);
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(ClientTest, certificates_are_verified_against_the_trusted_authorities) {
  server.route("/a", Route{.body = "a"});
  auto options = test_client_options();
  options.ca_file.reset();  // the system's bundle does not know the test CA
  auto untrusting = make_client(options);
  auto got = fetch(rt, untrusting, {.url = server.url("/a")});
  ASSERT_FALSE(got.status.has_value());
  EXPECT_EQ(got.status.error().kind, ErrorKind::Tls);
  // The handshake fails before any HTTP is spoken, so the server has no request on record.
  EXPECT_EQ(server.request_count("/a"), 0u);

  // Nothing is expected to listen on port 1, so the connection is refused before TLS begins, and
  // the error kind must tell the two apart.
  auto unreachable = fetch(rt, client, {.url = "https://127.0.0.1:1/"});
  ASSERT_FALSE(unreachable.status.has_value());
  EXPECT_EQ(unreachable.status.error().kind, ErrorKind::Connect);
}

TEST_F(ClientTest, the_trust_anchors_are_read_once_for_the_connections_of_a_client) {
  if (std::string_view(curl_version_info(CURLVERSION_NOW)->ssl_version).find("OpenSSL") == std::string_view::npos) {
    GTEST_SKIP() << "libcurl keeps parsed trust anchors with OpenSSL only";
  }
  test::TempDir dir;
  const auto ca = dir.path() / "ca.pem";
  // A private copy, since the test empties the file later and the shared CA is used by other
  // tests.
  std::filesystem::copy_file(test::shared_test_ca().ca_file, ca);
  auto options = test_client_options();
  options.ca_file = ca;
  auto trusting = make_client(options);
  LoopbackServer other;  // its first request needs a connection of its own
  server.route("/a", Route{.body = "a"});
  other.route("/a", Route{.body = "a"});
  // This first request makes the client read and parse the CA file while it is still good.
  ASSERT_EQ(fetch(rt, trusting, {.url = server.url("/a")}).body.value_or(""), "a");
  // The file goes bad: a client that read it again for the new connection would fail it.
  std::filesystem::resize_file(ca, 0);
  // The other server has its own port, so the pooled connection cannot serve it and a new
  // handshake needs the anchors. It succeeds only with those kept from the first connection.
  auto got = fetch(rt, trusting, {.url = other.url("/a")});
  ASSERT_TRUE(got.status.has_value()) << got.status.error().message;
  EXPECT_EQ(got.body.value_or(""), "a");
}

TEST(DriverSetTest, requests_fill_a_drivers_share_then_go_to_the_least_loaded_driver) {
  auto options = test_client_options();
  options.driver_threads = 3;
  auto set = detail::DriverSet::start(options);
  ASSERT_TRUE(set.has_value());
  // Holding the transfers keeps their drivers loaded. They are added in step with `chosen`, so an
  // index means the same request in both.
  std::vector<std::shared_ptr<detail::Transfer>> live;
  std::vector<const detail::Driver*> chosen;
  auto add = [&] {
    auto driver = (*set)->pick();
    chosen.push_back(driver.get());
    Request request{.url = "https://127.0.0.1:1/"};
    // The transfer is prepared but not started; this alone counts towards the driver's load, which
    // the next pick() sees.
    auto t = driver->prepare(request);
    ASSERT_TRUE(t.has_value());
    live.push_back(std::move(*t));
  };
  for (int i = 0; i < 7; ++i) add();
  ASSERT_EQ(chosen.size(), 7u);
  // With three drivers the share comes to two: requests 0 and 1 fill the first driver, 2 and 3 the
  // second, 4 and 5 the third. The seventh finds all of them at two and goes back to the first.
  // The list refers to `chosen` itself because the addresses are not known beforehand.
  const std::vector<const detail::Driver*> expected = {chosen[0], chosen[0], chosen[2], chosen[2],
                                                       chosen[4], chosen[4], chosen[0]};
  EXPECT_EQ(chosen, expected);
  // Without these checks, a set that always picked the same driver would match the list above.
  EXPECT_NE(chosen[0], chosen[2]);
  EXPECT_NE(chosen[2], chosen[4]);
  EXPECT_NE(chosen[0], chosen[4]);
  // Transfers that end give their driver's share back.
  live.erase(live.begin() + 2, live.begin() + 4);
  // Requests 2 and 3 are gone, so the loads are three, zero and two, and the next request must go
  // to the second driver.
  add();
  EXPECT_EQ(chosen.back(), chosen[2]);
}

TEST(ClientOptionsTest, a_user_agent_with_a_control_character_is_refused) {
  auto options = test_client_options();
  // A line break in the agent string would add a header to each request. It is caught when the
  // client is created, so no client with such a value comes into being.
  options.user_agent = "QHV\nInjected: 1";
  auto client = HttpClient::create(options);
  ASSERT_FALSE(client.has_value());
  EXPECT_EQ(client.error().text(), "invalid User-Agent header value");
}

}  // namespace
}  // namespace qhv::http
