// The asynchronous run time: one io_context driven by one worker thread for coroutines
// (asio::awaitable), and a separate pool for blocking work (hashing, zip
// extraction) so that it never holds up the worker.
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
#include <expected>
#include <string>
#include <string_view>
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

#include "core/error.h"

namespace qhv::async {

struct RuntimeOptions {
  unsigned worker_threads = 0;    // 0 or 1: one; more are refused (see the constructor)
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

  // Starts `task` on the worker and forgets it. A task that throws (which our code does
  // not do: errors are values) is logged and ends alone.
  void spawn(asio::awaitable<void> task);

  // Runs `task` on the worker and waits for its result on the calling thread, which must
  // not be the worker. Exceptions of the task are rethrown here.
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

// How a blocking task that threw is reported: the exception's description becomes one error.
using TaskFailure = LauncherError (*)(std::string_view description);

// Kind other, "background task failed: {}" with the description.
LauncherError background_task_failed(std::string_view description);

namespace detail {
template <class T>
struct AsResult {
  using type = Result<T>;
};
template <>
struct AsResult<void> {
  using type = Status;
};
template <class T>
struct AsResult<Result<T>> {
  using type = Result<T>;
};
}  // namespace detail

// What run_blocking answers for `f`: its Result as it is, or its plain value (nothing for
// void) wrapped in one.
template <class F>
using BlockingResult = typename detail::AsResult<std::invoke_result_t<F>>::type;

// Runs `f` on the blocking pool and resumes the awaiting coroutine on its own executor with
// f's result. Nothing is thrown across the await: an exception of `f` becomes
// `on_exception(description)`.
template <class F>
asio::awaitable<BlockingResult<F>> run_blocking(BlockingExecutor pool, F f,
                                                TaskFailure on_exception = background_task_failed) {
  using Out = BlockingResult<F>;
  // The initiation is named before the co_await: g++ 12 destroys class-type argument
  // temporaries of a co_await operand twice, which would destroy `f` twice.
  auto init = [pool, on_exception, f = std::move(f)](auto handler) mutable {
    auto work = asio::make_work_guard(asio::get_associated_executor(handler));
    asio::post(pool, [on_exception, f = std::move(f), handler = std::move(handler), work = std::move(work)]() mutable {
      std::optional<Out> result;
      try {
        if constexpr (std::is_void_v<std::invoke_result_t<F>>) {
          f();
          result.emplace();
        } else {
          result.emplace(f());
        }
      } catch (...) {
        result.emplace(std::unexpected(on_exception(exception_text(std::current_exception()))));
      }
      auto ex = work.get_executor();
      asio::post(ex, [handler = std::move(handler), result = std::move(result)]() mutable {
        std::move(handler)(std::move(result));
      });
    });
  };
  auto value = co_await asio::async_initiate<decltype(asio::use_awaitable), void(std::optional<Out>)>(
      std::move(init), asio::use_awaitable);
  co_return std::move(*value);
}

}  // namespace qhv::async
