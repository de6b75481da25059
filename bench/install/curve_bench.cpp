// Installs of many small files from a loopback HTTPS mirror, at several file counts, next to
// `curl --parallel --parallel-max N` and next to N curl processes that share the files out,
// for the same files. Prints each side's time, the ratios, the job's fixed cost (what a job
// costs beyond its files: where the line through the two smallest counts meets zero files)
// and the installing process's peak resident memory while its jobs ran (for each count, and
// the highest; counts run one after the other in this process, so a later count starts with
// what the earlier ones left resident: give one count for a fresh process's figure).
//
//   qhv-install-bench-curve [--counts 200,2000,20000] [--kib 128] [--concurrency 4]
//                           [--rounds 2] [--dir /dev/shm]
#include "bench_common.h"

using namespace qhv;
using namespace qhv::bench;

namespace {

struct CurveOptions {
  std::vector<int> counts{200, 2000, 20000};
  std::size_t kib = 128;
  unsigned concurrency = 4;
  int rounds = 2;
  fs::path dir = "/dev/shm";
  MirrorOptions mirror{};
};

CurveOptions parse_curve_options(int argc, char** argv) {
  CurveOptions o;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i];
    const std::string value = argv[i + 1];
    if (key == "--counts") {
      o.counts.clear();
      std::istringstream list(value);
      for (std::string item; std::getline(list, item, ',');) o.counts.push_back(std::stoi(item));
    } else if (key == "--kib") {
      o.kib = std::stoul(value);
    } else if (key == "--concurrency") {
      o.concurrency = static_cast<unsigned>(std::stoul(value));
    } else if (key == "--rounds") {
      o.rounds = std::stoi(value);
    } else if (key == "--dir") {
      o.dir = value;
    } else if (!o.mirror.parse(key, value)) {
      std::fprintf(stderr, "unknown option %s\n", key.c_str());
      std::exit(2);
    }
  }
  return o;
}

struct Point {
  int count = 0;
  double job = 0;
  double parallel = 0;
  double processes = 0;
  double job_peak = 0;  // MiB, the process's peak while its job ran
};

Point measure(const CurveOptions& o, int count, const fs::path& work) {
  const fs::path library = work / "lib";
  const fs::path game = library / "QHV Library" / "LIVE";
  const fs::path curl_out = work / "curl";
  const std::size_t size = o.kib << 10;
  const std::string digest = pattern_digest(size);
  std::vector<MirrorRoute> routes;
  std::vector<std::string> paths;
  // The list is written as text: a tree of 20,000 entries would be most of this process's
  // memory and hide the job's.
  std::string manifest = R"({"files":[)";
  for (int i = 0; i < count; ++i) {
    const std::string path = fmt::format("d{:03}/f-{:05}.pak", i / 500, i);
    fmt::format_to(std::back_inserter(manifest), R"({}{{"path":"{}","checksum":"{}","size":{}}})", i ? "," : "",
                   path, digest, size);
    routes.push_back({"/launcher/live_game/" + path, "", size});
    paths.push_back(path);
  }
  manifest += R"(],"game_version":"1.0.0-live"})";
  routes.push_back({"/launcher/live_game/checksums.json", std::move(manifest), 0});
  Mirror mirror(o.mirror, work, routes, o.concurrency + 8);
  // The mirror has its files: the table goes, so that it does not count as the job's memory.
  routes = {};
  JobBench job(mirror.ca_file(), mirror.domain(), library, o.concurrency);

  // One configuration for curl --parallel, and the same files dealt out to N of them.
  auto write_config = [&](const fs::path& file, unsigned part, unsigned parts) {
    std::ofstream out(file);
    for (std::size_t i = part; i < paths.size(); i += parts) {
      out << "url = \"" << mirror.url("/launcher/live_game/" + paths[i]) << "\"\noutput = \""
          << (curl_out / paths[i]).string() << "\"\n";
    }
  };
  write_config(work / "all.cfg", 0, 1);
  // N curl processes at once, from a script of their own.
  {
    std::ofstream script(work / "processes.sh");
    for (unsigned p = 0; p < o.concurrency; ++p) {
      const fs::path cfg = work / fmt::format("part-{}.cfg", p);
      write_config(cfg, p, o.concurrency);
      script << fmt::format("curl --silent --show-error --fail --create-dirs --cacert {} --config {} &\n",
                            bench::quoted(mirror.ca_file()), bench::quoted(cfg));
    }
    // `wait` alone does not report a failed child: the files are counted instead, below.
    script << "wait\n";
  }
  const std::string processes = "sh " + bench::quoted(work / "processes.sh");
  const std::string parallel = fmt::format(
      "curl --silent --show-error --no-progress-meter --fail --create-dirs --parallel --parallel-max {} --cacert {} --config {}",
      o.concurrency, bench::quoted(mirror.ca_file()), bench::quoted(work / "all.cfg"));

  auto count_files = [&](const fs::path& root) {
    std::size_t n = 0;
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(root, ec)) n += e.is_regular_file() ? 1 : 0;
    return n;
  };
  Point point{count, 1e9, 1e9, 1e9};
  for (int round = 0; round < o.rounds; ++round) {
    fs::remove_all(game);
    job.state.settings->update([](LauncherSettings& s) { s.channels.clear(); });
    reset_peak_rss();
    point.job = std::min(point.job, job.run(install::InstallMode::OnlineInstall));
    point.job_peak = std::max(point.job_peak, peak_rss_mib());
    fs::remove_all(game);
    fs::remove_all(curl_out);
    point.parallel = std::min(point.parallel, timed_shell(parallel));
    fs::remove_all(curl_out);
    point.processes = std::min(point.processes, timed_shell(processes));
    if (count_files(curl_out) != paths.size()) {
      std::fprintf(stderr, "curl processes fetched %zu of %zu files\n", count_files(curl_out), paths.size());
      std::exit(1);
    }
    fs::remove_all(curl_out);
  }
  return point;
}

}  // namespace

int main(int argc, char** argv) {
  const CurveOptions o = parse_curve_options(argc, argv);
  std::vector<Point> points;
  for (int count : o.counts) {
    const fs::path work = make_work_dir(o.dir, "qhv-curve-bench");
    points.push_back(measure(o, count, work));
    std::error_code ec;
    fs::remove_all(work, ec);
  }
  fmt::print("files of {} KiB into {}, concurrency N = {}, best of {} rounds\n", o.kib, o.dir.string(), o.concurrency,
             o.rounds);
  fmt::print("{:>7}  {:>9}  {:>16}  {:>15}  {:>18}  {:>17}  {:>12}\n", "files", "job s", "curl --parallel",
             "N curl procs", "job / --parallel", "job / N procs", "job MiB");
  for (const Point& p : points) {
    // Ratios of throughput: above 1 the job is faster.
    fmt::print("{:>7}  {:>9.2f}  {:>16.2f}  {:>15.2f}  {:>18.2f}  {:>17.2f}  {:>12.1f}\n", p.count, p.job, p.parallel,
               p.processes, p.parallel / p.job, p.processes / p.job, p.job_peak);
  }
  if (points.size() >= 2 && points[1].count != points[0].count) {
    const double per_file = (points[1].job - points[0].job) / (points[1].count - points[0].count);
    fmt::print("fixed cost of a job (line through {} and {} files at zero files): {:.3f} s\n", points[0].count,
               points[1].count, points[0].job - per_file * points[0].count);
  }
  double job_peak = 0;
  for (const Point& p : points) job_peak = std::max(job_peak, p.job_peak);
  fmt::print("peak resident memory of the installing process while its jobs ran: {:.1f} MiB\n", job_peak);
  return 0;
}
