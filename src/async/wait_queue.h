// The parking place shared by our asynchronous primitives (token, wake-all signal,
// semaphore, reader-writer lock, manual clock, HTTP transfers).
//
// A coroutine that cannot go on parks its completion handler in a WaitCore; whoever makes
// progress possible (a release, a wake, a cancel) unlinks it under the core's mutex and
// completes it. Completion always goes through a post to the handler's own executor, so a
// waker never runs someone else's coroutine inline, and completing while holding the
// mutex is safe. A waiting operation can also be cancelled through its asio cancellation
// slot (for example by a timeout), which completes it with operation_aborted; under
// use_awaitable that surfaces as asio's usual system_error in the cancelled branch.
//
// A parked operation holds work on its handler's execution context, as an asio operation
// does, so that run() does not return while it waits. When that context is destroyed, the
// operations still parked are destroyed with it (ParkedOps below), as the context destroys
// its own pending operations: otherwise their work would outlive the context, and on Windows
// an io_context's destructor waits until all of its work is gone.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include <asio/associated_cancellation_slot.hpp>
#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/cancellation_type.hpp>
#include <asio/error.hpp>
#include <asio/execution/context.hpp>
#include <asio/execution_context.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/post.hpp>
#include <asio/query.hpp>

namespace qhv::async::detail {

class WaitCore;
struct WaitNode;
class ParkedOp;

// The operations parked with handlers of one execution context, and where each is parked.
// Its shutdown, which runs when the context is destroyed and before the context's own
// operations are destroyed, takes every operation still parked out of its queue and
// destroys it, handler and all.
class ParkedOps final : public asio::execution_context::service {
 public:
  inline static asio::execution_context::id id;

  explicit ParkedOps(asio::execution_context& context) : asio::execution_context::service(context) {}

  // Called with the core's mutex held, once `op` is linked as `node`.
  void remember(const ParkedOp* op, std::weak_ptr<WaitCore> core, std::weak_ptr<WaitNode> node) {
    std::lock_guard lock(mutex_);
    parked_[op] = {std::move(core), std::move(node)};
  }
  // Called as `op` is destroyed.
  void forget(const ParkedOp* op) {
    std::lock_guard lock(mutex_);
    parked_.erase(op);
  }

 private:
  struct Place {
    std::weak_ptr<WaitCore> core;
    std::weak_ptr<WaitNode> node;
  };

  void shutdown() override;

  std::mutex mutex_;  // taken after a core's mutex, never before
  std::unordered_map<const ParkedOp*, Place> parked_;
};

class ParkedOp {
 public:
  virtual ~ParkedOp() = default;
  // Hands `ec` to the waiting operation on its own executor. Call at most once.
  virtual void complete(std::error_code ec) = 0;
  virtual ParkedOps& parked_ops() const = 0;
};

template <class Handler>
class ParkedOpFor final : public ParkedOp {
 public:
  explicit ParkedOpFor(Handler handler)
      : handler_(std::move(handler)),
        work_(asio::make_work_guard(asio::get_associated_executor(handler_))),
        parked_ops_(asio::use_service<ParkedOps>(asio::query(work_.get_executor(), asio::execution::context))) {}
  ~ParkedOpFor() override { parked_ops_.forget(this); }
  ParkedOpFor(const ParkedOpFor&) = delete;
  ParkedOpFor& operator=(const ParkedOpFor&) = delete;

  void complete(std::error_code ec) override {
    auto ex = work_.get_executor();
    asio::post(ex, [h = std::move(handler_), ec]() mutable { std::move(h)(ec); });
    work_.reset();
  }
  ParkedOps& parked_ops() const override { return parked_ops_; }

 private:
  Handler handler_;
  asio::executor_work_guard<asio::associated_executor_t<Handler>> work_;
  ParkedOps& parked_ops_;
};

struct WaitNode {
  std::unique_ptr<ParkedOp> op;
  std::uint64_t tag = 0;  // what the primitive needs to know about the waiter
  std::list<std::shared_ptr<WaitNode>>::iterator where;
  bool linked = false;
};

class WaitCore {
 public:
  virtual ~WaitCore() = default;

  std::mutex mutex;
  std::list<std::shared_ptr<WaitNode>> waiters;  // in arrival order

  // All of these are called with `mutex` held.
  std::shared_ptr<WaitNode> link(std::unique_ptr<ParkedOp> op, std::uint64_t tag) {
    auto node = std::make_shared<WaitNode>();
    node->op = std::move(op);
    node->tag = tag;
    node->where = waiters.insert(waiters.end(), node);
    node->linked = true;
    return node;
  }
  std::unique_ptr<ParkedOp> unlink(WaitNode& node) {
    if (!node.linked) return nullptr;
    node.linked = false;
    auto op = std::move(node.op);
    waiters.erase(node.where);  // may free `node`: touch nothing after this
    return op;
  }
  // Completes the first waiter with success; false when nobody waits.
  bool wake_front() {
    if (waiters.empty()) return false;
    auto op = unlink(*waiters.front());
    op->complete({});
    return true;
  }
  void wake_all(std::error_code ec = {}) {
    while (!waiters.empty()) unlink(*waiters.front())->complete(ec);
  }

  // Called with `mutex` held after a waiter left through cancellation: a primitive that
  // serves its queue in order may now serve the waiters behind it.
  virtual void after_cancel_locked() {}
};

inline void ParkedOps::shutdown() {
  // Nothing runs on the context any more. An operation that is being completed or destroyed
  // elsewhere meanwhile forgets itself; this waits for that.
  for (;;) {
    Place place;
    {
      std::lock_guard lock(mutex_);
      if (parked_.empty()) return;
      place = parked_.begin()->second;
    }
    std::unique_ptr<ParkedOp> op;
    if (auto core = place.core.lock()) {
      std::lock_guard lock(core->mutex);
      if (auto node = place.node.lock()) op = core->unlink(*node);
    }
    if (op) {
      op.reset();  // outside every lock: the handler's coroutine frames go with it
    } else {
      std::this_thread::yield();
    }
  }
}

// Installed in a parked operation's cancellation slot.
class Canceller {
 public:
  Canceller(std::weak_ptr<WaitCore> core, std::weak_ptr<WaitNode> node)
      : core_(std::move(core)), node_(std::move(node)) {}

  void operator()(asio::cancellation_type type) {
    if ((type & (asio::cancellation_type::terminal | asio::cancellation_type::partial |
                 asio::cancellation_type::total)) == asio::cancellation_type::none) {
      return;
    }
    auto core = core_.lock();
    if (!core) return;
    std::lock_guard lock(core->mutex);
    auto node = node_.lock();
    if (!node) return;
    if (auto op = core->unlink(*node)) {
      op->complete(asio::error::operation_aborted);
      core->after_cancel_locked();
    }
  }

 private:
  std::weak_ptr<WaitCore> core_;
  std::weak_ptr<WaitNode> node_;
};

// Parks the calling operation on `core` with `tag`, unless `ready()` (called under the
// core's mutex) says it may finish at once; a ready operation is completed by a post as
// well. Whoever unlinks the node later must have handed the waiter what it waited for.
// Completion signature: void(std::error_code).
//
// `core` is taken by reference and `ready` must be trivially destructible: this is called
// inside co_await expressions, where g++ 12 destroys class-type argument temporaries
// (a converted shared_ptr, a closure owning something) twice.
template <class Core, class Ready, class Token>
auto async_park(const std::shared_ptr<Core>& core, std::uint64_t tag, Ready ready, Token&& token) {
  static_assert(std::is_trivially_destructible_v<Ready>);
  std::shared_ptr<WaitCore> base = core;
  return asio::async_initiate<Token, void(std::error_code)>(
      [core = std::move(base), tag, ready](auto handler) mutable {
        // This closure lives in the awaiting coroutine's frame. Once the lock below is released,
        // a waker may resume that coroutine and free the frame while this thread is still
        // leaving the mutex, so the core is kept alive by a reference on this stack.
        const std::shared_ptr<WaitCore> held = core;
        auto slot = asio::get_associated_cancellation_slot(handler);
        using H = decltype(handler);
        std::unique_ptr<ParkedOp> op = std::make_unique<ParkedOpFor<H>>(std::move(handler));
        std::lock_guard lock(held->mutex);
        if (ready()) {
          op->complete({});
          return;
        }
        const ParkedOp* parked = op.get();
        auto node = held->link(std::move(op), tag);
        parked->parked_ops().remember(parked, held, node);
        if (slot.is_connected()) {
          slot.template emplace<Canceller>(std::weak_ptr<WaitCore>(held), std::weak_ptr<WaitNode>(node));
        }
      },
      token);
}

}  // namespace qhv::async::detail
