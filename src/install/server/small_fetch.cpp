/*
 * Runs one GET and returns its whole body, or an error worded by the caller's texts. Control
 * passes from sending through the status check to the capped read, and the first failure ends it.
 * Cancellation is looked at before each step's result, so a stopped request is not reported as a
 * network failure.
 */
#include "install/server/small_fetch.h"

#include <cstdint>

#include <fmt/format.h>

#include "install/server/server_messages.h"
#include "install/server/stream_to_file.h"

namespace qhv::install {

namespace {

// A body that declares itself longer than the cap, as read (no content coding), is refused
// before any of it is read.
bool declared_too_long(const http::Response& response, std::size_t max_bytes) {
  const auto declared = declared_body_length(response);
  // An undeclared length passes here and is left to the cap given to read_all; a length equal to
  // the cap is allowed.
  return declared && *declared > max_bytes;
}

bool given(fmt::string_view text) { return text.size() != 0; }

}  // namespace

asio::awaitable<Result<std::string>> fetch_small_body(http::HttpClient client, SmallFetch fetch,
                                                      SmallFetchTexts texts) {
  auto cancelled = [&] { return fetch.cancel && fetch.cancel->is_cancelled(); };
  const auto start = std::chrono::steady_clock::now();
  // A timeout of the client is the total limit only near that limit (the client counts
  // from a slightly earlier moment); well before it, it is the connect limit and keeps the
  // client's text.
  auto total_passed = [&](const http::Error& e) {
    // From nine tenths of the limit on, a timeout counts as the total one: with 5000 ms, from 4500
    // ms after the start.
    return e.kind == http::ErrorKind::Timeout && fetch.total_timeout && given(texts.no_answer) &&
           (std::chrono::steady_clock::now() - start) * 10 >= *fetch.total_timeout * 9;
  };
  http::Request request;
  // The address is copied, since the timeout texts still need it after the request has been moved
  // away; the headers are not needed again and are moved.
  request.url = fetch.url;
  for (auto& [name, value] : fetch.headers) request.headers.push_back({std::move(name), std::move(value)});
  request.total_timeout = fetch.total_timeout;
  request.head_timeout = fetch.head_timeout;
  request.https_redirects_only = true;
  request.cancel = fetch.cancel;

  if (cancelled()) co_return fail(LauncherError::cancelled());
  auto response = co_await client.send(std::move(request));
  if (cancelled()) co_return fail(LauncherError::cancelled());
  if (!response) {
    // The head limit has its own error kind, so it needs no look at the clock.
    if (response.error().kind == http::ErrorKind::HeadTimeout && given(texts.no_head)) {
      co_return fail(LauncherError::http(fmt::format(texts.no_head, std::string_view(fetch.url))));
    }
    if (total_passed(response.error())) {
      co_return fail(LauncherError::http(fmt::format(texts.no_answer, std::string_view(fetch.url))));
    }
    const std::string_view why = response.error().message;
    co_return fail(LauncherError::http(fmt::format(texts.request_failed, std::string_view(why))));
  }
  if (!response->is_success()) {
    co_return fail(LauncherError::http(fmt::format(texts.bad_status, response->status()),
                                       response->status()));
  }
  // This error stands when the declared length already rules the body out and the read is skipped.
  // Its wording is not shown, because a body failure that is not the total timeout is reported
  // with kBodyDecodeError.
  http::HttpResult<std::string> body =
      std::unexpected(http::Error{http::ErrorKind::Transfer, "response body too large"});
  if (!declared_too_long(*response, fetch.max_bytes)) body = co_await response->read_all(fetch.max_bytes);
  if (cancelled()) co_return fail(LauncherError::cancelled());
  if (!body) {
    if (total_passed(body.error())) {
      co_return fail(LauncherError::http(fmt::format(texts.no_answer, std::string_view(fetch.url))));
    }
    std::string text = fmt::format(texts.body_failed, std::string_view(msg::kBodyDecodeError));
    co_return fail(texts.body_kind == ErrorKind::Manifest ? LauncherError::manifest(std::move(text))
                                                          : LauncherError::http(std::move(text)));
  }
  co_return std::move(*body);
}

}  // namespace qhv::install
