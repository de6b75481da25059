// The import of a zip archive: one forward pass over its local entries (the central
// directory is never read, so a cut-off archive still yields every entry before the cut),
// writing the entries below "QHV Library/" and "QHV Launcher/" into the install root.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <asio/awaitable.hpp>

#include "core/error.h"
#include "core/events.h"
#include "jobs/job_context.h"
#include "offline/import_options.h"
#include "offline/side_write.h"
#include "async/cancellation.h"
#include "async/clock.h"
#include "async/runtime.h"

namespace qhv::offline {

// Classifies the archive, then extracts it on the blocking pool and answers the channel of
// the first game executable written. The job sends the final event.
asio::awaitable<Result<std::string>> import_zip_archive(const jobs::JobContext& job, std::filesystem::path zip_path,
                                                        std::filesystem::path install_root,
                                                        ImportOptions options = {});

struct ZipImportRun {
  std::filesystem::path zip_path;
  std::filesystem::path install_root;
  std::string job_id;
  async::CancellationToken cancel;
  std::shared_ptr<EventSink> events;
  std::shared_ptr<const async::AsyncClock> clock;
  std::chrono::milliseconds period = jobs::kTickPeriod;
  // Where the written files are flushed and renamed, several at once.
  async::BlockingExecutor pool;
  ChunkHook after_chunk;  // tests only
};

// The work item of the blocking pool: the extraction itself.
Result<std::string> run_zip_import_blocking(const ZipImportRun& run);
Result<std::string> import_zip_stream(const ZipImportRun& run);

}  // namespace qhv::offline
