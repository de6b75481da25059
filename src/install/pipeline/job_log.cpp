#include "install/pipeline/job_log.h"

#include <chrono>

#include "core/log.h"

namespace qhv::install {

void emit_progress(EventSink& events, const InstallProgress& progress) {
  events.emit(kProgressEvent, progress_to_json(progress));
}

void emit_job_progress(EventSink& events, std::string_view job_id, JobPhase phase) {
  InstallProgress p;
  p.job_id = std::string(job_id);
  p.phase = std::move(phase);
  emit_progress(events, p);
}

void emit_install_log(EventSink& events, const InstallLogLine& line) {
  events.emit(kLogEvent, log_line_to_json(line));
}

void log_job_line(EventSink& events, std::string_view job_id, LogLevel level, std::string message) {
  // The file gets every job line at info level whatever its own level: the page shows the
  // level, the file keeps the job's story in one stream.
  if (log::enabled(log::Level::Info)) {
    log::write(log::Level::Info, "install", message, {{"job", std::string(job_id)}});
  }
  InstallLogLine line{std::string(job_id), unix_millis(std::chrono::system_clock::now()), level,
                      std::move(message)};
  emit_install_log(events, line);
}

void log_job_text(EventSink& events, std::string_view job_id, LogLevel level, std::string_view text) {
  log_job_line(events, job_id, level, std::string(text));
}

}  // namespace qhv::install
