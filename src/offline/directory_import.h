// The import of an extracted package folder: the whole copy plan first (so the file count
// and the byte total are exact from the first copy), then the copies, with a ticker that
// reports the shared byte counter every period.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include <asio/awaitable.hpp>

#include "core/error.h"
#include "jobs/job_context.h"
#include "jobs/ticker.h"
#include "offline/import_options.h"

namespace qhv::offline {

// Copies the package's channel folder to <install_root>/QHV Library/<channel> and answers
// the channel. Sends the preparing, walk, tick and file-copied events; the job sends the
// final one. The ticker is stopped on every way out, before this answers.
asio::awaitable<Result<std::string>> import_directory(const jobs::JobContext& job, std::filesystem::path folder,
                                                      std::filesystem::path install_root,
                                                      ImportOptions options = {});

// Sends the downloading tick of the copy phase at once and then every period, until the job
// is cancelled, the phase is stopped, or every byte of a non-empty plan is counted.
asio::awaitable<Status> import_progress_ticker(jobs::TickerEnv env, std::string job_id,
                                               std::chrono::steady_clock::time_point start,
                                               std::shared_ptr<const std::atomic<std::uint64_t>> counter,
                                               std::uint64_t bytes_total, std::uint64_t file_count);

}  // namespace qhv::offline
