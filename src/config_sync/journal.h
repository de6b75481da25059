// The record of one configuration write in flight, kept in the launcher's configuration
// folder while the write may have touched anything, so that a write cut short by a crash is
// put back whole by the next configuration command or the next start.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "platform/FileSystem.h"

namespace qhv::config_sync {

// Prepare: new contents are being written beside their targets, which are untouched (a
// file that appears at a target meanwhile is someone else's). Commit: the targets may be
// anywhere between old and new; what a crash leaves is rolled back. Done: every target holds
// its new content. In each phase every side file named is removed.
enum class JournalPhase : std::uint8_t { Prepare, Commit, Done };

struct JournalEntry {
  std::filesystem::path target;
  std::optional<std::filesystem::path> temp;  // present exactly when the entry has content
  std::filesystem::path rollback;
  bool existed = false;  // the target existed when the write began
  bool operator==(const JournalEntry&) const = default;
};

struct Journal {
  JournalPhase phase = JournalPhase::Prepare;
  std::string call_id;
  std::vector<JournalEntry> entries;
  bool operator==(const Journal&) const = default;
};

// Whether anything stands at the path (a link counts as itself), and removing it only then.
Result<bool> path_exists(const platform::FileSystem& files, const std::filesystem::path& path);
Status remove_if_there(const platform::FileSystem& files, const std::filesystem::path& path);

// The journal's file in the configuration folder.
std::filesystem::path journal_path(const std::filesystem::path& folder);

// The journal as text and back. Paths keep their exact form (bytes or UTF-16 units, as hex);
// a text that is not one this program wrote, or whose side names are not the ones its call
// id gives its targets, reads as nothing.
std::string journal_text(const Journal& journal);
std::optional<Journal> read_journal_text(std::string_view text);

// Replaces the journal in one step: written beside it, forced to the device, renamed over it.
Status write_journal(const platform::FileSystem& files, const std::filesystem::path& folder,
                     const Journal& journal);
// Removes the journal that write_journal put in place.
Status remove_journal(const platform::FileSystem& files, const std::filesystem::path& folder);

// Finishes what a journal left in `folder` names: a write cut short while committing is
// rolled back from its kept originals, a prepared or done one leaves the targets as they
// are; either way every side file it names is removed, then the journal. Nothing to do without a journal. A step that fails keeps the
// journal for the next attempt and answers its error; a journal that cannot be read as one
// is removed with a warning in the log.
Status recover_config_transaction(const platform::FileSystem& files, const std::filesystem::path& folder);

}  // namespace qhv::config_sync
