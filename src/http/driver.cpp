/*
 * Runs HTTP transfers on background threads, one libcurl multi handle to a thread. prepare()
 * builds a transfer, and submit(), abort() and resume() queue commands for the driver thread,
 * which executes them between rounds of libcurl work. There on_header() and on_body() fill the
 * Transfer that driver and reader share under its mutex, and finish() records the outcome and
 * frees the easy handle. The multi handle, the set of active transfers and the activity times
 * belong to the driver thread; other threads touch the multi handle just to wake it, under the
 * command lock. DriverSet spreads transfers over several drivers.
 */
#include "http/driver.h"

#include <algorithm>
#include <csignal>
#include <cstring>
#include <mutex>

#include <fmt/format.h>

#include "core/paths.h"
#include "core/unicode.h"
#include "core/url.h"

namespace qhv::http::detail {

namespace {

using SteadyClock = std::chrono::steady_clock;

// Must run before other libcurl calls, which is why Driver::start() begins with it. Ignoring
// SIGPIPE holds for the whole process, not just for these threads.
void global_init() {
  static std::once_flag once;
  std::call_once(once, [] {
    curl_global_init(CURL_GLOBAL_DEFAULT);
#ifdef SIGPIPE
    // Transfers run with CURLOPT_NOSIGNAL (several threads use libcurl), so a peer that
    // closes its end must not end the process with SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
#endif
  });
}

bool starts_with_icase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && ascii_iequals(text.substr(0, prefix.size()), prefix);
}

// The result is a view into the caller's text. Line ends are stripped at the back alone.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
    s.remove_suffix(1);
  }
  return s;
}

bool is_followed_redirect(long code) {
  return code == 301 || code == 302 || code == 303 || code == 307 || code == 308;
}

// Names and values are pasted into one "Name: value" line in prepare(), so a colon or a line break
// inside a name would change what is sent.
bool valid_header_name(std::string_view name) {
  if (name.empty()) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    auto u = static_cast<unsigned char>(c);
    return u > 0x20 && u < 0x7f && !std::strchr("()<>@,;:\\\"/[]?={}", c);
  });
}

// A line break would start another header, and a null byte would cut the line short, as libcurl
// takes it as a C string. Tabs and bytes from 0x80 up are allowed.
bool valid_header_value(std::string_view value) {
  return std::none_of(value.begin(), value.end(), [](char c) {
    auto u = static_cast<unsigned char>(c);
    return u == '\r' || u == '\n' || u == 0 || (u < 0x20 && u != '\t') || u == 0x7f;
  });
}

ErrorKind kind_of(CURLcode code) {
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT: return ErrorKind::Timeout;
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_PROXY: return ErrorKind::Connect;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ENGINE_INITFAILED: return ErrorKind::Tls;
    case CURLE_TOO_MANY_REDIRECTS: return ErrorKind::TooManyRedirects;
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_BAD_FUNCTION_ARGUMENT: return ErrorKind::InvalidRequest;
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_GOT_NOTHING:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_WRITE_ERROR:
    case CURLE_READ_ERROR:
    case CURLE_WEIRD_SERVER_REPLY: return ErrorKind::Transfer;
    default: return ErrorKind::Other;
  }
}

// Failures that libcurl reports under a broader code but that no retry can change.
ErrorKind refine_kind(CURLcode code, const Transfer& t, std::string_view text) {
  if (code == CURLE_UNSUPPORTED_PROTOCOL && !t.last_location.empty()) {
    std::string_view location = t.last_location;
    auto colon = location.find(':');
    auto slash = location.find('/');
    bool has_scheme = colon != std::string_view::npos && (slash == std::string_view::npos || colon < slash);
    if (has_scheme && !starts_with_icase(location, "http:") && !starts_with_icase(location, "https:")) {
      return ErrorKind::RedirectScheme;
    }
  }
  // Depends on the wording of libcurl's message, as the code alone also covers other odd replies.
  if (code == CURLE_WEIRD_SERVER_REPLY && starts_with_icase(text, "Invalid Content-Length")) {
    return ErrorKind::InvalidLength;
  }
  return kind_of(code);
}

// The user information of a proxy URL ("user:password"), if it has any.
std::optional<std::string_view> user_info(std::string_view url) {
  std::size_t start = 0;
  if (auto scheme = url.find("://"); scheme != std::string_view::npos) start = scheme + 3;
  std::size_t end = url.find_first_of("/?#", start);
  if (end == std::string_view::npos) end = url.size();
  auto authority = url.substr(start, end - start);
  // The last "@" is the divider, so one inside the password stays with the user information:
  // "u:p@w@host" yields "u:p@w".
  auto at = authority.rfind('@');
  if (at == std::string_view::npos || at == 0) return std::nullopt;
  return authority.substr(0, at);
}

// Collects the user information and the password, both as written and percent-decoded, because an
// error text may show either form. "user:p%40ss" gives "user:p%40ss", "user:p@ss", "p%40ss" and
// "p@ss".
void add_secrets(std::vector<std::string>& out, std::string_view url) {
  auto info = user_info(url);
  if (!info) return;
  auto add = [&out](std::string s) {
    // The length floor also keeps out the empty string, on which the loop in Driver::scrub() would
    // not end.
    if (s.size() >= 3 && std::find(out.begin(), out.end(), s) == out.end()) out.push_back(std::move(s));
  };
  add(std::string(*info));
  add(percent_decode(*info));
  if (auto colon = info->find(':'); colon != std::string_view::npos) {
    add(std::string(info->substr(colon + 1)));
    add(percent_decode(info->substr(colon + 1)));
  }
  // Longest first, so that "user:password" goes before "password".
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
}

// Called by libcurl on the driver thread, one header line at a time. The lines gather in t->block,
// which needs no lock because the reader gets it only once mark_head_locked() has moved it.
// Returning anything other than the full length would make libcurl fail the transfer.
size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::size_t length = size * count;
  t->last_activity = SteadyClock::now();
  std::string_view line(data, length);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);

  // A status line opens a new response, so the headers of an interim answer or a followed redirect
  // are thrown away here.
  if (starts_with_icase(line, "HTTP/")) {
    t->block.clear();
    t->block_has_location = false;
    return length;
  }
  // The blank line ends a head; whether this head is the one for the reader depends on the status
  // code.
  if (line.empty()) {
    long code = 0;
    curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &code);
    if (code >= 100 && code < 200) return length;  // an interim answer; the real one follows
    if (is_followed_redirect(code) && t->block_has_location) return length;  // libcurl follows it
    std::lock_guard lock(t->mutex);
    // Trailers after a chunked body come through this callback too; the flag keeps them from
    // replacing the head already handed over.
    if (!t->head_ready) t->driver->mark_head_locked(*t);
    return length;
  }
  // A folded line continues the header before it and is joined to its value with one blank.
  if ((line.front() == ' ' || line.front() == '\t') && !t->block.empty()) {
    t->block.back().value += ' ';
    t->block.back().value += trim(line);
    return length;
  }
  auto colon = line.find(':');
  if (colon == std::string_view::npos) return length;
  Header h{std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1)))};
  if (ascii_iequals(h.name, "location")) {
    t->block_has_location = true;
    // Kept apart from the block, which the next status line clears, because refine_kind() needs it
    // after the transfer has failed.
    t->last_location = h.value;
  }
  t->block.push_back(std::move(h));
  return length;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::size_t length = size * count;
  t->last_activity = SteadyClock::now();
  std::lock_guard lock(t->mutex);
  // Covers a head that on_header() held back as a redirect: when its body is delivered after all,
  // this is the answer the reader gets.
  if (!t->head_ready) t->driver->mark_head_locked(*t);
  // With a limit of 1000, 900 bytes waiting and 200 arriving, the transfer pauses. An empty buffer
  // takes a piece of whatever size, since otherwise one larger than the limit could not get
  // through.
  if (!t->body.empty() && t->body.size() + length > t->buffer_limit) {
    // The reader is behind: leave the data with libcurl until it catches up.
    t->receive_paused = true;
    // libcurl keeps the refused piece and delivers it again after the resume, so it must not be
    // appended here as well.
    return CURL_WRITEFUNC_PAUSE;
  }
  t->body.append(data, length);
  // A reader that waits gets the piece now: it writes while the next one arrives.
  t->wake_locked();
  return length;
}

}  // namespace

std::string BufferPool::take() {
  {
    std::lock_guard lock(mutex_);
    if (!spare_.empty()) {
      std::string buffer = std::move(spare_.back());
      spare_.pop_back();
      return buffer;
    }
  }
  // Allocated outside the lock, so that a slow allocation does not hold up other users of the
  // pool.
  std::string buffer;
  buffer.reserve(capacity_);
  return buffer;
}

void BufferPool::give(std::string buffer) {
  // A smaller buffer would have to grow again in use, and a much larger one would tie up memory:
  // with a capacity of 100, buffers of 100 to 200 bytes are kept.
  if (buffer.capacity() < capacity_ || buffer.capacity() > 2 * capacity_) return;
  buffer.clear();
  std::lock_guard lock(mutex_);
  if (spare_.size() < keep_) spare_.push_back(std::move(buffer));
}

// The handle is still set here only if the transfer did not go through finish(), for example when
// it was not submitted or libcurl refused it. It goes before the header list because it points to
// that list. The null checks also cover a transfer that prepare() gave up on early.
Transfer::~Transfer() {
  if (load) load->fetch_sub(1, std::memory_order_relaxed);
  if (easy != nullptr) curl_easy_cleanup(easy);
  if (header_list != nullptr) curl_slist_free_all(header_list);
  if (pool) pool->give(std::move(body));
}

// The caller holds the transfer's mutex. The front waiter alone is looked at, and it is woken only
// when what it waits for, the head or the body, is ready.
void Transfer::wake_locked() {
  if (waiters.empty()) return;
  auto& front = *waiters.front();
  bool ready = front.tag == kWaitHead ? head_waiter_ready() : body_waiter_ready();
  if (ready) wake_front();
}

Result<std::shared_ptr<Driver>> Driver::start(ClientOptions options) {
  global_init();
  for (char c : options.user_agent) {
    // Plain char may be signed; without the cast, bytes from 0x80 up would be negative and pass
    // for control characters.
    auto u = static_cast<unsigned char>(c);
    if ((u < 0x20 && u != '\t') || u == 0x7f) {
      return fail(LauncherError::http("invalid User-Agent header value"));
    }
  }
  std::shared_ptr<Driver> driver(new Driver(std::move(options)));
  driver->multi_ = curl_multi_init();
  if (driver->multi_ == nullptr) {
    return fail(LauncherError::http("libcurl could not create a multi handle"));
  }
  driver->idle_since_ = SteadyClock::now();
  // The thread gets a raw pointer on purpose: a shared_ptr would keep the driver alive for as long
  // as the thread runs, and the destructor that stops the thread would not be reached. The multi
  // handle must exist by now, since run() uses it unchecked.
  driver->thread_ = std::thread([d = driver.get()] { d->run(); });
  return driver;
}

// The pool's buffer size is read from options_, as the parameter has been moved from, so options_
// must stay declared before pool_. The size leaves room for one largest piece on top of the limit,
// which spares on_body() from reallocating.
Driver::Driver(ClientOptions options)
    : options_(std::move(options)),
      pool_(std::make_shared<BufferPool>(std::max<std::size_t>(options_.buffer_limit, 1) + kLargestPiece, 32)) {
  // Filled before the thread starts and not changed later, so scrub() can read the list without a
  // lock.
  add_secrets(secrets_, options_.proxy.fixed_url);
  add_secrets(secrets_, options_.proxy.http_proxy);
  add_secrets(secrets_, options_.proxy.https_proxy);
}

Driver::~Driver() {
  {
    std::lock_guard lock(commands_mutex_);
    // Set under the lock that run() takes to read it. A wakeup sent while the thread is not
    // polling makes its next poll return at once, so the stop is not slept through.
    stopping_ = true;
    if (multi_ != nullptr) curl_multi_wakeup(multi_);
  }
  if (thread_.joinable()) {
    if (thread_.get_id() == std::this_thread::get_id()) {
      thread_.detach();
    } else {
      thread_.join();
    }
  }
  if (multi_ != nullptr) curl_multi_cleanup(multi_);
}

std::string Driver::scrub(std::string text) const {
  for (const auto& secret : secrets_) {
    // The search goes on behind the three asterisks just written, so the mask itself is not
    // searched again.
    for (std::size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 3)) {
      text.replace(at, secret.size(), "***");
    }
  }
  return text;
}

void Driver::apply_proxy(CURL* easy, const std::string& url) const {
  const auto& route = options_.proxy;
  switch (route.kind) {
    case ProxyRoute::Kind::Direct:
      // Both empty: no proxy, and the environment's variables are not consulted either.
      curl_easy_setopt(easy, CURLOPT_PROXY, "");
      curl_easy_setopt(easy, CURLOPT_NOPROXY, "");
      break;
    case ProxyRoute::Kind::Fixed:
      curl_easy_setopt(easy, CURLOPT_PROXY, route.fixed_url.c_str());
      curl_easy_setopt(easy, CURLOPT_NOPROXY, "");
      break;
    case ProxyRoute::Kind::Environment: {
      // Chosen by the scheme of the request's URL. An empty string here means a direct connection
      // for that scheme, as setting the option keeps libcurl from reading the environment itself.
      const auto& proxy = starts_with_icase(url, "https://") ? route.https_proxy : route.http_proxy;
      curl_easy_setopt(easy, CURLOPT_PROXY, proxy.c_str());
      curl_easy_setopt(easy, CURLOPT_NOPROXY, route.no_proxy.c_str());
      break;
    }
  }
}

// Builds a transfer that is ready but not started; submit() starts it. Headers are checked before
// anything is allocated, and the multi handle is not touched, so no lock is needed.
std::expected<std::shared_ptr<Transfer>, Error> Driver::prepare(const Request& request) {
  for (const auto& h : request.headers) {
    if (!valid_header_name(h.name)) {
      return std::unexpected(Error{ErrorKind::InvalidRequest, fmt::format("invalid header name \"{}\"", h.name)});
    }
    if (!valid_header_value(h.value)) {
      return std::unexpected(Error{ErrorKind::InvalidRequest, fmt::format("invalid header value for {}", h.name)});
    }
  }
  auto t = std::make_shared<Transfer>();
  t->easy = curl_easy_init();
  if (t->easy == nullptr) return std::unexpected(Error{ErrorKind::Other, "libcurl could not create a transfer"});
  t->driver = this;
  t->load = load_;
  // The transfer counts as load from here until its destructor, which includes the time it waits
  // in the queue.
  load_->fetch_add(1, std::memory_order_relaxed);
  t->buffer_limit = std::max<std::size_t>(options_.buffer_limit, 1);
  t->pool = pool_;
  t->body = pool_->take();
  t->head_timeout = request.head_timeout;
  t->stall_timeout = request.stall_timeout;

  CURL* e = t->easy;
  curl_easy_setopt(e, CURLOPT_URL, request.url.c_str());
  // collect_done() gets this pointer back and looks it up in active_ to reach the owning
  // shared_ptr.
  curl_easy_setopt(e, CURLOPT_PRIVATE, t.get());
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  // A transfer that ends (time limit, cancel, dropped response) while its name lookup is
  // still running leaves the lookup thread behind to finish alone. Without this, removing
  // the transfer waits for that lookup, as long as the system's resolver takes, on the
  // thread that drives every other transfer of the client.
  curl_easy_setopt(e, CURLOPT_QUICK_EXIT, 1L);
  // libcurl writes into this buffer for as long as the handle lives, so it is part of the
  // Transfer; string options such as the URL are copied by libcurl.
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t->error_buffer);
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  bool https_only = request.https_redirects_only && starts_with_icase(request.url, "https://");
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, https_only ? "https" : "http,https");
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(e, CURLOPT_MAXREDIRS, options_.max_redirects);
  curl_easy_setopt(e, CURLOPT_USERAGENT, options_.user_agent.c_str());
  curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "gzip, br");
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options_.connect_timeout.count()));
  // The option takes whole seconds: 1500 ms becomes 2, and a limit of zero is raised to 1.
  auto idle_seconds = std::chrono::ceil<std::chrono::seconds>(options_.idle_timeout).count();
  curl_easy_setopt(e, CURLOPT_MAXAGE_CONN, static_cast<long>(std::max<long long>(1, idle_seconds)));
  if (request.total_timeout) {
    // Zero would mean no limit at all to libcurl, so a limit of 0 ms is sent as 1 ms.
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<long long>(1, request.total_timeout->count())));
  }
  if (request.method == Method::Head) curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
  if (options_.ca_file) {
    const std::string ca = path_to_utf8(*options_.ca_file);
    curl_easy_setopt(e, CURLOPT_CAINFO, ca.c_str());
    curl_easy_setopt(e, CURLOPT_PROXY_CAINFO, ca.c_str());
  }
  char* bundle = nullptr;
  // Asks for the bundle file libcurl uses by default. With neither that nor a file of the options,
  // the certificate folder stays, as it may be the one source of trust anchors.
  curl_easy_getinfo(e, CURLINFO_CAINFO, &bundle);
  if (options_.ca_file || bundle != nullptr) {
    // Trust anchors from the bundle file alone. With a folder of certificates as well (as
    // distributions build libcurl), libcurl does not keep the parsed bundle in the multi
    // handle and reads it again for every new connection.
    curl_easy_setopt(e, CURLOPT_CAPATH, nullptr);
    curl_easy_setopt(e, CURLOPT_PROXY_CAPATH, nullptr);
  }
  apply_proxy(e, request.url);
  // Otherwise a proxy's answer to CONNECT would pass through on_header() and could be taken for
  // the server's head.
  curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, t.get());
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get());
  for (const auto& h : request.headers) {
    // "Name;" is libcurl's form for a header with an empty value.
    auto line = h.value.empty() ? h.name + ";" : h.name + ": " + h.value;
    t->header_list = curl_slist_append(t->header_list, line.c_str());
  }
  // libcurl keeps the pointer without copying the list, so the Transfer owns it and frees it after
  // the handle.
  if (t->header_list != nullptr) curl_easy_setopt(e, CURLOPT_HTTPHEADER, t->header_list);
  return t;
}

void Driver::post(Command command) {
  // Under the lock: the driver replaces multi_ under it when it drops an idle pool.
  std::lock_guard lock(commands_mutex_);
  commands_.push_back(std::move(command));
  curl_multi_wakeup(multi_);
}

void Driver::submit(std::shared_ptr<Transfer> transfer) {
  post({Command::Kind::Submit, std::move(transfer), {}});
}

// Takes effect when the driver thread reaches the command; a transfer that has ended by then keeps
// its result.
void Driver::abort(std::shared_ptr<Transfer> transfer, Error reason) {
  post({Command::Kind::Abort, std::move(transfer), std::move(reason)});
}

void Driver::resume(std::shared_ptr<Transfer> transfer) {
  post({Command::Kind::Resume, std::move(transfer), {}});
}

// The caller holds the transfer's mutex and is on the driver thread, with the easy handle still in
// place. The status is clamped to 0-999 before it is narrowed to 16 bits, and the URL is the one
// reached after redirects.
void Driver::mark_head_locked(Transfer& t) {
  long code = 0;
  curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &code);
  char* effective = nullptr;
  curl_easy_getinfo(t.easy, CURLINFO_EFFECTIVE_URL, &effective);
  t.status = static_cast<std::uint16_t>(std::clamp<long>(code, 0, 999));
  t.headers = std::move(t.block);
  t.block.clear();
  if (effective != nullptr) t.url = effective;
  t.head_ready = true;
  t.wake_locked();
}

void Driver::run() {
  for (;;) {
    std::deque<Command> batch;
    {
      std::lock_guard lock(commands_mutex_);
      if (stopping_) break;
      // Taking the whole queue at once lets the commands run without the lock, in the order they
      // were posted.
      batch.swap(commands_);
    }
    for (auto& command : batch) execute(command);

    int running = 0;
    curl_multi_perform(multi_, &running);
    // Completed transfers are collected before the deadlines are checked, so one that has just
    // ended is not reported as timed out.
    collect_done();
    auto now = SteadyClock::now();
    enforce_deadlines(now);

    close_idle_connections(now);
    int ready = 0;
    curl_multi_poll(multi_, nullptr, 0, static_cast<int>(poll_timeout_ms(now)), &ready);
  }

  // Shutting down: nobody holds a response any more, but fail whatever is left anyway.
  auto left = active_;
  // Walks a copy because finish() erases from active_.
  for (auto& [raw, t] : left) finish(t, Error{ErrorKind::Other, "HTTP client shut down"});
}

void Driver::execute(Command& command) {
  auto& t = command.transfer;
  switch (command.kind) {
    case Command::Kind::Submit: add(t); break;
    case Command::Kind::Abort:
      // A transfer outside the multi handle has either ended already or not been added yet. In the
      // second case the error stored below makes add() skip it.
      if (t->in_multi) {
        finish(t, std::move(command.reason));
      } else {
        std::lock_guard lock(t->mutex);
        if (!t->finished && !t->error) {
          t->error = std::move(command.reason);
          t->wake_locked();
        }
      }
      break;
    case Command::Kind::Resume:
      // After finish() the easy handle is null, so a resume that arrives late must stop here.
      if (!t->in_multi) break;
      {
        std::lock_guard lock(t->mutex);
        // Cleared before libcurl is told to go on: on_body() may run inside that call and pause
        // again, and clearing afterwards would lose that. The lock is released first because
        // on_body() takes the same mutex.
        t->receive_paused = false;
        t->resume_requested = false;
      }
      t->last_activity = SteadyClock::now();  // the wait for the reader was not the server's
      // libcurl may hand over the data it held right here, through on_body.
      curl_easy_pause(t->easy, CURLPAUSE_CONT);
      break;
  }
}

void Driver::add(const std::shared_ptr<Transfer>& t) {
  {
    std::lock_guard lock(t->mutex);
    if (t->error || t->finished) return;  // aborted before it started
  }
  if (curl_multi_add_handle(multi_, t->easy) != CURLM_OK) {
    std::lock_guard lock(t->mutex);
    t->error = Error{ErrorKind::Other, "libcurl refused the transfer"};
    t->wake_locked();
    return;
  }
  t->in_multi = true;
  pool_used_ = true;
  auto now = SteadyClock::now();
  // The limit for the head counts from here, so time spent in the command queue is not charged to
  // the server.
  if (t->head_timeout) t->head_deadline = now + *t->head_timeout;
  t->last_activity = now;
  // This reference keeps the transfer alive while libcurl holds raw pointers to it.
  active_.emplace(t.get(), t);
}

// Ends a transfer, with success when there is no failure. Callers pass a shared_ptr of their own,
// because the one in active_ is erased here. An outcome that is already recorded is not
// overwritten.
void Driver::finish(const std::shared_ptr<Transfer>& t, std::optional<Error> failure) {
  if (t->in_multi) {
    curl_multi_remove_handle(multi_, t->easy);
    t->in_multi = false;
  }
  {
    std::lock_guard lock(t->mutex);
    // A transfer can succeed with its head still held back, such as a redirect without a body; the
    // head is read from the easy handle, so this comes before the cleanup.
    if (!failure && !t->head_ready) mark_head_locked(*t);
    if (!t->finished && !t->error) {
      if (failure) {
        t->error = std::move(failure);
      } else {
        t->finished = true;
      }
    }
    t->wake_locked();
  }
  // The handle goes now; the shared state stays with the reader.
  curl_easy_cleanup(t->easy);
  t->easy = nullptr;
  active_.erase(t.get());
  if (active_.empty()) idle_since_ = SteadyClock::now();
}

void Driver::collect_done() {
  int left = 0;
  while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
    if (msg->msg != CURLMSG_DONE) continue;
    void* priv = nullptr;
    curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &priv);
    auto it = active_.find(static_cast<Transfer*>(priv));
    if (it == active_.end()) continue;
    auto t = it->second;
    // Copied now because the message is no longer valid once finish() removes the handle.
    CURLcode code = msg->data.result;
    if (code == CURLE_OK) {
      finish(t, std::nullopt);
    } else {
      std::string text = t->error_buffer[0] != '\0' ? std::string(t->error_buffer) : curl_easy_strerror(code);
      // Braces evaluate left to right, so refine_kind() reads the text before it is moved into
      // scrub().
      finish(t, Error{refine_kind(code, *t, text), scrub(std::move(text))});
    }
  }
}

// Expired transfers are gathered first and finished after the loop: finish() takes the mutex held
// here and erases from the map being walked.
void Driver::enforce_deadlines(SteadyClock::time_point now) {
  std::vector<std::pair<std::shared_ptr<Transfer>, Error>> expired;
  for (auto& [raw, t] : active_) {
    std::lock_guard lock(t->mutex);
    if (t->head_deadline && now >= *t->head_deadline) {
      if (t->head_ready) {
        // Once the head is there the deadline is dropped, so that poll_timeout_ms() no longer
        // wakes for it.
        t->head_deadline.reset();
      } else {
        auto limit = std::chrono::duration_cast<std::chrono::milliseconds>(*t->head_timeout).count();
        expired.emplace_back(t, Error{ErrorKind::HeadTimeout, fmt::format("no response head within {} ms", limit)});
        continue;
      }
    }
    // While paused the transfer waits for its reader, not for the server, so silence does not
    // count; execute() restarts the clock on resume.
    if (t->stall_timeout && !t->receive_paused && now - t->last_activity >= *t->stall_timeout) {
      auto limit = std::chrono::duration_cast<std::chrono::milliseconds>(*t->stall_timeout).count();
      expired.emplace_back(t, Error{ErrorKind::Timeout, fmt::format("no data from the server for {} ms", limit)});
    }
  }
  for (auto& [t, error] : expired) finish(t, std::move(error));
}

void Driver::close_idle_connections(SteadyClock::time_point now) {
  if (!active_.empty() || !pool_used_) return;
  if (now - idle_since_ < options_.idle_timeout) return;
  // Nothing has run for the idle limit: drop the pool by starting a fresh multi handle.
  // (Connections idle while others are busy age out through CURLOPT_MAXAGE_CONN.)
  CURLM* fresh = curl_multi_init();
  // The old handle stays in use, and the next round tries again.
  if (fresh == nullptr) return;
  std::lock_guard lock(commands_mutex_);  // post() wakes multi_ under this lock
  curl_multi_cleanup(multi_);
  multi_ = fresh;
  // Stays false until add() runs again, so an idle client does not replace its handle over and
  // over.
  pool_used_ = false;
}

long Driver::poll_timeout_ms(SteadyClock::time_point now) const {
  // With nothing to do the thread sleeps until a command wakes it (libcurl shortens the
  // wait for timers of its own).
  auto wait = active_.empty() ? std::chrono::milliseconds(60'000) : std::chrono::milliseconds(1000);
  for (const auto& [raw, t] : active_) {
    if (t->head_deadline) {
      // Rounded up, so that the thread does not wake just before the deadline and spin: 250.3 ms
      // left gives a wait of 251.
      wait = std::min(wait, std::chrono::ceil<std::chrono::milliseconds>(*t->head_deadline - now));
    }
    bool paused = false;
    {
      std::lock_guard lock(t->mutex);
      paused = t->receive_paused;
    }
    if (t->stall_timeout && !paused) {
      auto due = t->last_activity + *t->stall_timeout;
      wait = std::min(wait, std::chrono::ceil<std::chrono::milliseconds>(due - now));
    }
  }
  if (active_.empty() && pool_used_) {
    wait = std::min(wait, std::chrono::ceil<std::chrono::milliseconds>(idle_since_ + options_.idle_timeout - now));
  }
  // An overdue deadline gives a negative wait, which curl_multi_poll() does not accept.
  return std::max<long>(0, static_cast<long>(wait.count()));
}

std::size_t default_driver_count() {
  // hardware_concurrency() may return 0, which counts as one core here. The result is 1 for up to
  // 3 cores, 3 for 6 and 4 from 8 on.
  const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
  return std::clamp<std::size_t>(cores / 2, 1, 4);
}

Result<std::shared_ptr<DriverSet>> DriverSet::start(ClientOptions options) {
  const std::size_t count = options.driver_threads != 0 ? options.driver_threads : default_driver_count();
  auto set = std::make_shared<DriverSet>();
  for (std::size_t i = 0; i < count; ++i) {
    // The options are passed as a copy, because the next driver needs them whole.
    QHV_TRY_ASSIGN(auto driver, Driver::start(options));
    set->drivers_.push_back(std::move(driver));
  }
  return set;
}

// Fills the drivers in order: the first one below kShare is taken, which keeps a light load on few
// connection pools. When all have reached it, the least loaded wins, and the earlier one on a tie:
// loads of 9, 8 and 8 with a kShare of 8 give the second.
std::shared_ptr<Driver> DriverSet::pick() const {
  const Driver* best = nullptr;
  std::size_t best_load = 0;
  for (const auto& d : drivers_) {
    const std::size_t load = d->load();
    if (load < kShare) return d;
    if (best == nullptr || load < best_load) {
      best = d.get();
      best_load = load;
    }
  }
  for (const auto& d : drivers_) {
    if (d.get() == best) return d;
  }
  return drivers_.front();
}

}  // namespace qhv::http::detail
