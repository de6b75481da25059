/*
 * Unpacks the library part of a patch package over the installed files. patch_entry_target decides
 * for each entry whether and where it is written, and both the counting pass and the writing pass
 * ask it, so the announced totals describe the same set of entries. Each file goes to a side file
 * first and is handed to a shared FileCommits when complete. The package is deleted only after
 * those commits have finished without error.
 */
#include "offline/patch_extract.h"

#include <array>
#include <cstddef>
#include <span>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "core/paths.h"
#include "core/unicode.h"
#include "install/install.h"
#include "offline/classify.h"
#include "offline/library_entry.h"
#include "offline/patch_download.h"
#include "offline/patch_messages.h"
#include "offline/progress.h"
#include "platform/Files.h"
#include "platform/side_file_sweep.h"
#include "zip/zip.h"

namespace qhv::offline {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kBufferSize = 64 * 1024;

// The part of a library path below its channel folder, when it has one.
std::optional<std::string> below_channel_folder(const fs::path& enclosed) {
  // "QHV Library/Live/data/a.bin" gives "data/a.bin". A path with fewer than three components, or
  // under another top folder, gives none.
  std::vector<std::string> parts;
  for (const fs::path& p : enclosed) parts.push_back(path_to_utf8(p));
  if (parts.size() < 3 || !ascii_iequals(parts[0], "QHV Library")) return std::nullopt;
  std::string rest;
  for (std::size_t i = 2; i < parts.size(); ++i) {
    if (!rest.empty()) rest += '/';
    rest += parts[i];
  }
  return rest;
}

struct Counts {
  std::uint64_t files = 0;
  std::uint64_t bytes = 0;
};

// Adds up the sizes the archive declares; nothing is decompressed. Using the same filter as the
// extraction lets the progress end at the announced file count.
Counts count_written(const zip::ZipArchive& archive, const PatchExtraction& x) {
  Counts c;
  for (const zip::ZipEntry& e : archive.entries()) {
    if (patch_entry_target(e.name, x.channel_folder_name, x.launcher_entries)) {
      ++c.files;
      c.bytes += e.uncompressed_size;
    }
  }
  return c;
}

}  // namespace

std::optional<fs::path> patch_entry_target(std::string_view name, std::string_view channel_folder_name,
                                           LauncherEntries launcher_entries) {
  // Either slash at the end marks a folder entry. Those need no target, since the extraction
  // creates each file's parent folders itself.
  if (name.empty() || name.back() == '/' || name.back() == '\\') return std::nullopt;
  if (!is_library_entry(name)) return std::nullopt;
  std::optional<fs::path> enclosed = resolve_library_entry(name);
  if (!enclosed) return std::nullopt;
  // The filters from here on look at the resolved path and not at the raw name, so they judge the
  // place that would be written. This one keeps a patch from overwriting the player's own data.
  if (auto rest = below_channel_folder(*enclosed); rest && is_user_data_path(*rest)) return std::nullopt;
  // Compared without regard to ASCII case, so "qhv launcher" is left out as well.
  if (launcher_entries == LauncherEntries::Leave && ascii_iequals(enclosed->begin()->string(), "QHV Launcher")) {
    return std::nullopt;
  }
  return map_library_entry_path(*enclosed, channel_folder_name);
}

Status extract_library_entries(const PatchExtraction& x) {
  std::error_code ec;
  fs::create_directories(x.library_root, ec);
  if (ec) return fail(LauncherError::io(ec));
  // Done before any side file of this run is opened, so the sweep meets only older ones.
  if (!x.game_dir.empty()) platform::remove_leftover_side_files(x.game_dir);

  // The counts come from the central directory before anything is written, so the start
  // event can carry them.
  std::uint64_t length = 0;
  {
    QHV_TRY_ASSIGN(platform::File probe, platform::File::open(x.package, platform::FileMode::Read));
    // Used only to word an open failure; an unreadable size counts as 0. The inner scope closes
    // this handle before the archive opens the file.
    length = probe.size().value_or(0);
  }
  auto opened = zip::ZipArchive::open(x.package);
  if (!opened) return fail(zip_open_error_to_launcher_error(opened.error(), length));
  const zip::ZipArchive& archive = *opened;
  const Counts total = count_written(archive, x);

  install::InstallProgress start;
  start.job_id = x.job_id;
  start.phase = install::JobPhase::of(install::PhaseKind::Downloading);
  start.file_count = total.files;
  start.bytes_total = total.bytes;
  emit_install_progress(*x.events, start);

  const auto started = std::chrono::steady_clock::now();
  auto last_event = started;
  std::uint64_t bytes_written = 0;
  std::uint64_t files_done = 0;
  std::vector<std::uint8_t> buffer(kBufferSize);
  // Shared by all entries: files are added as they are completed, and finish() after the loop
  // settles those outstanding.
  FileCommits commits(x.pool);

  for (std::size_t index = 0; index < archive.size(); ++index) {
    // Tested here so that skipped entries also notice a cancel, and again before each chunk, so a
    // large file does not delay it.
    if (x.token.is_cancelled()) return fail(LauncherError::cancelled());
    auto reader = archive.open_entry(index);
    if (!reader) return fail(LauncherError::other(fmt::format(msg::kZipEntry, reader.error().message())));
    auto relative = patch_entry_target(reader->entry().name, x.channel_folder_name, x.launcher_entries);
    // Skipped entries raise neither files_done nor bytes_written, in step with count_written.
    if (!relative) continue;
    const fs::path target = x.library_root / *relative;
    fs::create_directories(target.parent_path(), ec);
    if (ec) return fail(LauncherError::io(ec));
    QHV_TRY_ASSIGN(SideFileWrite out, SideFileWrite::open(target));
    const std::string shown = path_to_slash_string(*relative);
    for (;;) {
      if (x.token.is_cancelled()) return fail(LauncherError::cancelled());
      auto n = reader->read(buffer);
      // A failed read returns before commits.add, so the partly written side file is not handed
      // over for its target.
      if (!n) return fail(n.error().to_io_error());
      if (*n == 0) break;
      QHV_TRY(out.file().write_all(std::string_view(reinterpret_cast<const char*>(buffer.data()), *n)));
      if (x.after_chunk) x.after_chunk();
      bytes_written += *n;
      const auto now = std::chrono::steady_clock::now();
      if (now - last_event > x.tick_period) {
        last_event = now;
        install::InstallProgress tick;
        tick.job_id = x.job_id;
        tick.phase = install::JobPhase::of(install::PhaseKind::Downloading);
        // The number of entries finished before this one, so it is 0 throughout the first file.
        tick.file_index = files_done;
        tick.file_count = total.files;
        tick.bytes_done = bytes_written;
        tick.bytes_total = total.bytes;
        tick.current_file = shown;
        tick.speed_bps = bytes_per_second(bytes_written, now - started);
        // With 100 MB in total, 40 MB written and 20 MB/s, this gives 3 seconds. The guards avoid
        // a division by zero and an unsigned wrap-around when more was written than the archive
        // declared.
        tick.eta_seconds = tick.speed_bps == 0 || bytes_written >= total.bytes
                               ? 0
                               : (total.bytes - bytes_written) / tick.speed_bps;
        emit_install_progress(*x.events, tick);
      }
    }
    // The reader has checked the entry's CRC-32 at its end: the file is whole.
    QHV_TRY(commits.add(std::move(out)));
    ++files_done;
  }
  // Must succeed before the package is removed: a failed commit returns here and leaves the
  // package on disk.
  QHV_TRY(commits.finish());

  fs::remove(x.package, ec);  // a package left behind is rewritten by the next attempt
  emit_install_progress(*x.events, x.job_id, 0, 0, 0, std::string(msg::kVerifyingPatch));
  return {};
}

}  // namespace qhv::offline
