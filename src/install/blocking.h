// Work on the blocking pool, awaited from a coroutine.
//
// The work is posted by a plain call and its end is awaited on a wake-all signal, so no
// function object with owning captures ever sits inside a co_await expression: g++ 12
// destroys such temporaries twice, which corrupts the heap for captures like paths.
#pragma once

#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

#include <asio/awaitable.hpp>
#include <asio/post.hpp>

#include "state/runtime.h"
#include "state/wake_signal.h"

namespace qhv::install {

// Runs `f` on `pool` and answers its result; an exception thrown by `f` is rethrown here.
template <class F>
asio::awaitable<std::invoke_result_t<F>> on_blocking_pool(async::BlockingExecutor pool, F f) {
  using R = std::invoke_result_t<F>;
  using Slot = std::conditional_t<std::is_void_v<R>, bool, std::optional<R>>;
  struct Shared {
    std::mutex mutex;
    bool done = false;
    Slot value{};
    std::exception_ptr error;
    async::WakeAllSignal signal;
  };
  auto shared = std::make_shared<Shared>();
  asio::post(pool, [shared, f = std::move(f)]() mutable {
    Slot value{};
    std::exception_ptr error;
    try {
      if constexpr (std::is_void_v<R>) {
        f();
        value = true;
      } else {
        value.emplace(f());
      }
    } catch (...) {
      error = std::current_exception();
    }
    {
      std::lock_guard lock(shared->mutex);
      shared->value = std::move(value);
      shared->error = error;
      shared->done = true;
    }
    shared->signal.notify_waiters();
  });
  for (;;) {
    auto ticket = shared->signal.register_waiter();
    {
      std::lock_guard lock(shared->mutex);
      if (shared->done) break;
    }
    co_await shared->signal.wait(ticket);
  }
  if (shared->error) std::rethrow_exception(shared->error);
  if constexpr (!std::is_void_v<R>) co_return std::move(*shared->value);
}

}  // namespace qhv::install
