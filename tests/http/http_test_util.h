// A client that trusts the test CA, on a run time of its own, and a one-call fetch.
#pragma once

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "http/http_client.h"
#include "http/messages.h"
#include "async/runtime.h"
#include "support/eventually.h"
#include "support/test_ca.h"

namespace qhv::test {

struct Fetched {
  http::HttpResult<std::uint16_t> status;  // the head, or why there was none
  http::HttpResult<std::string> body;      // the body, or why it broke off
  std::chrono::milliseconds took{0};
};

inline http::ClientOptions test_client_options() {
  http::ClientOptions options;
  options.user_agent = std::string(http::messages::kUserAgent);
  options.ca_file = shared_test_ca().ca_file;
  return options;
}

inline asio::awaitable<Fetched> fetch_async(http::HttpClient client, http::Request request) {
  auto start = std::chrono::steady_clock::now();
  Fetched out{std::unexpected(http::Error{}), std::unexpected(http::Error{})};
  auto response = co_await client.send(std::move(request));
  if (!response) {
    out.status = std::unexpected(response.error());
  } else {
    out.status = response->status();
    out.body = co_await response->read_all();
  }
  out.took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  co_return out;
}

inline Fetched fetch(async::Runtime& rt, const http::HttpClient& client, http::Request request) {
  return rt.block_on(fetch_async(client, std::move(request)));
}

inline http::HttpClient make_client(http::ClientOptions options = test_client_options()) {
  auto client = http::HttpClient::create(std::move(options));
  EXPECT_TRUE(client.has_value());
  return std::move(*client);
}

}  // namespace qhv::test
