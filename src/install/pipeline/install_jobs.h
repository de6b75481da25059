// Install, update and repair jobs: the plan taken from the settings when a job starts, and
// the pipeline as the job's body on the job runner.
#pragma once

#include <string>

#include "core/error.h"
#include "install/pipeline/pipeline.h"
#include "jobs/job_context.h"
#include "state/app_state.h"

namespace qhv::install {

// Takes the settings snapshot (the only read of the settings a job makes), checks it
// (make_install_plan), and starts the pipeline on the job runner, which claims the channel's
// game folder (refusal: kind other "该频道已有任务正在进行" while another job writes it) and
// answers the new job id.
Result<std::string> start_install_job(const jobs::JobHost& host, const AppState& state, std::string channel,
                                      InstallMode mode, PipelineOptions options = {});

// How an install job tells the page that it ended: "install://progress" with phase
// complete, cancelled, or failed with the error's display text as its reason.
void send_install_end(const jobs::JobContext& job, const Status& end);

}  // namespace qhv::install
