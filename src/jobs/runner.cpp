#include "jobs/runner.h"

#include <exception>
#include <utility>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include "jobs/job_id.h"
#include "jobs/messages.h"

namespace qhv::jobs {

namespace {

// Leaves the registry however the task ends, its frame destroyed by a stopping run time
// included.
class RegistryEntry {
 public:
  RegistryEntry(std::shared_ptr<JobRegistry> jobs, std::string id) : jobs_(std::move(jobs)), id_(std::move(id)) {}
  ~RegistryEntry() { unregister_job(*jobs_, id_); }
  RegistryEntry(const RegistryEntry&) = delete;
  RegistryEntry& operator=(const RegistryEntry&) = delete;

 private:
  std::shared_ptr<JobRegistry> jobs_;
  std::string id_;
};

asio::awaitable<void> run_job(JobContext context, JobSpec spec, FolderClaim claim,
                              std::shared_ptr<JobRegistry> registry);

}  // namespace

asio::awaitable<bool> JobContext::checkpoint() const {
  if (control.cancel_token.is_cancelled()) co_return false;
  co_await wait_while_paused(control.pause_gate, control.cancel_token);
  co_return !control.cancel_token.is_cancelled();
}

Result<std::string> start_job(const JobHost& host, JobSpec spec) {
  FolderClaim claim;
  if (spec.folder) {
    QHV_TRY_ASSIGN(claim, host.claims->claim(*spec.folder));
  }
  JobContext context{new_job_id(), host.events, JobControl{CancellationToken(), std::make_shared<PauseGate>()},
                     host.clock, host.runtime, host.blocking};
  register_job(*host.registry, context.id, context.control.cancel_token, context.control.pause_gate);
  std::string id = context.id;
  asio::co_spawn(host.runtime, run_job(std::move(context), std::move(spec), std::move(claim), host.registry),
                 asio::detached);
  return id;
}

namespace {

asio::awaitable<void> run_job(JobContext context, JobSpec spec, FolderClaim claim,
                              std::shared_ptr<JobRegistry> registry) {
  RegistryEntry entry(std::move(registry), context.id);
  Status end = Status{};
  // Bodies report failures as values; should one throw all the same, the job still ends
  // with its one final event.
  try {
    end = co_await spec.body(context);
  } catch (...) {
    end = fail(error_of(std::current_exception(), {}, msg::kJobEndedAbnormally));
  }
  if (spec.final_event) spec.final_event(context, end);
  // The folder is free before the entry leaves the registry.
  claim.release();
}

}  // namespace

}  // namespace qhv::jobs
