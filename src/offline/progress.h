// The file copy of the import, which feeds a shared byte counter, and the sending of
// "install://progress" for the import and the patch step.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/events.h"
#include "install/install.h"
#include "offline/side_write.h"

namespace qhv::offline {

inline constexpr std::size_t kCopyChunk = 64 * 1024;

// Copies one file through one 64 KiB buffer into a side file of `target`, adding every
// written chunk to `copied_bytes` (and calling `after_chunk`), and answers the side file,
// whole but not yet flushed nor renamed: the caller commits it. When source and target are
// already the same file (the package folder is the target folder, by any path or link),
// nothing is written, the size is counted and none is answered. Kind io on any failure;
// the target is untouched and the side file removed.
Result<std::optional<SideFileWrite>> copy_into_side_file(const std::filesystem::path& source,
                                                         const std::filesystem::path& target,
                                                         std::atomic<std::uint64_t>& copied_bytes,
                                                         const ChunkHook& after_chunk = {});

// copy_into_side_file, then the copy forced to the device and renamed over the target,
// durably. A failure leaves the target as it was.
Status copy_file_with_progress(const std::filesystem::path& source, const std::filesystem::path& target,
                               std::atomic<std::uint64_t>& copied_bytes);

// Sends "install://progress" with the payload as given.
void emit_install_progress(EventSink& events, const install::InstallProgress& progress);

// A status line of the patch step: phase downloading, the text as current_file, the eta
// from the counters.
void emit_install_progress(EventSink& events, std::string job_id, std::uint64_t bytes_done,
                           std::uint64_t bytes_total, std::uint64_t speed_bps, std::string status_text);

}  // namespace qhv::offline
