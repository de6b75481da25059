// The job's voice towards the page: phase events and job log lines.
#pragma once

#include <string>
#include <string_view>

#include <fmt/format.h>

#include "core/events.h"
#include "install/pipeline/progress.h"

namespace qhv::install {

// "install://progress" with the phase and every counter zero.
void emit_job_progress(EventSink& events, std::string_view job_id, JobPhase phase);

void emit_progress(EventSink& events, const InstallProgress& progress);

// "install://log" with the line.
void emit_install_log(EventSink& events, const InstallLogLine& line);

// One job log line: written to the log file (always as an info record, target "install",
// field job=<id>) and sent to the page with its own level and the wall-clock time.
void log_job_line(EventSink& events, std::string_view job_id, LogLevel level, std::string message);
void log_job_text(EventSink& events, std::string_view job_id, LogLevel level, std::string_view text);

template <class... Args>
void log_job(EventSink& events, std::string_view job_id, LogLevel level,
             fmt::format_string<Args...> f, Args&&... args) {
  log_job_line(events, job_id, level, fmt::format(f, std::forward<Args>(args)...));
}

}  // namespace qhv::install
