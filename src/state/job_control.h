// Running jobs and their controls: each install, update, repair or import job registers a
// cancellation token and a pause gate under its job id; the page pauses and cancels it by
// that id; the job's tasks wait at the gate between units of work and watch the token.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include <asio/awaitable.hpp>

#include "async/cancellation.h"
#include "async/guarded.h"
#include "async/wake_signal.h"

namespace qhv {

using async::CancellationToken;

// The pause state of one job: a flag that any task reads without a lock, and a signal that
// wakes the tasks waiting at the gate when the job resumes.
struct PauseGate {
  std::atomic<bool> paused{false};
  async::WakeAllSignal notify;
};

// Waits while the gate is paused. Cancellation always wins: the wait also ends as soon as
// `token` is cancelled, even when a pause request came in after the cancel, so a
// cancelled job always gets to report its end. Callers test the token afterwards.
asio::awaitable<void> wait_while_paused(std::shared_ptr<PauseGate> gate, CancellationToken token);

struct JobControl {
  CancellationToken cancel_token;
  std::shared_ptr<PauseGate> pause_gate;
};

class JobRegistry {
 public:
  // Inserts or replaces the entry of `job_id` (a replaced job is not cancelled).
  void insert(std::string job_id, JobControl control);
  // Removes the entry; an unknown id is no error.
  void erase(std::string_view job_id);
  // Runs f(JobControl&) under the registry's lock; false when the id is unknown.
  template <class F>
  bool with_entry(std::string_view job_id, F&& f) {
    return jobs_.write([&](Map& jobs) {
      auto it = jobs.find(std::string(job_id));
      if (it == jobs.end()) return false;
      f(it->second);
      return true;
    });
  }
  std::optional<JobControl> find(std::string_view job_id) const;
  std::size_t size() const;

 private:
  using Map = std::unordered_map<std::string, JobControl>;
  Guarded<Map> jobs_;
};

void register_job(JobRegistry& registry, std::string job_id, CancellationToken token,
                  std::shared_ptr<PauseGate> gate);
void unregister_job(JobRegistry& registry, std::string_view job_id);
// Sets the pause flag; a resume of a paused job wakes its waiters. False: unknown id.
bool set_job_paused(JobRegistry& registry, std::string_view job_id, bool paused);
// Cancels the token and lifts a pause so that waiting tasks see the cancel. The entry
// stays until the job's task unregisters it. False: unknown id.
bool cancel_job(JobRegistry& registry, std::string_view job_id);

}  // namespace qhv
