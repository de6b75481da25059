// One run of a piece of work at a time: a caller that comes while a run is going on does not
// start the work again; it waits for that run and answers its outcome. A run that never
// ends (the process ends first) keeps its joiners waiting with it.
#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include <asio/awaitable.hpp>

#include "core/error.h"

namespace qhv::async {

class SharedRun {
 public:
  asio::awaitable<Status> run_or_join(std::function<asio::awaitable<Status>()> work);

  // Callers waiting for a run right now (for tests).
  std::size_t joined() const;

 private:
  struct Run;
  mutable std::mutex mutex_;
  std::shared_ptr<Run> current_;  // under mutex_
};

}  // namespace qhv::async
