// Threads for the blocking name lookups of ping_host.
//
// A lookup can hang for as long as the system's resolver lets it (tens of seconds behind a
// name server that does not answer), so a fixed handful of threads would let a few stuck
// lookups hold up every later ping. Instead a thread is started whenever none is free, up
// to a bound; a thread with nothing to do for a while ends. Threads are never joined: a
// stuck lookup holds up neither whoever drops the pool nor the process's exit.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

namespace qhv::net {

class LookupPool {
 public:
  explicit LookupPool(std::size_t max_threads, std::chrono::milliseconds idle_limit = std::chrono::seconds(10));
  // Idle threads end now, busy ones once their work is done; queued work is dropped.
  ~LookupPool();
  LookupPool(const LookupPool&) = delete;
  LookupPool& operator=(const LookupPool&) = delete;

  // Runs `work` on a free thread, on a new one while there are fewer than the bound, or
  // else once a thread is free.
  void post(std::function<void()> work);

  // Threads running now (busy or idle).
  std::size_t threads() const;

 struct State;  // shared with the threads, which outlive the pool

 private:
  std::shared_ptr<State> state_;
};

}  // namespace qhv::net
