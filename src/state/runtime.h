// The asynchronous run time: one io_context driven by a small pool of worker threads for
// coroutines (asio::awaitable), and a separate pool for blocking work (hashing, zip
// extraction) so that it never holds up the workers.
//
// The headless host and the window start one Runtime for the whole process; tests start
// their own, run a coroutine to completion with block_on, and stop it by destroying it.
//
// A trap of g++ 12: inside a coroutine, a class-type temporary written as a function
// argument within a co_await expression is destroyed twice (co_await f(std::string("x")),
// co_await send({.url = u}), co_await with_timeout(clock, d, lock.lock())). Name such
// arguments first and move them in; references to named values and trivially destructible
// temporaries (durations, time points, plain lambdas) are fine.
#pragma once

#include <exception>
#include <functional>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/use_future.hpp>

namespace qhv::async {

struct RuntimeOptions {
  unsigned worker_threads = 0;    // 0: one
  unsigned blocking_threads = 0;  // 0: between 2 and 8, by the machine
};

using BlockingExecutor = asio::thread_pool::executor_type;

class Runtime {
 public:
  explicit Runtime(RuntimeOptions options = {});
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  asio::any_io_executor executor() { return io_.get_executor(); }
  BlockingExecutor blocking_executor() { return blocking_.get_executor(); }

  // Starts `task` on the workers and forgets it. A task that throws (which our code does
  // not do: errors are values) is logged and ends alone.
  void spawn(asio::awaitable<void> task);

  // Runs `task` on the workers and waits for its result on the calling thread, which must
  // not be one of the workers. Exceptions of the task are rethrown here.
  template <class T>
  T block_on(asio::awaitable<T> task) {
    if constexpr (std::is_void_v<T>) {
      asio::co_spawn(io_, std::move(task), asio::use_future).get();
    } else {
      // Through an optional: asio's future wants a default-constructible value.
      auto wrapped = [](asio::awaitable<T> t) -> asio::awaitable<std::optional<T>> {
        co_return std::optional<T>(co_await std::move(t));
      };
      return std::move(*asio::co_spawn(io_, wrapped(std::move(task)), asio::use_future).get());
    }
  }

  // Ends the threads; tasks still waiting are dropped. Also done by the destructor.
  void stop();

 private:
  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  asio::thread_pool blocking_;
  std::vector<std::thread> workers_;
  bool stopped_ = false;
};

// Runs `f` on the blocking pool and resumes the awaiting coroutine on its own executor
// with f's result. An exception thrown by `f` is rethrown in the coroutine.
template <class F>
asio::awaitable<std::invoke_result_t<F>> run_blocking(BlockingExecutor pool, F f) {
  using R = std::invoke_result_t<F>;
  // The initiations are named before the co_await: g++ 12 destroys class-type argument
  // temporaries of a co_await operand twice, which would destroy `f` twice.
  if constexpr (std::is_void_v<R>) {
    auto init = [pool, f = std::move(f)](auto handler) mutable {
          auto work = asio::make_work_guard(asio::get_associated_executor(handler));
          asio::post(pool, [f = std::move(f), handler = std::move(handler), work = std::move(work)]() mutable {
            std::exception_ptr error;
            try {
              f();
            } catch (...) {
              error = std::current_exception();
            }
            auto ex = work.get_executor();
            asio::post(ex, [handler = std::move(handler), error]() mutable { std::move(handler)(error); });
          });
        };
    co_await asio::async_initiate<decltype(asio::use_awaitable), void(std::exception_ptr)>(std::move(init),
                                                                                           asio::use_awaitable);
  } else {
    auto init = [pool, f = std::move(f)](auto handler) mutable {
          auto work = asio::make_work_guard(asio::get_associated_executor(handler));
          asio::post(pool, [f = std::move(f), handler = std::move(handler), work = std::move(work)]() mutable {
            std::exception_ptr error;
            std::optional<R> result;
            try {
              result.emplace(f());
            } catch (...) {
              error = std::current_exception();
            }
            auto ex = work.get_executor();
            asio::post(ex, [handler = std::move(handler), error, result = std::move(result)]() mutable {
              std::move(handler)(error, std::move(result));
            });
          });
        };
    auto value = co_await asio::async_initiate<decltype(asio::use_awaitable),
                                               void(std::exception_ptr, std::optional<R>)>(std::move(init),
                                                                                           asio::use_awaitable);
    co_return std::move(*value);
  }
}

}  // namespace qhv::async
