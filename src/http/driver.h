// Inside the HTTP client: the state of one transfer, shared by the driver thread and the
// coroutine that reads it; the driver that runs transfers on a libcurl multi handle from a
// thread of its own; and the few drivers of one client, among which its requests are shared.
#pragma once

#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "http/http_client.h"
#include "async/wait_queue.h"

namespace qhv::http::detail {

inline constexpr std::uint64_t kWaitHead = 1;
inline constexpr std::uint64_t kWaitBody = 2;
// One write of libcurl's, at most: a receive buffer has room for its limit plus this.
inline constexpr std::size_t kLargestPiece = 16 * 1024;

// Receive buffers kept for reuse. Transfers come and go by the hundred in a download
// phase; reusing their buffers spares the driver thread fresh pages for every one.
class BufferPool {
 public:
  BufferPool(std::size_t capacity, std::size_t keep) : capacity_(capacity), keep_(keep) {}

  std::size_t capacity() const { return capacity_; }
  // An empty buffer with room for `capacity()` bytes.
  std::string take();
  void give(std::string buffer);

 private:
  std::size_t capacity_;
  std::size_t keep_;
  std::mutex mutex_;
  std::vector<std::string> spare_;
};

class Driver;

struct Transfer : async::detail::WaitCore {
  ~Transfer() override;

  // Set before submission, then used by the driver thread only.
  CURL* easy = nullptr;
  curl_slist* header_list = nullptr;
  char error_buffer[CURL_ERROR_SIZE] = {};
  std::optional<std::chrono::milliseconds> head_timeout;
  std::optional<std::chrono::steady_clock::time_point> head_deadline;
  std::optional<std::chrono::milliseconds> stall_timeout;
  std::chrono::steady_clock::time_point last_activity{};  // the last byte, or a resume
  std::size_t buffer_limit = 0;
  std::shared_ptr<BufferPool> pool;
  Driver* driver = nullptr;
  std::shared_ptr<std::atomic<std::size_t>> load;  // the driver's count of live transfers
  bool in_multi = false;
  std::vector<Header> block;            // headers of the response being received
  bool block_has_location = false;
  std::string last_location;            // of the latest redirect answer

  // Consumer side only.
  async::CancellationToken::Registration cancel_registration;

  // Shared: under `mutex`.
  bool head_ready = false;
  std::uint16_t status = 0;
  std::vector<Header> headers;
  std::string url;
  std::string body;  // received, not yet read
  bool finished = false;
  std::optional<Error> error;
  bool receive_paused = false;    // the driver stopped receiving: `body` is full
  bool resume_requested = false;  // the reader asked the driver to receive again

  bool head_waiter_ready() const { return head_ready || finished || error.has_value(); }
  bool body_waiter_ready() const { return !body.empty() || finished || error.has_value(); }
  // Completes the reader's wait when what it waits for is there.
  void wake_locked();
};

class Driver {
 public:
  static Result<std::shared_ptr<Driver>> start(ClientOptions options);
  ~Driver();
  Driver(const Driver&) = delete;
  Driver& operator=(const Driver&) = delete;

  const ClientOptions& options() const { return options_; }
  // Transfers prepared on this driver and not yet destroyed.
  std::size_t load() const { return load_->load(std::memory_order_relaxed); }

  // Builds the transfer of a request (on the caller's thread); nothing is sent yet.
  std::expected<std::shared_ptr<Transfer>, Error> prepare(const Request& request);

  // From any thread.
  void submit(std::shared_ptr<Transfer> transfer);
  void abort(std::shared_ptr<Transfer> transfer, Error reason);
  void resume(std::shared_ptr<Transfer> transfer);

  // Replaces proxy credentials in a text by "***".
  std::string scrub(std::string text) const;

  // Driver thread, from the libcurl callbacks: the head of the final response is in.
  void mark_head_locked(Transfer& transfer);

 private:
  explicit Driver(ClientOptions options);

  struct Command {
    enum class Kind { Submit, Abort, Resume };
    Kind kind;
    std::shared_ptr<Transfer> transfer;
    Error reason;
  };

  void post(Command command);
  void run();
  void execute(Command& command);
  void add(const std::shared_ptr<Transfer>& transfer);
  void finish(const std::shared_ptr<Transfer>& transfer, std::optional<Error> failure);
  void collect_done();
  void enforce_deadlines(std::chrono::steady_clock::time_point now);
  void close_idle_connections(std::chrono::steady_clock::time_point now);
  long poll_timeout_ms(std::chrono::steady_clock::time_point now) const;
  void apply_proxy(CURL* easy, const std::string& url) const;

  ClientOptions options_;
  std::shared_ptr<BufferPool> pool_;
  std::shared_ptr<std::atomic<std::size_t>> load_ = std::make_shared<std::atomic<std::size_t>>(0);
  std::vector<std::string> secrets_;  // proxy credentials to keep out of texts

  CURLM* multi_ = nullptr;
  std::thread thread_;

  std::mutex commands_mutex_;
  std::deque<Command> commands_;
  bool stopping_ = false;

  // Driver thread only.
  std::unordered_map<Transfer*, std::shared_ptr<Transfer>> active_;
  bool pool_used_ = false;  // connections may be open in the multi handle's pool
  std::chrono::steady_clock::time_point idle_since_;
};

// The drivers of one client. One thread carries TLS and the receive copies of every
// transfer it drives, so a client with many transfers at once spreads them over a few.
class DriverSet {
 public:
  static Result<std::shared_ptr<DriverSet>> start(ClientOptions options);

  const ClientOptions& options() const { return drivers_.front()->options(); }
  std::size_t size() const { return drivers_.size(); }

  // The driver for a new request: the first with fewer than kShare transfers (so that a
  // few requests share one driver's pooled connections), else the least loaded one.
  std::shared_ptr<Driver> pick() const;

  static constexpr std::size_t kShare = 2;

 private:
  std::vector<std::shared_ptr<Driver>> drivers_;
};

// Drivers for a client whose options leave the count open: a few, fewer on small machines.
std::size_t default_driver_count();

}  // namespace qhv::http::detail
