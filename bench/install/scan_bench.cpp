// The repair scan of an installed tree next to `find | xargs -P N sha256sum` on the same
// tree, warm cache, N being the job's concurrency, and next to the machine's hashing limit:
// `openssl speed -evp sha256 -multi N -bytes 1048576`, hashing from memory with no file reads,
// and next to the same reads and hashing without the job: N plain threads calling
// sha256_file_blocking over the tree (64 KiB reads), which tells the job's own cost apart from
// the cost of reading the files out of the page cache.
//
//   qhv-install-bench-scan [--small-count 2000] [--small-mib 1 | --small-kib N] [--large-count 8]
//                          [--large-mib 256] [--concurrency 8] [--rounds 2] [--dir /dev/shm]
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench_common.h"
#include "install/pipeline/digest.h"

using namespace qhv;
using namespace qhv::bench;

namespace {

// Writes `size` bytes of varied content and answers their SHA-256.
std::string write_content(const fs::path& file, std::size_t size, std::uint64_t seed) {
  fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary);
  std::vector<std::uint64_t> buffer(128 * 1024);
  std::uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
  install::Sha256 sha;
  std::size_t left = size;
  while (left > 0) {
    for (auto& w : buffer) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      w = x;
    }
    const std::size_t n = std::min(left, buffer.size() * sizeof(std::uint64_t));
    const std::string_view bytes(reinterpret_cast<const char*>(buffer.data()), n);
    out.write(bytes.data(), static_cast<std::streamsize>(n));
    sha.update(bytes);
    left -= n;
  }
  return sha.finish_hex();
}

constexpr int kOpensslSeconds = 3;

double load_average() {
  std::ifstream in("/proc/loadavg");
  double one = 0;
  in >> one;
  return one;
}

struct Limit {
  double mib_per_s = 0;      // summed over the processes, per second of wall time
  double mib_per_cpu_s = 0;  // per second of CPU time the processes were given
};

// The machine's SHA-256 throughput over `processes` processes hashing 1 MiB blocks, as
// `openssl speed` reports it (thousands of bytes per second of each process's run, summed),
// and the same per CPU-second from the processes' user and system time.
Limit openssl_sha256(unsigned processes) {
  const std::string command = fmt::format("openssl speed -evp sha256 -multi {} -bytes 1048576 -seconds {} 2>/dev/null",
                                          processes, kOpensslSeconds);
  const double cpu_before = rusage_cpu_seconds(RUSAGE_CHILDREN);
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return {};
  char line[512];
  double kilobytes = 0;
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    double value = 0;
    if (std::sscanf(line, "sha256 %lfk", &value) == 1) kilobytes = value;
  }
  ::pclose(pipe);
  const double cpu = rusage_cpu_seconds(RUSAGE_CHILDREN) - cpu_before;
  Limit limit;
  limit.mib_per_s = kilobytes * 1000.0 / (1 << 20);
  if (cpu > 0) limit.mib_per_cpu_s = limit.mib_per_s * kOpensslSeconds / cpu;
  return limit;
}

// Seconds for `threads` plain threads to hash every file of `paths` with sha256_file_blocking,
// each taking the next file as it finishes one and reading into its own buffer.
double direct_hashing(const std::vector<fs::path>& paths, unsigned threads) {
  std::atomic<std::size_t> next{0};
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) {
    pool.emplace_back([&] {
      std::vector<std::byte> buffer(install::kDigestReadPiece);  // one per thread, as the scan keeps one per run
      for (std::size_t i = next.fetch_add(1); i < paths.size(); i = next.fetch_add(1)) {
        if (!install::sha256_file_blocking(paths[i], buffer)) std::exit(1);
      }
    });
  }
  for (auto& t : pool) t.join();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  // --small-kib N gives the small files a size in KiB (the shared options count in MiB).
  std::size_t small_kib = 0;
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--small-kib" && i + 1 < argc) {
      small_kib = std::stoul(argv[++i]);
    } else {
      args.push_back(argv[i]);
    }
  }
  Options o = parse_options(static_cast<int>(args.size()), args.data(),
                            Options{.small_count = 2000, .small_mib = 1, .large_count = 8, .large_mib = 256});
  const std::size_t small_bytes = small_kib > 0 ? small_kib << 10 : o.small_mib << 20;
  const fs::path work = make_work_dir(o.dir, "qhv-scan-bench");
  const fs::path library = work / "lib";
  const fs::path game = library / "QHV Library" / "LIVE";

  nlohmann::json files = nlohmann::json::array();
  std::vector<fs::path> paths;
  std::size_t total = 0;
  auto add = [&](const std::string& path, std::size_t size, std::uint64_t seed) {
    paths.push_back(game / path);
    files.push_back({{"path", path}, {"checksum", write_content(game / path, size, seed)}, {"size", size}});
    total += size;
  };
  for (int i = 0; i < o.small_count; ++i) add(fmt::format("paks/small/{:05}.pak", i), small_bytes, i);
  for (int i = 0; i < o.large_count; ++i) add(fmt::format("paks/large/{}.pak", i), o.large_mib << 20, 100000 + i);
  const std::string manifest = nlohmann::json({{"files", files}, {"game_version", "1.0.0-live"}}).dump();

  Mirror mirror(o.mirror, work, {{"/launcher/live_game/checksums.json", manifest, 0}}, 8);
  JobBench job(mirror.ca_file(), mirror.domain(), library, o.concurrency);

  // Warm the cache for both sides.
  timed_shell("find " + quoted(game) + " -type f -print0 | xargs -0 cat > /dev/null");
  const std::string sums =
      fmt::format("cd {} && find . -type f -print0 | xargs -0 -n 8 -P {} sha256sum > /dev/null", quoted(game), o.concurrency);

  const double mib = static_cast<double>(total) / (1 << 20);
  std::vector<double> ours, ours_scan, ours_cpu, theirs, limits, limits_cpu, direct, direct_cpu;
  // The sides take turns, so that each round's load falls on all of them alike.
  for (int round = 0; round < o.rounds; ++round) {
    const double load = load_average();
    const double cpu_before = rusage_cpu_seconds(RUSAGE_SELF);
    ours.push_back(job.run(install::InstallMode::Repair));
    ours_cpu.push_back(rusage_cpu_seconds(RUSAGE_SELF) - cpu_before);
    ours_scan.push_back(job.log->between("校验已下载文件中", "校验完成"));
    theirs.push_back(timed_shell(sums));
    const double direct_before = rusage_cpu_seconds(RUSAGE_SELF);
    direct.push_back(direct_hashing(paths, o.concurrency));
    direct_cpu.push_back(rusage_cpu_seconds(RUSAGE_SELF) - direct_before);
    const Limit limit = openssl_sha256(o.concurrency);
    limits.push_back(limit.mib_per_s);
    limits_cpu.push_back(limit.mib_per_cpu_s);
    fmt::print("round {} (load {:.1f}): scan {:.2f} s, job {:.2f} s using {:.2f} CPU-s ({:.1f} cores busy); "
               "sha256sum {:.2f} s; same reads without the job {:.2f} s using {:.2f} CPU-s; openssl {:.0f} MiB/s, "
               "{:.0f} MiB per CPU-s\n",
               round + 1, load, ours_scan.back(), ours.back(), ours_cpu.back(), ours_cpu.back() / ours.back(),
               theirs.back(), direct.back(), direct_cpu.back(), limits.back(), limits_cpu.back());
  }
  const double best_job = *std::min_element(ours.begin(), ours.end());
  const double best_scan = *std::min_element(ours_scan.begin(), ours_scan.end());
  const double best_cpu = *std::min_element(ours_cpu.begin(), ours_cpu.end());
  const double best_sums = *std::min_element(theirs.begin(), theirs.end());
  const double best_direct = *std::min_element(direct.begin(), direct.end());
  const double best_direct_cpu = *std::min_element(direct_cpu.begin(), direct_cpu.end());
  fmt::print("tree: {} x {} KiB + {} x {} MiB = {:.0f} MiB in {}, concurrency {}, best of {} rounds\n", o.small_count,
             small_bytes >> 10, o.large_count, o.large_mib, mib, o.dir.string(), o.concurrency, o.rounds);
  fmt::print("repair scan             : {:7.2f} s  {:8.1f} MiB/s  (whole job {:.2f} s, {:.2f} CPU-s: {:.0f} MiB per CPU-s)\n",
             best_scan, mib / best_scan, best_job, best_cpu, mib / best_cpu);
  fmt::print("xargs -P {} sha256sum    : {:7.2f} s  {:8.1f} MiB/s\n", o.concurrency, best_sums, mib / best_sums);
  fmt::print("same reads, no job      : {:7.2f} s  {:8.1f} MiB/s  ({} threads calling sha256_file_blocking; "
             "{:.2f} CPU-s: {:.0f} MiB per CPU-s)\n",
             best_direct, mib / best_direct, o.concurrency, best_direct_cpu, mib / best_direct_cpu);
  const double limit = *std::max_element(limits.begin(), limits.end());
  const double limit_cpu = *std::max_element(limits_cpu.begin(), limits_cpu.end());
  fmt::print("openssl speed -multi {}  : {:18.1f} MiB/s  {:.0f} MiB per CPU-s  (SHA-256 of 1 MiB blocks in memory)\n",
             o.concurrency, limit, limit_cpu);
  fmt::print("scan ratio (scan throughput / sha256sum throughput): {:.2f}\n", best_sums / best_scan);
  if (limit > 0) fmt::print("share of the hashing limit (scan / openssl speed): {:.2f}\n", mib / best_scan / limit);
  if (limit > 0) {
    fmt::print("the same reads without the job / openssl speed: {:.2f}; scan / the same reads: {:.2f}\n",
               mib / best_direct / limit, best_direct / best_scan);
  }
  // Per file, against the same reads by plain threads: what each file costs the job.
  const double file_count = static_cast<double>(paths.size());
  fmt::print("per file: scan {:.1f} us, {} plain threads {:.1f} us; ratio scan / plain threads {:.2f} "
             "(goal <= 2 for many small files)\n",
             best_scan / file_count * 1e6, o.concurrency, best_direct / file_count * 1e6, best_scan / best_direct);
  // Per CPU-second: what each second of a core buys, which the machine's load disturbs less.
  if (limit_cpu > 0) {
    fmt::print("share of the hashing limit per CPU-second (whole job / openssl speed): {:.2f}; "
               "the same reads without the job: {:.2f}\n",
               mib / best_cpu / limit_cpu, mib / best_direct_cpu / limit_cpu);
  }

  std::error_code ec;
  fs::remove_all(work, ec);
  return 0;
}
