/*
 * Numbers the wakes with a generation counter: a ticket remembers the count, and a wait parks only
 * while the count is unchanged.
 */
#include "async/wake_signal.h"

#include <asio/use_awaitable.hpp>

#include "async/wait_queue.h"

namespace qhv::async {

struct WakeAllSignal::Core : detail::WaitCore {
  std::uint64_t generation = 0;  // under `mutex`
};

WakeAllSignal::WakeAllSignal() : core_(std::make_shared<Core>()) {}

WakeAllSignal::Ticket WakeAllSignal::register_waiter() const {
  std::lock_guard lock(core_->mutex);
  return Ticket{core_->generation};
}

asio::awaitable<void> WakeAllSignal::wait(Ticket ticket) const {
  auto core = core_;
  // With a ticket of 3, a wake that already came made the generation 4, so this completes at once.
  // The comparison and the parking share the mutex of notify_waiters, so no wake falls between
  // them.
  co_await detail::async_park(
      core, 0, [c = core.get(), ticket] { return c->generation != ticket.generation; }, asio::use_awaitable);
}

void WakeAllSignal::notify_waiters() const {
  std::lock_guard lock(core_->mutex);
  ++core_->generation;
  core_->wake_all();
}

std::size_t WakeAllSignal::waiting() const {
  std::lock_guard lock(core_->mutex);
  return core_->waiters.size();
}

}  // namespace qhv::async
