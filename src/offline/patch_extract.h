// Writing a checked patch package's library entries into the library folder, read by index
// through the archive's central directory.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/events.h"
#include "offline/side_write.h"
#include "async/cancellation.h"
#include "async/runtime.h"

namespace qhv::offline {

// Launcher entries run as the launcher's own code: written only when something checked the
// package they came in.
enum class LauncherEntries : std::uint8_t { Write, Leave };

// Where an entry of a patch package goes, as a path below the library root, or none: folder
// entries, names outside "qhv library/" and "qhv launcher/", names that are unsafe or leave
// the library folders once resolved, the player's own data below a channel folder, and
// launcher entries when they are left out. An entry of any channel folder lands in the
// local one, upper-cased.
std::optional<std::filesystem::path> patch_entry_target(std::string_view name, std::string_view channel_folder_name,
                                                        LauncherEntries launcher_entries);

struct PatchExtraction {
  std::shared_ptr<EventSink> events;
  std::string job_id;
  std::filesystem::path package;
  std::filesystem::path library_root;
  std::string channel_folder_name;  // the last component of the local channel folder
  std::filesystem::path game_dir;   // the local channel folder, held by the job
  LauncherEntries launcher_entries = LauncherEntries::Write;
  async::CancellationToken token;
  std::chrono::milliseconds tick_period{200};  // progress events at most this often
  // Where the written files are flushed and renamed, several at once.
  async::BlockingExecutor pool;
  ChunkHook after_chunk;  // tests only
};

// Writes every entry that has a target, one 64 KiB buffer for all, each file into a side
// file that is forced to the device and renamed over its target once the entry's CRC-32 has
// been checked; file_count and bytes_total are those of the entries written. At the end the
// package is deleted and the status "校验补丁包结果 …" sent. Blocks: run it on the blocking
// pool. On a failure or a cancel the package and the files written whole so far stay; the
// file being written keeps its old bytes. Side files an earlier extraction left in
// `game_dir` (when given) are removed first.
// Errors: io, the archive's open refusal (invalid_path / other), other "zip 条目: {}",
// cancelled.
Status extract_library_entries(const PatchExtraction& extraction);

}  // namespace qhv::offline
