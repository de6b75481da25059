// A lane of work that runs one item at a time, in the order the items were posted, on a
// blocking pool: a later item never overtakes an earlier one, and only one pool thread is
// busy with the lane at any time.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "async/runtime.h"

namespace qhv::async {

class SerialLane {
 public:
  // Queues `work` (which must not throw) behind everything posted before it.
  void post(BlockingExecutor pool, std::function<void()> work);

  // Closes the lane: nothing queued or posted later starts any more. Waits until the item
  // that runs now has ended, or `deadline` has passed; true when the lane is idle.
  bool close_until(std::chrono::steady_clock::time_point deadline);
  // Whether close_until has been called.
  bool closed() const;

 private:
  // Shared with the pool's task, so the lane's owner may go first.
  struct State {
    std::mutex mutex;
    std::condition_variable idle;
    std::deque<std::function<void()>> queued;
    bool running = false;
    bool closed = false;
  };
  static void drain(const std::shared_ptr<State>& state);

  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace qhv::async
