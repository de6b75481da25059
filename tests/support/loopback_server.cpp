#include "support/loopback_server.h"

#include <brotli/encode.h>
#include <httplib.h>
#include <zlib.h>

#include <algorithm>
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

bool iequal(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

std::string RequestRecord::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (iequal(key, name)) return value;
  }
  return {};
}

namespace {

// Generated bodies repeat a table whose length is not a power of two, so a piece that
// lands in the wrong place shows; serving them is a copy from the table.
constexpr std::size_t kPatternPeriod = (1u << 20) + 7;

const std::string& pattern_table() {
  static const std::string table = [] {
    std::string t(kPatternPeriod, '\0');
    std::uint32_t x = 2463534242u;
    for (auto& c : t) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      c = static_cast<char>(x & 0xff);
    }
    return t;
  }();
  return table;
}

}  // namespace

char LoopbackServer::pattern_byte(std::size_t offset) { return pattern_table()[offset % kPatternPeriod]; }

std::string LoopbackServer::pattern(std::size_t size) {
  std::string out;
  out.reserve(size);
  const auto& table = pattern_table();
  while (out.size() < size) out.append(table, 0, std::min(table.size(), size - out.size()));
  return out;
}

LoopbackServer::LoopbackServer(Scheme scheme, const TestCa& ca, unsigned threads) {
  // A client that goes away mid-body must not end the test binary.
  std::signal(SIGPIPE, SIG_IGN);
  if (scheme == Scheme::Https) {
    server_ = std::make_unique<httplib::SSLServer>(ca.cert_file.c_str(), ca.key_file.c_str());
  } else {
    server_ = std::make_unique<httplib::Server>();
  }
  if (!server_->is_valid()) std::abort();
  server_->new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
  server_->set_keep_alive_max_count(100000);
  server_->set_tcp_nodelay(true);  // no Nagle pauses between the head and the body
  server_->set_write_timeout(std::chrono::seconds(60));
  server_->set_read_timeout(std::chrono::seconds(60));
  auto handler = [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); };
  server_->Get(R"(/.*)", handler);
  int port = server_->bind_to_any_port("127.0.0.1");
  if (port <= 0) std::abort();
  port_ = static_cast<std::uint16_t>(port);
  base_ = (scheme == Scheme::Https ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(port_);
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

LoopbackServer::~LoopbackServer() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    released_ = true;
  }
  released_cv_.notify_all();
  server_->stop();
  thread_.join();
}

void LoopbackServer::route(std::string path, Route behaviour) {
  std::string encoded;
  switch (behaviour.encoding) {
    case Route::Encoding::Identity: encoded = behaviour.body; break;
    case Route::Encoding::Gzip: encoded = gzip(behaviour.body); break;
    case Route::Encoding::Brotli: encoded = brotli(behaviour.body); break;
  }
  RouteState state;
  state.encoded = std::make_shared<const std::string>(std::move(encoded));
  state.behaviour = std::move(behaviour);
  std::lock_guard lock(mutex_);
  routes_.insert_or_assign(std::move(path), std::move(state));
}

std::string LoopbackServer::url(std::string_view path) const { return base_ + std::string(path); }

std::vector<RequestRecord> LoopbackServer::requests() const {
  std::lock_guard lock(mutex_);
  return log_;
}

std::size_t LoopbackServer::request_count(std::string_view path) const {
  std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(
      std::count_if(log_.begin(), log_.end(), [path](const RequestRecord& r) { return r.path == path; }));
}

int LoopbackServer::in_flight() const {
  std::lock_guard lock(mutex_);
  return in_flight_;
}

int LoopbackServer::max_in_flight() const {
  std::lock_guard lock(mutex_);
  return max_in_flight_;
}

void LoopbackServer::release() {
  {
    std::lock_guard lock(mutex_);
    released_ = true;
  }
  released_cv_.notify_all();
}

bool LoopbackServer::hold_until_released(std::optional<std::chrono::milliseconds> limit) {
  std::unique_lock lock(mutex_);
  if (limit) {
    released_cv_.wait_for(lock, *limit, [this] { return stopping_; });
  } else {
    released_cv_.wait(lock, [this] { return released_; });
  }
  return !stopping_;
}

void LoopbackServer::leave() {
  std::lock_guard lock(mutex_);
  --in_flight_;
}

void LoopbackServer::handle(const httplib::Request& req, httplib::Response& res) {
  Route behaviour;
  std::shared_ptr<const std::string> encoded;
  int status = 404;
  {
    std::lock_guard lock(mutex_);
    RequestRecord record{req.method, req.path, {}, req.remote_port};
    for (const auto& [k, v] : req.headers) record.headers.emplace(k, v);
    log_.push_back(std::move(record));
    ++in_flight_;
    max_in_flight_ = std::max(max_in_flight_, in_flight_);
    auto it = routes_.find(req.path);
    if (it != routes_.end()) {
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
