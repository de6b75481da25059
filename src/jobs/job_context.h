// What every long job (install, import, patch, self-update) reaches while it runs: its id,
// the page, its pause and cancel controls, the clock and the two executors.
#pragma once

#include <memory>
#include <string>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include "core/events.h"
#include "jobs/folder_claims.h"
#include "async/clock.h"
#include "state/job_control.h"
#include "async/runtime.h"

namespace qhv::jobs {

// What the runner needs of the application to start a job.
struct JobHost {
  std::shared_ptr<EventSink> events;
  asio::any_io_executor runtime;     // where the job and its tasks run
  async::BlockingExecutor blocking;  // where files are hashed, joined and synced
  std::shared_ptr<JobRegistry> registry;
  std::shared_ptr<FolderClaims> claims = process_folder_claims();
  std::shared_ptr<const async::AsyncClock> clock = async::steady_async_clock();
};

struct JobContext {
  std::string id;
  std::shared_ptr<EventSink> events;
  JobControl control;  // shared with the job's registry entry
  std::shared_ptr<const async::AsyncClock> clock;
  asio::any_io_executor runtime;
  async::BlockingExecutor blocking;

  bool is_cancelled() const { return control.cancel_token.is_cancelled(); }
  // The one checkpoint between units of work: false once the job is cancelled, after
  // waiting while it is paused.
  asio::awaitable<bool> checkpoint() const;
};

}  // namespace qhv::jobs
