#include "config_sync/journal.h"

#include <fmt/format.h>

#include <charconv>
#include <type_traits>

#include "config_sync/messages.h"
#include "config_sync/writer.h"
#include "core/log.h"
#include "core/paths.h"
#include "platform/Files.h"

namespace qhv::config_sync {

namespace {

namespace fs = std::filesystem;
using platform::Links;

constexpr std::string_view kHeader = "qhv config transaction 1";
constexpr std::string_view kPrepare = "prepare";
constexpr std::string_view kCommit = "commit";
constexpr std::string_view kDone = "done";
constexpr std::string_view kNone = "-";
// A few entries of a few hundred bytes each; anything larger is not ours.
constexpr std::size_t kJournalMaxBytes = 1024 * 1024;

using Unit = std::make_unsigned_t<fs::path::value_type>;
constexpr std::size_t kDigitsPerUnit = sizeof(Unit) * 2;

// The path's own units (bytes on Linux, UTF-16 on Windows) in hexadecimal: no text
// conversion on the way, so an ill-formed name comes back as it was.
std::string hex_of(const fs::path& path) {
  constexpr std::string_view digits = "0123456789abcdef";
  std::string out;
  out.reserve(path.native().size() * kDigitsPerUnit);
  for (const auto unit : path.native()) {
    const auto value = static_cast<Unit>(unit);
    for (std::size_t shift = kDigitsPerUnit * 4; shift > 0; shift -= 4) out += digits[(value >> (shift - 4)) & 0xF];
  }
  return out;
}

std::optional<fs::path> path_of_hex(std::string_view hex) {
  if (hex.empty() || hex.size() % kDigitsPerUnit != 0) return std::nullopt;
  fs::path::string_type units;
  for (std::size_t at = 0; at < hex.size(); at += kDigitsPerUnit) {
    unsigned value = 0;
    const char* first = hex.data() + at;
    const char* last = first + kDigitsPerUnit;
    const auto [end, error] = std::from_chars(first, last, value, 16);
    if (error != std::errc() || end != last) return std::nullopt;
    units.push_back(static_cast<fs::path::value_type>(value));
  }
  return fs::path(std::move(units));
}

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> out;
  std::size_t at = 0;
  while (true) {
    const std::size_t next = text.find(separator, at);
    out.push_back(text.substr(at, next == std::string_view::npos ? std::string_view::npos : next - at));
    if (next == std::string_view::npos) return out;
    at = next + 1;
  }
}

std::optional<JournalEntry> read_entry(std::string_view line, std::string_view call_id, std::size_t index) {
  const std::vector<std::string_view> fields = split(line, ' ');
  if (fields.size() != 4 || fields[0].size() != 2) return std::nullopt;
  const char content = fields[0][0];
  const char existed = fields[0][1];
  if ((content != 'c' && content != '-') || (existed != 'e' && existed != '-')) return std::nullopt;
  JournalEntry entry;
  auto target = path_of_hex(fields[1]);
  auto rollback = path_of_hex(fields[3]);
  if (!target || !rollback) return std::nullopt;
  entry.target = std::move(*target);
  entry.rollback = std::move(*rollback);
  entry.existed = existed == 'e';
  if (content == 'c') {
    entry.temp = path_of_hex(fields[2]);
    if (!entry.temp || *entry.temp != temp_path_for(entry.target, call_id, index)) return std::nullopt;
  } else if (fields[2] != kNone) {
    return std::nullopt;
  }
  // Only the side files this program names for the target: a journal never makes it remove
  // or rename anything else.
  if (entry.rollback != rollback_path_for(entry.target, call_id, index)) return std::nullopt;
  return entry;
}

fs::path journal_temp_path(const fs::path& folder) { return folder / msg::kJournalTempFile; }

// Puts one entry of a write cut short while committing back as it was before the write.
Status roll_back(const platform::FileSystem& files, const JournalEntry& entry) {
  QHV_TRY_ASSIGN(bool rollback_there, path_exists(files, entry.rollback));
  bool temp_there = false;
  if (entry.temp) {
    QHV_TRY_ASSIGN(temp_there, path_exists(files, *entry.temp));
  }
  if (temp_there) {
    // The new file never reached the target, which still is the original; a rollback name
    // beside it is only a second name (or a copy cut short).
    if (rollback_there) QHV_TRY(files.remove(entry.rollback));
    return files.remove(*entry.temp);
  }
  if (rollback_there) return files.replace(entry.rollback, entry.target);
  // No original was kept: the target was never touched, was already put back, or is a file
  // this write created.
  if (entry.temp && !entry.existed) return remove_if_there(files, entry.target);
  return {};
}

Status remove_side_files(const platform::FileSystem& files, const JournalEntry& entry) {
  if (entry.temp) QHV_TRY(remove_if_there(files, *entry.temp));
  return remove_if_there(files, entry.rollback);
}

}  // namespace

Result<bool> path_exists(const platform::FileSystem& files, const fs::path& path) {
  QHV_TRY_ASSIGN(auto attributes, files.attributes(path, Links::DoNotFollow));
  return attributes.has_value();
}

Status remove_if_there(const platform::FileSystem& files, const fs::path& path) {
  QHV_TRY_ASSIGN(bool there, path_exists(files, path));
  if (there) QHV_TRY(files.remove(path));
  return {};
}

fs::path journal_path(const fs::path& folder) { return folder / msg::kJournalFile; }

std::string journal_text(const Journal& journal) {
  const std::string_view phase = journal.phase == JournalPhase::Prepare  ? kPrepare
                                 : journal.phase == JournalPhase::Commit ? kCommit
                                                                         : kDone;
  std::string out = fmt::format("{}\n{}\n{}\n{}\n", kHeader, phase, journal.call_id, journal.entries.size());
  for (const JournalEntry& entry : journal.entries) {
    out += fmt::format("{}{} {} {} {}\n", entry.temp ? 'c' : '-', entry.existed ? 'e' : '-',
                       hex_of(entry.target), entry.temp ? hex_of(*entry.temp) : std::string(kNone),
                       hex_of(entry.rollback));
  }
  return out;
}

std::optional<Journal> read_journal_text(std::string_view text) {
  if (!text.ends_with('\n')) return std::nullopt;
  text.remove_suffix(1);
  const std::vector<std::string_view> lines = split(text, '\n');
  if (lines.size() < 4 || lines[0] != kHeader) return std::nullopt;
  Journal journal;
  if (lines[1] == kPrepare) {
    journal.phase = JournalPhase::Prepare;
  } else if (lines[1] == kCommit) {
    journal.phase = JournalPhase::Commit;
  } else if (lines[1] == kDone) {
    journal.phase = JournalPhase::Done;
  } else {
    return std::nullopt;
  }
  journal.call_id = std::string(lines[2]);
  if (journal.call_id.size() != 32 ||
      journal.call_id.find_first_not_of("0123456789abcdef") != std::string::npos) {
    return std::nullopt;
  }
  std::size_t count = 0;
  const auto [end, error] = std::from_chars(lines[3].data(), lines[3].data() + lines[3].size(), count);
  if (error != std::errc() || end != lines[3].data() + lines[3].size() || count != lines.size() - 4)
    return std::nullopt;
  for (std::size_t i = 0; i < count; ++i) {
    auto entry = read_entry(lines[4 + i], journal.call_id, i);
    if (!entry) return std::nullopt;
    journal.entries.push_back(std::move(*entry));
  }
  return journal;
}

Status write_journal(const platform::FileSystem& files, const fs::path& folder, const Journal& journal) {
  QHV_TRY(files.create_folders(folder));
  const fs::path temp = journal_temp_path(folder);
  QHV_TRY(files.write_new(temp, journal_text(journal)));
  Status replaced = files.replace(temp, journal_path(folder));
  if (!replaced) (void)files.remove(temp);
  return replaced;
}

Status remove_journal(const platform::FileSystem& files, const fs::path& folder) {
  return files.remove(journal_path(folder));
}

Status recover_config_transaction(const platform::FileSystem& files, const fs::path& folder) {
  const fs::path path = journal_path(folder);
  QHV_TRY_ASSIGN(auto attributes, files.attributes(path, Links::DoNotFollow));
  // A journal write cut short before its rename: the write it was for never began.
  if (!attributes) return remove_if_there(files, journal_temp_path(folder));
  std::optional<Journal> journal;
  // Anything but a file of this program's own making (another kind of entry, a file past
  // the cap) cannot be acted on; another failure to read keeps it for the next attempt.
  if (attributes->type == platform::EntryType::File) {
    auto text = files.read_all(path, kJournalMaxBytes);
    if (!text && !platform::is_file_too_large(text.error())) return fail(std::move(text).error());
    if (text) journal = read_journal_text(*text);
  }
  if (!journal) {
    log::warn("config_sync", "unreadable configuration journal removed: {}", display_path(path));
    QHV_TRY(remove_if_there(files, journal_temp_path(folder)));
    return remove_journal(files, folder);
  }
  Status outcome;
  if (journal->phase == JournalPhase::Commit) {
    log::warn("config_sync", "rolling back an unfinished configuration write ({})", journal->call_id);
    for (auto it = journal->entries.rbegin(); it != journal->entries.rend(); ++it) {
      if (Status undone = roll_back(files, *it); !undone && outcome) outcome = undone;
    }
  }
  // Once every target is put back (or is new), every side name is only a leftover.
  if (outcome) {
    for (const JournalEntry& entry : journal->entries) {
      if (Status removed = remove_side_files(files, entry); !removed && outcome) outcome = removed;
    }
  }
  if (!outcome) {
    log::error("config_sync", "configuration journal kept, its recovery failed: {}", outcome.error().display());
    return outcome;
  }
  // A newer journal cut short before its rename goes with the one it was to replace.
  QHV_TRY(remove_if_there(files, journal_temp_path(folder)));
  return remove_journal(files, folder);
}

}  // namespace qhv::config_sync
