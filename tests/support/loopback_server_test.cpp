// The loopback test server itself: what the suites that stand on it rely on.
#include <gtest/gtest.h>

#include <string>

#include <curl/curl.h>

#include "support/loopback_server.h"

namespace qhv::test {
namespace {

struct Download {
  LoopbackServer* server = nullptr;
  std::string path{};
  Route replacement{};
  bool replaced = false;
  std::string body{};
};

std::size_t receive(char* data, std::size_t size, std::size_t count, void* user) {
  auto& d = *static_cast<Download*>(user);
  d.body.append(data, size * count);
  if (!d.replaced) {
    d.server->route(d.path, d.replacement);
    d.replaced = true;
  }
  return size * count;
}

// A route replaced while its body is on the way: the response that started keeps sending
// the body it started with (it once read the freed old one).
TEST(LoopbackServer, a_route_replaced_mid_response_finishes_with_the_body_it_started) {
  LoopbackServer server(LoopbackServer::Scheme::Http);
  // Large enough to be its own mapping, freed at once, and to outlast the socket buffers.
  const std::string first = LoopbackServer::pattern(4u << 20);
  server.route("/file", Route{.body = first, .piece_size = 4096});
  // A replacement big enough to live on the heap, so that the old body is freed, not reused.
  Download d{.server = &server,
             .path = "/file",
             .replacement = Route{.body = std::string(100000, 'x')}};

  CURL* curl = curl_easy_init();
  ASSERT_NE(curl, nullptr);
  const std::string url = server.url("/file");
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, receive);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &d);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 60L);
  const CURLcode code = curl_easy_perform(curl);
  curl_easy_cleanup(curl);

  ASSERT_EQ(code, CURLE_OK) << curl_easy_strerror(code);
  EXPECT_TRUE(d.replaced);
  EXPECT_TRUE(d.body == first) << "received " << d.body.size() << " bytes";
}

}  // namespace
}  // namespace qhv::test
