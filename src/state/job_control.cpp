#include "state/job_control.h"

namespace qhv {

asio::awaitable<void> wait_while_paused(std::shared_ptr<PauseGate> gate, CancellationToken token) {
  if (!gate->paused.load(std::memory_order_acquire) || token.is_cancelled()) co_return;
  // A cancel wakes the gate's waiters too, so that a pause which arrives after the cancel
  // cannot hold the job.
  auto wake_on_cancel = token.on_cancel([signal = gate->notify] { signal.notify_waiters(); });
  for (;;) {
    if (!gate->paused.load(std::memory_order_acquire) || token.is_cancelled()) co_return;
    auto ticket = gate->notify.register_waiter();
    // Checked again after registering: a resume between the first check and the
    // registration is then seen here, and one after it counts for the ticket.
    if (!gate->paused.load(std::memory_order_acquire) || token.is_cancelled()) co_return;
    co_await gate->notify.wait(ticket);
  }
}

void JobRegistry::insert(std::string job_id, JobControl control) {
  jobs_.write([&](Map& jobs) { jobs.insert_or_assign(std::move(job_id), std::move(control)); });
}

void JobRegistry::erase(std::string_view job_id) {
  jobs_.write([&](Map& jobs) { jobs.erase(std::string(job_id)); });
}

std::optional<JobControl> JobRegistry::find(std::string_view job_id) const {
  return jobs_.read([&](const Map& jobs) -> std::optional<JobControl> {
    auto it = jobs.find(std::string(job_id));
    if (it == jobs.end()) return std::nullopt;
    return it->second;
  });
}

std::size_t JobRegistry::size() const {
  return jobs_.read([](const Map& jobs) { return jobs.size(); });
}

void register_job(JobRegistry& registry, std::string job_id, CancellationToken token,
                  std::shared_ptr<PauseGate> gate) {
  registry.insert(std::move(job_id), JobControl{std::move(token), std::move(gate)});
}

void unregister_job(JobRegistry& registry, std::string_view job_id) { registry.erase(job_id); }

bool set_job_paused(JobRegistry& registry, std::string_view job_id, bool paused) {
  return registry.with_entry(job_id, [paused](JobControl& job) {
    bool was_paused = job.pause_gate->paused.exchange(paused, std::memory_order_acq_rel);
    if (!paused && was_paused) job.pause_gate->notify.notify_waiters();
  });
}

bool cancel_job(JobRegistry& registry, std::string_view job_id) {
  return registry.with_entry(job_id, [](JobControl& job) {
    job.cancel_token.cancel();
    bool was_paused = job.pause_gate->paused.exchange(false, std::memory_order_acq_rel);
    if (was_paused) job.pause_gate->notify.notify_waiters();
  });
}

}  // namespace qhv
