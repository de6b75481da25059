// A wake-all signal: wakes every task that registered as a waiter before the wake and
// keeps nothing for those that register later.
//
// Registering and waiting are two steps so that a caller can register, check its
// condition once more, and only then wait: a wake that lands between the check and the
// wait is then not lost.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include <asio/awaitable.hpp>

namespace qhv::async {

class WakeAllSignal {
 public:
  // Counts every wake issued after it was taken.
  struct Ticket {
    std::uint64_t generation = 0;
  };

  WakeAllSignal();

  Ticket register_waiter() const;
  // Completes at the first wake after `ticket` was taken (at once if there was one).
  asio::awaitable<void> wait(Ticket ticket) const;
  void notify_waiters() const;
  // Tasks waiting right now (for tests and diagnostics).
  std::size_t waiting() const;

 private:
  struct Core;
  std::shared_ptr<Core> core_;
};

}  // namespace qhv::async
