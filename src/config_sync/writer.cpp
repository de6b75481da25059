#include "config_sync/writer.h"

#include "core/paths.h"

#include <fmt/format.h>

#include <cstdlib>
#include <optional>

#include "config_sync/config_files.h"
#include "config_sync/journal.h"
#include "config_sync/messages.h"
#include "core/log.h"
#include "core/unicode.h"
#include "platform/Random.h"

namespace qhv::config_sync {

namespace {

namespace fs = std::filesystem;
using platform::Links;

// The target's own name only when it reads as UTF-8 exactly: a U+FFFD stand-in would give
// the side files of two different ill-formed names one name.
std::string side_name(const fs::path& target) {
  std::optional<std::string> name = path_to_exact_utf8(target.filename());
  if (!name || name->empty()) return std::string(msg::kFallbackFileName);
  return std::move(*name);
}

fs::path side_folder(const fs::path& target) {
  fs::path parent = target.parent_path();
  return parent.empty() ? fs::path(".") : parent;
}

fs::path side_path(const fs::path& target,
                   fmt::format_string<std::string, std::string_view, std::size_t> format,
                   std::string_view call_id, std::size_t index) {
  return side_folder(target) /
         path_from_utf8(
             fmt::format(format, side_name(target), std::string_view{call_id}, std::size_t{index}));
}

struct Pending {
  const ConfigFileWrite* write = nullptr;
  fs::path temp;
  fs::path rollback;
  bool temp_written = false;  // the temp exists until it is renamed
  bool kept = false;          // the original stands under the rollback name
  bool target_changed = false;  // the target no longer holds the original
  bool existed = false;  // as the journal records it, before anything was written
};


Status prepare(const platform::FileSystem& files, Pending& p) {
  const fs::path& target = p.write->target;
  const fs::path parent = target.parent_path();
  if (!parent.empty()) QHV_TRY(files.create_folders(parent));
  // Only "not found" counts as absent: an unexaminable target must not be replaced blind.
  QHV_TRY_ASSIGN(auto attributes, files.attributes(target, Links::Follow));
  if (attributes && attributes->read_only)
    return fail(LauncherError::other(fmt::format(msg::kTargetReadOnly, display_path(target))));
  if (!p.write->content) return {};
  const std::string& content = *p.write->content;
  // Marked before the write: a write that fails part way may leave part of the file.
  p.temp_written = true;
  QHV_TRY(files.write_new(p.temp, content));
  QHV_TRY_ASSIGN(std::string back, files.read_all(p.temp));
  if (back != content) return fail(LauncherError::other(std::string(msg::kTempMismatch)));
  return {};
}

Status commit(const platform::FileSystem& files, Pending& p) {
  const fs::path& target = p.write->target;
  if (p.write->content) {
    if (p.existed) {
      QHV_TRY(files.keep_copy(target, p.rollback));
      p.kept = true;
    }
    QHV_TRY(files.replace(p.temp, target));
    p.temp_written = false;
    p.target_changed = true;
  } else if (p.existed) {
    QHV_TRY(files.replace(target, p.rollback));
    p.kept = true;
    p.target_changed = true;
  }
  return {};
}

Status verify(const platform::FileSystem& files, const Pending& p) {
  const fs::path& target = p.write->target;
  if (!p.write->content) {
    QHV_TRY_ASSIGN(bool still_there, path_exists(files, target));
    if (still_there)
      return fail(LauncherError::other(fmt::format(msg::kRemovedStillThere, display_path(target))));
    return {};
  }
  QHV_TRY_ASSIGN(std::string back, files.read_all(target));
  if (back != *p.write->content)
    return fail(LauncherError::other(fmt::format(msg::kWrittenMismatch, display_path(target))));
  return {};
}

struct Undone {
  std::vector<std::string> stranded;  // paths that still hold an original (or a new file)
  bool clean = true;                  // no side file is left
};

// Puts every touched target back by renaming its kept original over it.
Undone undo(const platform::FileSystem& files, std::vector<Pending>& pending) {
  Undone out;
  std::vector<std::string>& stranded = out.stranded;
  for (auto it = pending.rbegin(); it != pending.rend(); ++it) {
    Pending& p = *it;
    const fs::path& target = p.write->target;
    if (p.kept && p.target_changed) {
      if (files.replace(p.rollback, target)) {
        p.kept = false;
      } else {
        stranded.push_back(display_path(p.rollback));
      }
    } else if (p.kept) {
      // The target was never replaced: only the extra name goes.
      out.clean = remove_if_there(files, p.rollback).has_value() && out.clean;
    } else if (p.target_changed) {
      // A target this call created.
      if (!files.remove(target)) stranded.push_back(display_path(target));
    }
    if (p.temp_written) out.clean = remove_if_there(files, p.temp).has_value() && out.clean;
  }
  return out;
}

}  // namespace

fs::path temp_path_for(const fs::path& target, std::string_view call_id, std::size_t index) {
  return side_path(target, msg::kTempSuffix, call_id, index);
}

fs::path rollback_path_for(const fs::path& target, std::string_view call_id, std::size_t index) {
  return side_path(target, msg::kRollbackSuffix, call_id, index);
}

std::string display_path(const fs::path& path) { return sanitize_utf8(folder_text(path)); }

Status write_config_files_atomically(const platform::FileSystem& files, const fs::path& journal_folder,
                                     const std::vector<ConfigFileWrite>& writes) {
  // A write cut short before this one is finished first: its side files and kept
  // originals are not left under a new journal.
  QHV_TRY(recover_config_transaction(files, journal_folder));
  QHV_TRY_ASSIGN(platform::Uuid uuid, platform::random_uuid_v4());
  const std::string call_id = platform::uuid_text(uuid, platform::UuidForm::Plain);
  if (writes.empty()) return {};

  std::vector<Pending> pending;
  pending.reserve(writes.size());
  Journal journal{JournalPhase::Prepare, call_id, {}};
  for (std::size_t i = 0; i < writes.size(); ++i) {
    Pending p{&writes[i], {}, rollback_path_for(writes[i].target, call_id, i)};
    if (writes[i].content) p.temp = temp_path_for(writes[i].target, call_id, i);
    QHV_TRY_ASSIGN(p.existed, path_exists(files, writes[i].target));
    journal.entries.push_back(
        {p.write->target, p.write->content ? std::optional(p.temp) : std::nullopt, p.rollback, p.existed});
    pending.push_back(std::move(p));
  }
  // Every side name is on record before the first side file exists.
  QHV_TRY(write_journal(files, journal_folder, journal));

  for (Pending& p : pending) {
    Status prepared = prepare(files, p);
    if (!prepared) {
      bool clean = true;
      for (const Pending& done : pending) {
        if (done.temp_written) clean = remove_if_there(files, done.temp).has_value() && clean;
      }
      if (clean) (void)remove_journal(files, journal_folder);
      return prepared;
    }
  }

  Status outcome = [&]() -> Status {
    // Only from here on may a target change, and a crash be rolled back.
    journal.phase = JournalPhase::Commit;
    QHV_TRY(write_journal(files, journal_folder, journal));
    for (Pending& p : pending) QHV_TRY(commit(files, p));
    for (const Pending& p : pending) QHV_TRY(verify(files, p));
    // From here on the new files stand, whatever happens to the side files.
    journal.phase = JournalPhase::Done;
    return write_journal(files, journal_folder, journal);
  }();
  if (!outcome) {
    const Undone undone = undo(files, pending);
    const std::vector<std::string>& stranded = undone.stranded;
    if (stranded.empty()) {
      if (undone.clean) (void)remove_journal(files, journal_folder);
      return outcome;
    }
    // The journal stays: the next configuration command tries the roll-back again.
    log::error("config_sync", "配置写入失败：{}", outcome.error().display());
    return fail(LauncherError::other(fmt::format(msg::kUndoFailed, fmt::join(stranded, "、"))));
  }

  // Every temp has been renamed onto its target; only the kept originals are left.
  bool clean = true;
  for (const Pending& p : pending) {
    if (p.kept) clean = files.remove(p.rollback).has_value() && clean;
  }
  // A side file that could not be removed keeps the journal, which names it for the next
  // configuration command.
  if (clean) (void)remove_journal(files, journal_folder);
  return {};
}

}  // namespace qhv::config_sync
