#include "async/runtime.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include <asio/co_spawn.hpp>

#include <fmt/format.h>

#include "core/log.h"

namespace qhv::async {

namespace {

unsigned pick(unsigned requested, unsigned low, unsigned high, unsigned divisor) {
  if (requested != 0) return requested;
  unsigned hw = std::max(1u, std::thread::hardware_concurrency());
  return std::clamp(hw / divisor, low, high);
}

}  // namespace

Runtime::Runtime(RuntimeOptions options)
    : work_(asio::make_work_guard(io_)), blocking_(pick(options.blocking_threads, 2, 8, 1)) {
  // One worker, always: coroutines, the cancellation slots of their waits and the
  // completions that race with them then share one thread. asio's slots are not thread
  // safe, and our coroutines run on the plain io_context (no strand), so with two workers
  // a timeout's branches or a ticker and its stop run side by side and one emits into a
  // slot the other is still setting up. Hashing and file joins run on the blocking pool,
  // transfers on the HTTP driver.
  if (options.worker_threads > 1) {
    std::fprintf(stderr, "the run time has one worker; %u were asked for\n", options.worker_threads);
    std::abort();
  }
  workers_.emplace_back([this] { io_.run(); });
}

Runtime::~Runtime() { stop(); }

void Runtime::spawn(asio::awaitable<void> task) {
  asio::co_spawn(io_, std::move(task), [](std::exception_ptr error) {
    if (!error) return;
    log::error("launcher_app_lib::state", "task ended with an exception: {}", exception_text(error));
  });
}

LauncherError background_task_failed(std::string_view description) {
  return LauncherError::other(fmt::format("background task failed: {}", description));
}

void Runtime::stop() {
  if (stopped_) return;
  stopped_ = true;
  work_.reset();
  io_.stop();
  for (auto& t : workers_) t.join();
  workers_.clear();
  blocking_.stop();
  blocking_.join();
}

}  // namespace qhv::async
