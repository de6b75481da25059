// An install from a loopback HTTPS mirror next to `curl --parallel --parallel-max N` for the
// same files, with the peak resident memory of the installing process and the mirror's CPU
// share during each side's run (the mirror runs in processes of its own).
//
//   qhv-install-bench-download [--small-count 512] [--small-mib 2] [--large-count 4]
//                              [--large-mib 512] [--concurrency 8] [--rounds 2] [--dir /dev/shm]
#include <algorithm>
#include <map>

#include <nlohmann/json.hpp>

#include "bench_common.h"

// Under `valgrind --tool=callgrind --instr-atstart=no` only the job's runs are counted.
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define QHV_COUNT_BEGIN() CALLGRIND_START_INSTRUMENTATION
#define QHV_COUNT_END() CALLGRIND_STOP_INSTRUMENTATION
#else
// Without the valgrind header the macros still expand to a statement, so main needs no conditions
// of its own.
#define QHV_COUNT_BEGIN() ((void)0)
#define QHV_COUNT_END() ((void)0)
#endif

using namespace qhv;
using namespace qhv::bench;

int main(int argc, char** argv) {
  // Members not named here keep the defaults of Options, such as 8 for concurrency and 2 rounds.
  // The files come to 512 x 2 + 4 x 512 = 3072 MiB.
  Options o = parse_options(argc, argv, Options{.small_count = 512, .small_mib = 2, .large_count = 4, .large_mib = 512});
  const fs::path work = make_work_dir(o.dir, "qhv-download-bench");
  const fs::path library = work / "lib";
  // Has to be the directory the job installs "LIVE" into, because deleting it is what makes the
  // next round download everything again.
  const fs::path game = library / "QHV Library" / "LIVE";
  const fs::path curl_out = work / "curl";

  // Keyed by size: a generated body depends only on its length, so files of equal size share a
  // digest. The defaults need just two computations for 516 files.
  std::map<std::size_t, std::string> digests;
  std::vector<MirrorRoute> routes;
  std::vector<std::string> paths;
  nlohmann::json files = nlohmann::json::array();
  std::size_t total = 0;
  // Enters a file in the manifest, the mirror's routes and curl's list together, so that both
  // sides fetch the same set.
  auto add = [&](const std::string& path, std::size_t size) {
    if (!digests.contains(size)) digests[size] = pattern_digest(size);
    files.push_back({{"path", path}, {"checksum", digests[size]}, {"size", size}});
    routes.push_back({"/launcher/live_game/" + path, "", size});
    paths.push_back(path);
    total += size;
  };
  for (int i = 0; i < o.small_count; ++i) add(fmt::format("small-{:04}.pak", i), o.small_mib << 20);
  for (int i = 0; i < o.large_count; ++i) add(fmt::format("large-{}.pak", i), o.large_mib << 20);
  // Added after the loops, when `files` is complete. This route carries its own text, whereas the
  // others give an empty body and a size to generate.
  routes.push_back(
      {"/launcher/live_game/checksums.json", nlohmann::json({{"files", files}, {"game_version", "1.0.0-live"}}).dump(), 0});

  Mirror mirror(o.mirror, work, routes, o.concurrency + 8);
  JobBench job(mirror.ca_file(), mirror.domain(), library, o.concurrency);

  const fs::path config = work / "curl.cfg";
  {
    std::ofstream out(config);
    for (const auto& p : paths) {
      out << "url = \"" << mirror.url("/launcher/live_game/" + p) << "\"\noutput = \"" << (curl_out / p).string()
          << "\"\n";
    }
  }
  // --create-dirs is needed because curl_out is removed before each curl run.
  const std::string curl = fmt::format(
      "curl --silent --show-error --no-progress-meter --fail --create-dirs --parallel --parallel-max {} --cacert {} --config {}",
      o.concurrency, quoted(mirror.ca_file()), quoted(config));

  // These vectors get one entry per round, so a round's index picks matching figures from all of
  // them.
  std::vector<double> ours, ours_download, ours_verify, theirs;
  std::vector<ServerLoad> ours_server, theirs_server;
  std::vector<double> ours_cpu, theirs_cpu, ours_idle, theirs_idle;
  std::vector<std::string> ours_threads;
  for (int round = 0; round < o.rounds; ++round) {
    fs::remove_all(game);
    // The channel entries in the settings go along with the files, so that no round starts with
    // what the one before recorded.
    job.state.settings->update([](LauncherSettings& s) { s.channels.clear(); });
    double cpu = mirror.cpu_seconds();
    const double own_cpu = rusage_cpu_seconds(RUSAGE_SELF);
    const auto threads = thread_cpu_seconds();
    const CoreTimes cores = CoreTimes::now();
    // Switched on after the baseline readings and off before the closing ones, to keep the
    // bookkeeping out of the counts.
    QHV_COUNT_BEGIN();
    ours.push_back(job.run(install::InstallMode::OnlineInstall));
    QHV_COUNT_END();
    ours_server.push_back({mirror.cpu_seconds() - cpu, ours.back()});
    ours_cpu.push_back(rusage_cpu_seconds(RUSAGE_SELF) - own_cpu);
    ours_idle.push_back(CoreTimes::now().idle_share_since(cores));
    // Only threads still alive are listed under /proc/self/task, so one that ended during the run
    // is missing from this text, though its time is in the process total above.
    ours_threads.push_back(thread_cpu_text(threads, thread_cpu_seconds()));
    // The texts must match how the job's log lines begin; if either is not found, `between` gives
    // 0. The middle line both ends the download phase and starts verification. Each run clears the
    // log first, so the lines are this round's.
    ours_download.push_back(job.log->between("开始下载", "校验下载结果"));
    ours_verify.push_back(job.log->between("校验下载结果", "安装完成"));
    fs::remove_all(game);
    fs::remove_all(curl_out);
    cpu = mirror.cpu_seconds();
    // RUSAGE_CHILDREN adds up all children waited for so far, earlier rounds included, so a
    // reading before the run is subtracted. std::system waits for its shell, which brings curl's
    // time in.
    const double child_cpu = rusage_cpu_seconds(RUSAGE_CHILDREN);
    const CoreTimes curl_cores = CoreTimes::now();
    theirs.push_back(timed_shell(curl));
    theirs_server.push_back({mirror.cpu_seconds() - cpu, theirs.back()});
    theirs_cpu.push_back(rusage_cpu_seconds(RUSAGE_CHILDREN) - child_cpu);
    theirs_idle.push_back(CoreTimes::now().idle_share_since(curl_cores));
    fs::remove_all(curl_out);
  }
  // The peak since the process started, set-up included, as it isn't reset between rounds. Curl's
  // memory is not in it, since curl runs as a separate process.
  const double rss = peak_rss_mib();
  // The position is kept rather than the time alone, to look up the CPU, thread and idle figures
  // of that same round.
  const auto best_job_at = std::min_element(ours.begin(), ours.end()) - ours.begin();
  const auto best_curl_at = std::min_element(theirs.begin(), theirs.end()) - theirs.begin();
  const double best_job = ours[static_cast<std::size_t>(best_job_at)];
  // The two phase times are each the minimum over all rounds, so they may come from different
  // rounds and need not add up to the best job time.
  const double best_download = *std::min_element(ours_download.begin(), ours_download.end());
  const double best_verify = *std::min_element(ours_verify.begin(), ours_verify.end());
  const double best_curl = theirs[static_cast<std::size_t>(best_curl_at)];
  const double mib = static_cast<double>(total) / (1 << 20);
  fmt::print("files: {} x {} MiB + {} x {} MiB = {:.0f} MiB into {}, concurrency {}, best of {} rounds, served by {}\n",
             o.small_count, o.small_mib, o.large_count, o.large_mib, mib, o.dir.string(), o.concurrency, o.rounds,
             mirror.name());
  const auto job_at = static_cast<std::size_t>(best_job_at);
  const auto curl_at = static_cast<std::size_t>(best_curl_at);
  fmt::print("install job     : {:7.2f} s  {:8.1f} MiB/s  (download phase {:.2f} s, verification {:.2f} s)  {}\n",
             best_job, mib / best_job, best_download, best_verify, ours_server[job_at].text());
  fmt::print("curl --parallel : {:7.2f} s  {:8.1f} MiB/s  {}\n", best_curl, mib / best_curl,
             theirs_server[curl_at].text());
  // By thread in the order they started: the measuring thread (it waits, so it hardly shows),
  // the blocking pool's, the run time's worker, the HTTP client's driver.
  fmt::print("client CPU in the best rounds: job {:.2f} s (by thread: {}), curl {:.2f} s\n", ours_cpu[job_at],
             ours_threads[job_at], theirs_cpu[curl_at]);
  fmt::print("cores of this run idle in the best rounds: job {:.0f} %, curl {:.0f} %\n", 100 * ours_idle[job_at],
             100 * theirs_idle[curl_at]);
  // Times are divided the other way round to compare throughputs: curl at 3.0 s and the job at 2.5
  // s give 1.20. The next line leaves verification out, so a download phase of 2.0 s would give
  // 1.50 there.
  fmt::print("install ratio (job throughput / curl throughput): {:.2f}\n", best_curl / best_job);
  fmt::print("download phase ratio (download phase / curl): {:.2f}\n", best_curl / best_download);
  fmt::print("peak resident memory of the installing process: {:.1f} MiB\n", rss);

  std::error_code ec;
  fs::remove_all(work, ec);
  return 0;
}
