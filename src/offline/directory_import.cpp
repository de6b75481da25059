#include "offline/directory_import.h"

#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/paths.h"
#include "offline/classify.h"
#include "offline/messages.h"
#include "offline/progress.h"
#include "offline/side_write.h"
#include "platform/side_file.h"
#include "platform/side_file_sweep.h"
#include "async/runtime.h"

namespace qhv::offline {

namespace fs = std::filesystem;
using install::InstallProgress;
using install::JobPhase;
using install::PhaseKind;

namespace {

// One planned copy: the file's path below the channel folder, which names both its source
// in the package and its target, and its size. Kept as text, since a plan of many thousand
// files is held whole before the first copy.
struct CopyPlanEntry {
  fs::path::string_type below_channel;
  std::uint64_t size = 0;  // 0 when the source's metadata could not be read
};

struct CopyPlan {
  OfflineLayout layout;
  std::vector<CopyPlanEntry> entries;
  std::uint64_t bytes_total = 0;
};

using Native = fs::path::string_type;

bool is_separator(fs::path::value_type c) { return c == '/' || c == fs::path::preferred_separator; }

// Whether `rest` is one or more names joined by single separators: no empty and no "."
// component, so it splits into the same components as the path it ends.
bool plain_names(std::basic_string_view<fs::path::value_type> rest) {
  std::size_t begin = 0;
  for (std::size_t i = 0; i <= rest.size(); ++i) {
    if (i < rest.size() && !is_separator(rest[i])) continue;
    const auto name = rest.substr(begin, i - begin);
    if (name.empty() || (name.size() == 1 && name[0] == '.')) return false;
    begin = i + 1;
  }
  return true;
}

// `path` without the leading components of `prefix`; empty and "." components are ignored on
// both sides. None when `prefix` does not lead `path`.
std::optional<fs::path> strip_prefix(const fs::path& path, const fs::path& prefix) {
  // The walk joins names to its start, so the prefix's text usually leads the path's text.
  const Native& text = path.native();
  const Native& lead_text = prefix.native();
  if (!lead_text.empty() && !is_separator(lead_text.back()) && text.size() > lead_text.size() + 1 &&
      text.starts_with(lead_text) && is_separator(text[lead_text.size()])) {
    const auto rest = std::basic_string_view<fs::path::value_type>(text).substr(lead_text.size() + 1);
    if (plain_names(rest)) return fs::path(rest);
  }
  auto named = [](const fs::path& p) {
    std::vector<fs::path> out;
    for (const fs::path& part : p) {
      if (!part.empty() && part != ".") out.push_back(part);
    }
    return out;
  };
  const std::vector<fs::path> whole = named(path);
  const std::vector<fs::path> lead = named(prefix);
  if (lead.size() > whole.size()) return std::nullopt;
  for (std::size_t i = 0; i < lead.size(); ++i) {
    if (whole[i] != lead[i]) return std::nullopt;
  }
  fs::path rest;
  for (std::size_t i = lead.size(); i < whole.size(); ++i) rest /= whole[i];
  return rest;
}

void send(EventSink& events, const std::string& job_id, PhaseKind phase, std::uint64_t file_index,
          std::uint64_t file_count, std::uint64_t bytes_done, std::uint64_t bytes_total, std::string current_file) {
  InstallProgress p;
  p.job_id = job_id;
  p.phase = JobPhase::of(phase);
  p.file_index = file_index;
  p.file_count = file_count;
  p.bytes_done = bytes_done;
  p.bytes_total = bytes_total;
  p.current_file = std::move(current_file);
  emit_install_progress(events, p);
}

// The layout check, the target folder and the walk into the full plan.
Result<CopyPlan> make_plan(const jobs::JobContext& job, const fs::path& folder, const fs::path& target_root,
                           const ImportOptions& options) {
  CopyPlan plan;
  QHV_TRY_ASSIGN(plan.layout, detect_offline_layout(folder));
  const fs::path target_folder = target_root / path_from_utf8(plan.layout.channel);
  std::error_code ec;
  fs::create_directories(target_folder, ec);
  if (ec) return fail(LauncherError::io(ec));
  // Files an earlier job left half-written beside their targets.
  platform::remove_leftover_side_files(target_folder);
  send(*job.events, job.id, PhaseKind::Preparing, 0, 0, 0, 0, {});

  auto last_event = job.clock->now();
  std::uint64_t walked = 0;
  const std::unique_ptr<platform::DirectoryWalk> walk = options.walk(plan.layout.channel_dir);
  for (;;) {
    if (job.is_cancelled()) return fail(LauncherError::cancelled());
    auto item = walk->next();
    if (!item)
      return fail(LauncherError::other(fmt::format(msg::kWalkFailed, item.error().text())));
    if (!*item) break;
    ++walked;
    // A side file in the package is a torn copy of some file, not a file of the game.
    if ((*item)->kind == platform::WalkItemKind::File &&
        !platform::is_side_file_name(path_to_utf8((*item)->path.filename()))) {
      const std::optional<fs::path> rel = strip_prefix((*item)->path, plan.layout.channel_dir);
      if (!rel) return fail(LauncherError::other(std::string(msg::kPrefixNotFound)));
      std::uint64_t size = 0;
      if ((*item)->size) {
        size = *(*item)->size;
      } else {
        size = fs::file_size((*item)->path, ec);
        if (ec) size = 0;
      }
      plan.bytes_total += size;
      plan.entries.push_back(CopyPlanEntry{rel->native(), size});
    }
    const auto now = job.clock->now();
    if (period_passed(now - last_event, options.period)) {
      send(*job.events, job.id, PhaseKind::Preparing, walked, 0, 0, 0, {});
      last_event = now;
    }
  }
  return plan;
}

// Whether the target is the player's own data that is already there: kept as it is.
bool keeps_player_file(const fs::path& below_channel, const fs::path& target) {
  if (!is_user_data_path(path_to_utf8(below_channel))) return false;
  std::error_code ec;
  return fs::symlink_status(target, ec).type() != fs::file_type::not_found && !ec;
}

Status copy_plan(const jobs::JobContext& job, const CopyPlan& plan, const fs::path& target_root,
                 std::atomic<std::uint64_t>& counter, const ChunkHook& after_chunk) {
  // Each whole copy is flushed and renamed into place beside the next one's copying; every
  // file is in place and on the device before this answers, whatever the way out.
  FileCommits commits(job.blocking);
  const std::uint64_t count = plan.entries.size();
  const fs::path shown_root = path_from_utf8(msg::kLibraryFolder) / path_from_utf8(plan.layout.channel);
  const fs::path target_folder = target_root / path_from_utf8(plan.layout.channel);
  // The walk lists a folder's files together: its target folder is made or found once.
  Native parent_made;
  for (std::uint64_t k = 1; k <= count; ++k) {
    if (job.is_cancelled()) return fail(LauncherError::cancelled());
    const CopyPlanEntry& entry = plan.entries[k - 1];
    const fs::path below_channel(entry.below_channel);
    const fs::path target = target_folder / below_channel;
    const fs::path parent = target.parent_path();
    if (parent.native() != parent_made) {
      std::error_code ec;
      fs::create_directories(parent, ec);
      if (ec) return fail(LauncherError::io(ec));
      parent_made = parent.native();
    }
    // A kept file counts in the totals but is no copied file.
    if (keeps_player_file(below_channel, target)) {
      counter.fetch_add(entry.size);
      continue;
    }
    QHV_TRY_ASSIGN(std::optional<SideFileWrite> copy,
                   copy_into_side_file(plan.layout.channel_dir / below_channel, target, counter, after_chunk));
    if (copy) QHV_TRY(commits.add(std::move(*copy)));
    send(*job.events, job.id, PhaseKind::Downloading, k, count, counter.load(), plan.bytes_total,
         path_to_slash_string(shown_root / below_channel));
  }
  return commits.finish();
}

}  // namespace

asio::awaitable<Status> import_progress_ticker(jobs::TickerEnv env, std::string job_id,
                                               std::chrono::steady_clock::time_point start,
                                               std::shared_ptr<const std::atomic<std::uint64_t>> counter,
                                               std::uint64_t bytes_total, std::uint64_t file_count) {
  auto events = env.events;
  auto clock = env.clock;
  auto tick = [events, clock, job_id = std::move(job_id), start, counter, bytes_total, file_count] {
    const std::uint64_t done = counter->load();
    const double elapsed = std::chrono::duration<double>(clock->now() - start).count();
    const std::uint64_t speed = average_speed(done, elapsed);
    InstallProgress p;
    p.job_id = job_id;
    p.phase = JobPhase::of(PhaseKind::Downloading);
    p.file_count = file_count;
    p.bytes_done = done;
    p.bytes_total = bytes_total;
    p.speed_bps = speed;
    p.eta_seconds = eta_seconds(done, bytes_total, speed);
    emit_install_progress(*events, p);
    return bytes_total == 0 || done < bytes_total;
  };
  co_return co_await jobs::run_ticker(std::move(env), std::move(tick));
}

asio::awaitable<Result<std::string>> import_directory(const jobs::JobContext& job, fs::path folder,
                                                      fs::path install_root, ImportOptions options) {
  const fs::path target_root = install_root / std::string(msg::kLibraryFolder);
  auto planned = co_await async::run_blocking(job.blocking, [&] { return make_plan(job, folder, target_root, options); });
  if (!planned) co_return fail(std::move(planned).error());
  const CopyPlan plan = std::move(*planned);

  auto counter = std::make_shared<std::atomic<std::uint64_t>>(0);
  const auto start = job.clock->now();
  jobs::PhaseTicker ticker(job.runtime, jobs::TickerEnv{job.events, job.clock, options.period,
                                                        job.control.cancel_token, async::CancellationToken()});
  ticker.start(import_progress_ticker(ticker.env(), job.id, start, counter, plan.bytes_total, plan.entries.size()));
  auto copy = [&] { return copy_plan(job, plan, target_root, *counter, options.after_chunk); };
  auto copied = co_await async::run_blocking(job.blocking, std::move(copy));
  // Stopped however the copies ended, so that no tick follows the job's final event.
  co_await ticker.stop();
  if (!copied) co_return fail(std::move(copied).error());
  co_return plan.layout.channel;
}

}  // namespace qhv::offline
