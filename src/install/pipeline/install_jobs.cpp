/*
 * Turns a start request into a running job. The settings snapshot becomes a plan, the runner gets
 * the pipeline as the job's body, and send_install_end maps the status that body ends with to the
 * final progress event. A refused plan returns before any job is started.
 */
#include "install/pipeline/install_jobs.h"

#include "install/pipeline/job_log.h"
#include "jobs/runner.h"

namespace qhv::install {

Result<std::string> start_install_job(const jobs::JobHost& host, const AppState& state, std::string channel,
                                      InstallMode mode, PipelineOptions options) {
  QHV_TRY_ASSIGN(InstallPlan plan, make_install_plan(state.settings->snapshot(), std::move(channel), mode));
  jobs::JobSpec spec;
  // Read before the capture below moves the plan away. A plan without a folder still starts, and
  // prepare reports its error.
  if (plan.game_dir) spec.folder = *plan.game_dir;
  spec.body = [plan = std::move(plan), state, options = std::move(options)](jobs::JobContext job) {
    return run_install_pipeline(std::move(job), plan, state, options);
  };
  spec.final_event = send_install_end;
  return jobs::start_job(host, std::move(spec));
}

void send_install_end(const jobs::JobContext& job, const Status& end) {
  if (end) {
    emit_job_progress(*job.events, job.id, JobPhase::of(PhaseKind::Complete));
  } else if (end.error().kind() == ErrorKind::Cancelled) {
    emit_job_progress(*job.events, job.id, JobPhase::of(PhaseKind::Cancelled));
  } else {
    emit_job_progress(*job.events, job.id, JobPhase::failed(end.error().display()));
  }
}

}  // namespace qhv::install
