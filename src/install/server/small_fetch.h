// The one way the server side fetches a small document (the dashboard, checksums.json,
// version.txt): one GET, the whole body read, every failure mapped to the fixed texts of
// that request.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <asio/awaitable.hpp>
#include <fmt/format.h>

#include "core/error.h"
#include "core/json_read.h"
#include "http/http_client.h"
#include "async/cancellation.h"

namespace qhv::install {

// The texts of one kind of request, checked against what fills them where they are given.
struct SmallFetchTexts {
  fmt::format_string<std::string_view> request_failed;  // not sent, or no head: the client's text
  fmt::format_string<std::uint16_t> bad_status;  // a status outside 2xx (typed as well)
  fmt::format_string<std::string_view> body_failed;  // the body could not be read completely
  ErrorKind body_kind = ErrorKind::Http;             // http or manifest
  // With the fetch's limits: "{}" takes the address. Empty: request_failed with the
  // client's text instead.
  fmt::format_string<std::string_view> no_head = "";    // head_timeout passed before the head
  fmt::format_string<std::string_view> no_answer = "";  // total_timeout passed, before or during the body
};

struct SmallFetch {
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers{};
  std::optional<std::chrono::milliseconds> total_timeout{};  // none: the client's own limits only
  std::optional<std::chrono::milliseconds> head_timeout{};
  // A job's token: when it is cancelled the request stops and the answer is kind cancelled.
  std::optional<async::CancellationToken> cancel{};
  // The document's byte cap: a longer body is refused as unreadable once it passes the cap,
  // without being held whole.
  std::size_t max_bytes = json::kDashboardMaxBytes;  // also version.txt's; the manifest names its own
};

// The whole body of a 2xx answer. Errors: kind http for a failed request or status, the
// texts' body kind for a body that could not be read, kind cancelled once the token is
// cancelled (checked before the request, after the head and after the body). Nothing checks
// these documents afterwards, so a request on https follows redirects to https only.
asio::awaitable<Result<std::string>> fetch_small_body(http::HttpClient client, SmallFetch fetch,
                                                      SmallFetchTexts texts);

}  // namespace qhv::install
