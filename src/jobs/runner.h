// The one runner of every long job. It claims the job's game folder, registers the job,
// runs its body as a task of its own and, however the body ends (an error, a cancel, an
// exception), sends exactly one final event, frees the folder and unregisters the job.
// It knows nothing of what a body does.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <asio/awaitable.hpp>

#include "core/error.h"
#include "jobs/job_context.h"

namespace qhv::jobs {

// The work of one job. Its result is the job's end: success, kind cancelled, or a failure.
using JobBody = std::function<asio::awaitable<Status>(JobContext)>;

// Tells the page how the job ended; the runner calls it exactly once, after the body.
using FinalEvent = std::function<void(const JobContext&, const Status& end)>;

struct JobSpec {
  std::optional<std::filesystem::path> folder;  // the game folder the job writes, if any
  JobBody body;
  FinalEvent final_event;
};

// Claims `spec.folder` (refusing, with nothing else done, while another job holds it or a
// folder inside or around it), makes a new job id, registers the id with a fresh token and
// pause gate, starts the job detached on `host.runtime` and answers the id. Because the job
// is registered before this returns, it can be paused and cancelled from the first moment.
Result<std::string> start_job(const JobHost& host, JobSpec spec);

}  // namespace qhv::jobs
