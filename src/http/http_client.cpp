/*
 * Carries a request from the caller's coroutine to a driver and brings the answer back. Sending
 * picks a driver, prepares and submits the transfer, parks until the head is there and copies that
 * head into a Response. Reading the body then takes whatever has gathered in the transfer's `body`
 * and parks while there is nothing. Both sides meet in the transfer's shared fields, which have to
 * be read and changed under its mutex; calls into the driver are made after that lock is released.
 */
#include "http/http_client.h"

#include <algorithm>

#include <asio/use_awaitable.hpp>

#include "core/unicode.h"
#include "http/driver.h"

namespace qhv::http {

namespace {

Error cancelled_error() { return Error{ErrorKind::Cancelled, "request cancelled"}; }

}  // namespace

Response::Response(std::shared_ptr<detail::Driver> driver, std::shared_ptr<detail::Transfer> transfer)
    : driver_(std::move(driver)), transfer_(std::move(transfer)) {}

// The source is left without a transfer, so its destructor aborts nothing and a read from it
// reports the end of the body.
Response::Response(Response&& other) noexcept
    : driver_(std::move(other.driver_)),
      transfer_(std::move(other.transfer_)),
      status_(other.status_),
      headers_(std::move(other.headers_)),
      url_(std::move(other.url_)),
      ended_(other.ended_) {}

Response& Response::operator=(Response&& other) noexcept {
  if (this != &other) {
    // The transfer held so far loses its reader here, so it is stopped before its pointer is
    // overwritten. The self-check above keeps a self-move from aborting its own transfer.
    abandon();
    driver_ = std::move(other.driver_);
    transfer_ = std::move(other.transfer_);
    status_ = other.status_;
    headers_ = std::move(other.headers_);
    url_ = std::move(other.url_);
    ended_ = other.ended_;
  }
  return *this;
}

Response::~Response() { abandon(); }

void Response::abandon() {
  if (!transfer_ || ended_) return;
  bool running = false;
  {
    std::lock_guard lock(transfer_->mutex);
    running = !transfer_->finished && !transfer_->error;
  }
  // Nobody will read the rest: stop the transfer rather than let it fill memory.
  if (running) driver_->abort(transfer_, Error{ErrorKind::Cancelled, "response dropped"});
}

// The view points into `headers_` and must not outlive them.
std::optional<std::string_view> Response::header(std::string_view name) const {
  for (const auto& h : headers_) {
    if (ascii_iequals(h.name, name)) return std::string_view(h.value);
  }
  return std::nullopt;
}

asio::awaitable<HttpResult<bool>> Response::read_chunk(std::string& piece) {
  if (ended_ || !transfer_) co_return false;
  // A reference of the coroutine's own: the raw pointer in the wait below relies on the transfer
  // outliving the suspension.
  auto t = transfer_;
  // The string handed in becomes the transfer's next receive buffer (the two swap), so it
  // must have the room of one; at the end of the body its buffer goes back to the pool.
  if (piece.capacity() < t->pool->capacity()) {
    piece = t->pool->take();
  } else {
    piece.clear();
  }
  // Used for errors as well as for the regular end. With `ended_` set, further reads return false
  // at once and the destructor no longer aborts; the clear() gives the moved-from string a
  // defined, empty state.
  auto end_of_body = [&] {
    ended_ = true;
    t->pool->give(std::move(piece));
    piece.clear();
  };
  for (;;) {
    bool got = false;
    bool resume = false;
    {
      std::lock_guard lock(t->mutex);
      if (t->error && t->error->kind == ErrorKind::Cancelled) {
        // A cancel drops what was still waiting to be read.
        end_of_body();
        co_return std::unexpected(*t->error);
      }
      // Bytes come before a failure: if the connection breaks with 300 bytes unread, this call
      // delivers them and the next one returns the error.
      if (!t->body.empty()) {
        piece.swap(t->body);
        got = true;
        // `resume_requested` keeps a second read from asking again while the first request is
        // still on its way to the driver.
        if (t->receive_paused && !t->resume_requested) {
          t->resume_requested = true;
          resume = true;
        }
      } else if (t->error) {
        end_of_body();
        co_return std::unexpected(*t->error);
      } else if (t->finished) {
        end_of_body();
        co_return false;
      }
    }
    if (got) {
      if (resume) driver_->resume(t);
      co_return true;
    }
    // Ready means bytes, an end or an error, the same cases the locked block above handles, so
    // each wake goes round the loop and looks again.
    co_await async::detail::async_park(
        t, detail::kWaitBody, [raw = t.get()] { return raw->body_waiter_ready(); }, asio::use_awaitable);
  }
}

bool Response::body_received() const {
  if (!transfer_) return true;
  std::lock_guard lock(transfer_->mutex);
  return transfer_->finished;
}

asio::awaitable<HttpResult<std::string>> Response::read_all(std::size_t max_bytes) {
  std::string body;
  std::string piece;
  for (;;) {
    auto more = co_await read_chunk(piece);
    if (!more) co_return std::unexpected(more.error());
    if (!*more) co_return body;
    // Tested before appending, so `body` never outgrows the limit: with a limit of 10 and 8 bytes
    // held, a piece of 2 passes and one of 3 fails. After that failure `ended_` is still false, so
    // dropping the Response aborts what is left of the transfer.
    if (body.size() + piece.size() > max_bytes) {
      co_return std::unexpected(Error{ErrorKind::Transfer, "response body too large"});
    }
    body += piece;
  }
}

Result<HttpClient> HttpClient::create(ClientOptions options) {
  QHV_TRY_ASSIGN(auto drivers, detail::DriverSet::start(std::move(options)));
  return HttpClient(std::move(drivers));
}

const ClientOptions& HttpClient::options() const { return drivers_->options(); }

asio::awaitable<HttpResult<Response>> HttpClient::send(Request request) const {
  if (request.cancel && request.cancel->is_cancelled()) co_return std::unexpected(cancelled_error());
  const std::shared_ptr<detail::Driver> driver = drivers_->pick();
  auto prepared = driver->prepare(request);
  if (!prepared) co_return std::unexpected(prepared.error());
  auto t = std::move(*prepared);
  Response response(driver, t);  // from here on, leaving early aborts the transfer
  driver->submit(t);
  if (request.cancel) {
    // Registered after the submission so that an abort can never overtake it.
    t->cancel_registration = request.cancel->on_cancel(
        [weak_driver = std::weak_ptr<detail::Driver>(driver), weak_t = std::weak_ptr<detail::Transfer>(t)] {
          // Weak pointers, so a token that outlives the request keeps neither driver nor transfer
          // alive; if either is gone, cancelling does nothing.
          auto d = weak_driver.lock();
          auto transfer = weak_t.lock();
          if (d && transfer) d->abort(transfer, cancelled_error());
        });
  }

  bool wait = false;
  {
    std::lock_guard lock(t->mutex);
    wait = !t->head_waiter_ready();
  }
  if (wait) {
    co_await async::detail::async_park(
        t, detail::kWaitHead, [raw = t.get()] { return raw->head_waiter_ready(); }, asio::use_awaitable);
  }

  std::lock_guard lock(t->mutex);
  // A transfer that broke after its head arrived still yields a Response, and read_chunk reports
  // the error once the received bytes are read. A cancel fails the send even when the head is
  // there.
  if (t->error && (!t->head_ready || t->error->kind == ErrorKind::Cancelled)) {
    response.ended_ = true;
    co_return std::unexpected(*t->error);
  }
  response.status_ = t->status;
  response.headers_ = t->headers;
  response.url_ = t->url;
  co_return std::move(response);
}

// Both timeouts become one kind and a cancel becomes Other, so callers that must tell these apart
// need the ErrorKind itself.
HttpFailure failure_of(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::HeadTimeout:
    case ErrorKind::Timeout: return HttpFailure::Timeout;
    case ErrorKind::Connect: return HttpFailure::Connect;
    case ErrorKind::Tls: return HttpFailure::Tls;
    case ErrorKind::TooManyRedirects: return HttpFailure::TooManyRedirects;
    case ErrorKind::RedirectScheme: return HttpFailure::RedirectScheme;
    case ErrorKind::InvalidRequest: return HttpFailure::InvalidRequest;
    case ErrorKind::InvalidLength: return HttpFailure::InvalidLength;
    case ErrorKind::Transfer: return HttpFailure::Transfer;
    case ErrorKind::Cancelled:
    case ErrorKind::Other: return HttpFailure::Other;
  }
  return HttpFailure::Other;
}

}  // namespace qhv::http
