#include "support/loopback_server.h"

#include "support/loopback_pattern.h"

#include <brotli/encode.h>
#include <httplib.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>

namespace qhv::test {

namespace {

std::string gzip(const std::string& data) {
  z_stream zs{};
  if (deflateInit2(&zs, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) std::abort();
  std::string out(deflateBound(&zs, data.size()) + 32, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  if (deflate(&zs, Z_FINISH) != Z_STREAM_END) std::abort();
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

std::string brotli(const std::string& data) {
  std::size_t size = BrotliEncoderMaxCompressedSize(data.size()) + 64;
  std::string out(size, '\0');
  if (BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                            reinterpret_cast<const uint8_t*>(data.data()), &size,
                            reinterpret_cast<uint8_t*>(out.data())) != BROTLI_TRUE) {
    std::abort();
  }
  out.resize(size);
  return out;
}

}  // namespace

struct LoopbackServer::Impl {
  struct RouteState {
    Route behaviour;
    // The body as sent; shared with the responses still sending it, since a route may be
    // replaced while a request is in flight.
    std::shared_ptr<const std::string> encoded;
    std::size_t served = 0;
  };

  void handle(const httplib::Request& request, httplib::Response& response);
  bool hold_until_released(std::optional<std::chrono::milliseconds> limit);
  void leave();

  std::unique_ptr<httplib::Server> server;
  std::thread thread;

  mutable std::mutex mutex;
  std::condition_variable released_cv;
  bool released = false;
  bool stopping = false;
  std::map<std::string, RouteState, std::less<>> routes;
  std::vector<RequestRecord> log;
  int in_flight = 0;
  int max_in_flight = 0;
  std::atomic<int> open_connections{0};
};

namespace {

// httplib serves each connection as one task, from accept to close: counting the tasks
// counts the open connections.
class CountingPool final : public httplib::TaskQueue {
 public:
  CountingPool(unsigned threads, std::atomic<int>& open) : pool_(threads), open_(open) {}
  void enqueue(std::function<void()> fn) override {
    ++open_;
    pool_.enqueue([fn = std::move(fn), &open = open_] {
      fn();
      --open;
    });
  }
  void shutdown() override { pool_.shutdown(); }

 private:
  httplib::ThreadPool pool_;
  std::atomic<int>& open_;
};

}  // namespace

LoopbackServer::LoopbackServer(Scheme scheme, const TestCa& ca, unsigned threads) : impl_(std::make_unique<Impl>()) {
  // A client that goes away mid-body must not end the test binary.
  std::signal(SIGPIPE, SIG_IGN);
  auto& server = impl_->server;
  if (scheme == Scheme::Https) {
    server = std::make_unique<httplib::SSLServer>(ca.cert_file.c_str(), ca.key_file.c_str());
  } else {
    server = std::make_unique<httplib::Server>();
  }
  if (!server->is_valid()) std::abort();
  server->new_task_queue = [threads, &open = impl_->open_connections] { return new CountingPool(threads, open); };
  server->set_keep_alive_max_count(100000);
  server->set_tcp_nodelay(true);  // no Nagle pauses between the head and the body
  server->set_write_timeout(std::chrono::seconds(60));
  server->set_read_timeout(std::chrono::seconds(60));
  auto handler = [impl = impl_.get()](const httplib::Request& req, httplib::Response& res) { impl->handle(req, res); };
  server->Get(R"(/.*)", handler);
  int port = server->bind_to_any_port("127.0.0.1");
  if (port <= 0) std::abort();
  port_ = static_cast<std::uint16_t>(port);
  base_ = (scheme == Scheme::Https ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(port_);
  impl_->thread = std::thread([impl = impl_.get()] { impl->server->listen_after_bind(); });
  while (!server->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

LoopbackServer::~LoopbackServer() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stopping = true;
    impl_->released = true;
  }
  impl_->released_cv.notify_all();
  impl_->server->stop();
  impl_->thread.join();
}

void LoopbackServer::route(std::string path, Route behaviour) {
  std::string encoded;
  switch (behaviour.encoding) {
    case Route::Encoding::Identity: encoded = behaviour.body; break;
    case Route::Encoding::Gzip: encoded = gzip(behaviour.body); break;
    case Route::Encoding::Brotli: encoded = brotli(behaviour.body); break;
  }
  Impl::RouteState state;
  state.encoded = std::make_shared<const std::string>(std::move(encoded));
  state.behaviour = std::move(behaviour);
  std::lock_guard lock(impl_->mutex);
  impl_->routes.insert_or_assign(std::move(path), std::move(state));
}

std::string LoopbackServer::url(std::string_view path) const { return base_ + std::string(path); }

std::vector<RequestRecord> LoopbackServer::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->log;
}

std::size_t LoopbackServer::request_count(std::string_view path) const {
  std::lock_guard lock(impl_->mutex);
  return static_cast<std::size_t>(std::count_if(impl_->log.begin(), impl_->log.end(),
                                                [path](const RequestRecord& r) { return r.path == path; }));
}

int LoopbackServer::in_flight() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->in_flight;
}

int LoopbackServer::max_in_flight() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->max_in_flight;
}

int LoopbackServer::open_connections() const { return impl_->open_connections.load(); }

void LoopbackServer::release() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->released = true;
  }
  impl_->released_cv.notify_all();
}

bool LoopbackServer::Impl::hold_until_released(std::optional<std::chrono::milliseconds> limit) {
  std::unique_lock lock(mutex);
  if (limit) {
    released_cv.wait_for(lock, *limit, [this] { return stopping; });
  } else {
    released_cv.wait(lock, [this] { return released; });
  }
  return !stopping;
}

void LoopbackServer::Impl::leave() {
  std::lock_guard lock(mutex);
  --in_flight;
}

void LoopbackServer::Impl::handle(const httplib::Request& req, httplib::Response& res) {
  Route behaviour;
  std::shared_ptr<const std::string> encoded;
  int status = 404;
  {
    std::lock_guard lock(mutex);
    RequestRecord record{req.method, req.path, {}, req.remote_port};
    for (const auto& [k, v] : req.headers) record.headers.emplace(k, v);
    log.push_back(std::move(record));
    ++in_flight;
    max_in_flight = std::max(max_in_flight, in_flight);
    auto it = routes.find(req.path);
    if (it != routes.end()) {
      auto& statuses = it->second.behaviour.statuses;
      status = statuses.empty() ? 200 : statuses[std::min(it->second.served, statuses.size() - 1)];
      ++it->second.served;
      behaviour = it->second.behaviour;
      encoded = it->second.encoded;
    }
  }
  if (encoded == nullptr) {
    res.status = 404;
    leave();
    return;
  }
  if (behaviour.never_answer) {
    hold_until_released(std::nullopt);
    res.status = 500;
    leave();
    return;
  }
  if (behaviour.head_delay.count() > 0 && !hold_until_released(behaviour.head_delay)) {
    res.status = 500;
    leave();
    return;
  }

  res.status = status;
  for (const auto& [k, v] : behaviour.headers) res.set_header(k, v);
  if (!behaviour.location.empty()) res.set_header("Location", behaviour.location);
  if (behaviour.encoding == Route::Encoding::Gzip) res.set_header("Content-Encoding", "gzip");
  if (behaviour.encoding == Route::Encoding::Brotli) res.set_header("Content-Encoding", "br");

  const std::size_t total = behaviour.generated_size ? *behaviour.generated_size : encoded->size();
  if (total == 0 && !behaviour.chunked) {
    leave();
    return;
  }
  const bool generated = behaviour.generated_size.has_value();
  auto limit_of = [behaviour, total](std::size_t offset) -> std::pair<std::size_t, bool> {
    // How much may go out from `offset`, and whether the body must break off there.
    std::size_t end = total;
    if (behaviour.stall_after) end = std::min(end, *behaviour.stall_after);
    if (behaviour.close_after) end = std::min(end, *behaviour.close_after);
    if (offset >= end && end < total) return {0, true};
    return {std::min(behaviour.piece_size, end - offset), false};
  };
  auto write_piece = [this, behaviour, encoded, generated, limit_of](std::size_t offset,
                                                                     httplib::DataSink& sink) -> bool {
    const bool held = behaviour.hold_after && offset >= *behaviour.hold_after;
    if (held && !hold_until_released(std::nullopt)) return false;
    auto [n, stop] = limit_of(offset);
    if (stop) {
      if (behaviour.stall_after && offset >= *behaviour.stall_after) hold_until_released(std::nullopt);
      return false;  // httplib drops the connection
    }
    if (generated) {
      const auto& table = pattern_table();
      std::size_t at = offset % kPatternPeriod;
      return sink.write(table.data() + at, std::min(n, kPatternPeriod - at));
    }
    return sink.write(encoded->data() + offset, n);
  };
  auto releaser = [this](bool) { leave(); };
  const char* type = "application/octet-stream";
  if (behaviour.chunked) {
    res.set_chunked_content_provider(
        type,
        [write_piece, total](std::size_t offset, httplib::DataSink& sink) {
          if (offset >= total) {
            sink.done();
            return true;
          }
          return write_piece(offset, sink);
        },
        releaser);
  } else {
    res.set_content_provider(
        total, type, [write_piece](std::size_t offset, std::size_t, httplib::DataSink& sink) {
          return write_piece(offset, sink);
        },
        releaser);
  }
}

}  // namespace qhv::test
