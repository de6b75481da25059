#include "install/server/small_fetch.h"

#include <fmt/format.h>

#include "install/server/server_messages.h"

namespace qhv::install {

asio::awaitable<Result<std::string>> fetch_small_body(http::HttpClient client, SmallFetch fetch,
                                                      SmallFetchTexts texts) {
  auto cancelled = [&] { return fetch.cancel && fetch.cancel->is_cancelled(); };
  http::Request request;
  request.url = std::move(fetch.url);
  for (auto& [name, value] : fetch.headers) request.headers.push_back({std::move(name), std::move(value)});
  request.total_timeout = fetch.total_timeout;
  request.cancel = fetch.cancel;

  if (cancelled()) co_return fail(LauncherError::cancelled());
  auto response = co_await client.send(std::move(request));
  if (cancelled()) co_return fail(LauncherError::cancelled());
  if (!response) {
    co_return fail(LauncherError::http(fmt::format(fmt::runtime(texts.request_failed), response.error().message)));
  }
  if (!response->is_success()) {
    co_return fail(LauncherError::http(fmt::format(fmt::runtime(texts.bad_status), response->status()),
                                       response->status()));
  }
  auto body = co_await response->read_all();
  if (cancelled()) co_return fail(LauncherError::cancelled());
  if (!body) {
    std::string text = fmt::format(fmt::runtime(texts.body_failed), msg::kBodyDecodeError);
    co_return fail(texts.body_kind == ErrorKind::Manifest ? LauncherError::manifest(std::move(text))
                                                          : LauncherError::http(std::move(text)));
  }
  co_return std::move(*body);
}

}  // namespace qhv::install
