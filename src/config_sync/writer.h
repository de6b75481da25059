// Replaces or removes a set of files as one unit: afterwards every target holds its new
// content (or is gone), or every target is as it was.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "platform/FileSystem.h"

namespace qhv::config_sync {

// One requested change: the target holds exactly `content` afterwards (created when
// missing), or, without content, no longer exists.
struct ConfigFileWrite {
  std::filesystem::path target;
  std::optional<std::string> content;
  bool operator==(const ConfigFileWrite&) const = default;
};

// The side files of the entry at `index`, beside its target: ".<name>.<call id>.<index>.tmp"
// and ".rollback".
std::filesystem::path temp_path_for(const std::filesystem::path& target, std::string_view call_id,
                                    std::size_t index);
std::filesystem::path rollback_path_for(const std::filesystem::path& target, std::string_view call_id,
                                        std::size_t index);

// New contents are written beside their targets (created new, synced, read back); each
// original is kept under its rollback name without being taken away, then the new file is
// renamed over it in one step, so a target is never missing or torn. Any failure after the
// first target changed renames the kept originals back. A failed undo step keeps its
// rollback and answers "配置文件还原失败，原文件保留在：..." naming the kept files.
// Before the first side file is written, the write is recorded in a journal in
// `journal_folder` (the launcher's configuration folder), marked as committing before the
// first target changes and done once every target is new, and removed with the last side
// file, so that recover_config_transaction can finish a
// write that a crash cut short; a journal found there at the start is finished first.
Status write_config_files_atomically(const platform::FileSystem& files,
                                     const std::filesystem::path& journal_folder,
                                     const std::vector<ConfigFileWrite>& writes);

// The path's text, with anything that is not valid UTF-8 replaced by U+FFFD.
std::string display_path(const std::filesystem::path& path);

}  // namespace qhv::config_sync
