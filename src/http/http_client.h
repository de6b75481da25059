// The shared HTTP client: a few libcurl multi handles, each driven by a thread of its own,
// whose transfers share their handle's pool of connections; clones of an HttpClient are
// cheap handles to the same one.
//
// How the program uses it:
//
//   Downloads stream the body into a file chunk by chunk, with a limit on the wait for the
//   response head, and pause and cancel between chunks:
//
//     http::Request request{.url = address, .head_timeout = 15s, .cancel = token};
//     auto response = co_await client.send(std::move(request));
//     if (!response) ...                        // response.error().kind: HeadTimeout, Cancelled, ...
//     if (!response->is_success()) ...          // response->status(): typed, after redirects
//     std::string chunk;
//     while (true) {
//       auto more = co_await response->read_chunk(chunk);
//       if (!more) ...                          // the body broke off (or the token was cancelled)
//       if (!*more) break;                      // end of the body
//       write(chunk); ... wait at the pause gate ...
//     }
//
//   Small fetches (manifest, version text, dashboard) read the whole body with a total
//   limit: a request with .total_timeout = 5s, then read_all().
//
//   The proxy test sends a HEAD request: .method = Method::Head.
//
//   Every request ends when the server sends nothing for a minute (.stall_timeout).
//
// A cancelled token aborts the transfer wherever it is (connecting, waiting for the head,
// in the middle of the body, or paused because the reader is not reading). While the
// reader does not ask for more, the transfer stops reading from the network once about
// `buffer_limit` bytes are waiting, so a paused job holds its connection open but no
// more memory. Dropping a Response before the end of its body aborts the transfer.
//
// TLS certificates are always verified: against the system's bundle, or against the CA
// file that a test passes in ClientOptions. Nothing can turn verification off.
//
// With g++ 12, build the Request as a named variable and move it in, as above: a class
// temporary written as an argument inside a co_await expression
// (co_await client.send({.url = u})) is destroyed twice by that compiler.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include "core/error.h"
#include "async/cancellation.h"

namespace qhv::http {

enum class Method { Get, Head };

struct Header {
  std::string name{};
  std::string value{};
};

struct Request {
  Method method = Method::Get;
  std::string url{};
  std::vector<Header> headers{};
  // From the start of the request to the end of the body, redirects included.
  std::optional<std::chrono::milliseconds> total_timeout{};
  // From the start of the request until the head of the final response has arrived:
  // connecting, TLS and followed redirects count, the body does not.
  std::optional<std::chrono::milliseconds> head_timeout{};
  // No byte from the server for this long (connecting, head or body) fails the transfer
  // with kind Timeout. Time in which the reader is not reading (a paused download) does
  // not count.
  std::optional<std::chrono::milliseconds> stall_timeout{std::chrono::seconds(60)};
  // A request that starts on https follows redirects to https addresses only: for bodies
  // that nothing checks after the transfer (the digest list, the dashboard, version text).
  bool https_redirects_only = false;
  std::optional<async::CancellationToken> cancel{};
};

enum class ErrorKind {
  Cancelled,         // the request's token was cancelled
  HeadTimeout,       // head_timeout passed before the response head
  Timeout,           // total_timeout, stall_timeout, or the client's connect limit
  Connect,           // name resolution, connection or proxy failure
  Tls,               // handshake or certificate verification failed
  TooManyRedirects,  // more than the client follows
  RedirectScheme,    // a redirect to a scheme other than http(s)
  InvalidLength,     // a Content-Length that does not read
  InvalidRequest,    // unusable address or header
  Transfer,          // the connection broke, or the body could not be decoded
  Other,
};

struct Error {
  ErrorKind kind = ErrorKind::Other;
  std::string message{};  // the client's description; never holds proxy credentials
};

// The same kind in the form a LauncherError carries.
HttpFailure failure_of(ErrorKind kind);

template <class T>
using HttpResult = std::expected<T, Error>;

namespace detail {
class Driver;
class DriverSet;
struct Transfer;
}  // namespace detail

// The answer to one request: its head, and its body as a stream.
class Response {
 public:
  Response(Response&&) noexcept;
  Response& operator=(Response&&) noexcept;
  Response(const Response&) = delete;
  Response& operator=(const Response&) = delete;
  ~Response();  // aborts the transfer when the body has not been read to its end

  // Of the final response, after followed redirects.
  std::uint16_t status() const { return status_; }
  bool is_success() const { return status_ >= 200 && status_ <= 299; }
  const std::vector<Header>& headers() const { return headers_; }
  // The first header of that name, compared without regard to ASCII case.
  std::optional<std::string_view> header(std::string_view name) const;
  // The address that answered, after followed redirects.
  const std::string& url() const { return url_; }

  // The next chunk of the (decoded) body, replacing the content of `chunk`; false (and
  // `chunk` empty) at the end of the body. Chunks are whatever has arrived since the last
  // call. Pass the same string every time: its buffer and the transfer's take turns.
  asio::awaitable<HttpResult<bool>> read_chunk(std::string& chunk);

  // True once the whole body has arrived and the transfer is over (its connection free for
  // another request), though some of it may still wait to be read.
  bool body_received() const;

  // The rest of the body, at most `max_bytes` of it (more is an error of kind Transfer).
  asio::awaitable<HttpResult<std::string>> read_all(std::size_t max_bytes = 256u << 20);

 private:
  friend class HttpClient;
  Response(std::shared_ptr<detail::Driver> driver, std::shared_ptr<detail::Transfer> transfer);
  void abandon();

  std::shared_ptr<detail::Driver> driver_;
  std::shared_ptr<detail::Transfer> transfer_;
  std::uint16_t status_ = 0;
  std::vector<Header> headers_;
  std::string url_;
  bool ended_ = false;
};

// Where requests go. Built by build_http_client from a ProxyMode (proxy_route.h). The URLs
// may carry credentials: show them only through redact_proxy_url (settings/proxy_mode.h).
struct ProxyRoute {
  enum class Kind { Direct, Fixed, Environment };
  Kind kind = Kind::Direct;
  std::string fixed_url{};  // Kind::Fixed: every request, whatever its scheme
  // Kind::Environment: the conventional variables as they were when the client was built.
  std::string http_proxy{};   // http_proxy / HTTP_PROXY, else all_proxy / ALL_PROXY
  std::string https_proxy{};  // https_proxy / HTTPS_PROXY, else all_proxy / ALL_PROXY
  std::string no_proxy{};     // no_proxy / NO_PROXY, in libcurl's syntax
};

struct ClientOptions {
  std::string user_agent{};
  ProxyRoute proxy{};
  std::chrono::milliseconds connect_timeout{5000};
  // Pooled connections not used for this long are closed.
  std::chrono::milliseconds idle_timeout{30000};
  // Extra trust anchors for tests; the system's bundle when empty.
  std::optional<std::filesystem::path> ca_file{};
  long max_redirects = 10;
  // Bytes a transfer may hold for a reader that does not read before it stops receiving.
  std::size_t buffer_limit = 256u * 1024;
  // Threads that drive transfers; 0: a few, by the machine's cores.
  std::size_t driver_threads = 0;
};

class HttpClient {
 public:
  // Fails (kind http, with the reason alone) when the options are unusable: a user agent
  // with a control character, or a libcurl that cannot start.
  static Result<HttpClient> create(ClientOptions options);

  // Sends the request and waits for the head of the final response. A status outside
  // 200..299 is not an error here: callers decide by status().
  asio::awaitable<HttpResult<Response>> send(Request request) const;

  const ClientOptions& options() const;
  // Whether two handles share one client (and its connection pool).
  bool same_as(const HttpClient& other) const { return drivers_ == other.drivers_; }

 private:
  explicit HttpClient(std::shared_ptr<detail::DriverSet> drivers) : drivers_(std::move(drivers)) {}
  std::shared_ptr<detail::DriverSet> drivers_;
};

}  // namespace qhv::http
