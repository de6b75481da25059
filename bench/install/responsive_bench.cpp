// How quickly a task command answers while the run time is busy: ping_host to the loopback
// mirror, sent every few milliseconds, timed from the call to its answer, (1) with nothing else
// running (the ceiling), (2) during an install and (3) during the read of a 50,000-entry
// manifest. Prints p50 and p99 of each and the busy p99 against the goal of 20 ms.
//
//   qhv-install-bench-responsive [--small-count 256] [--small-mib 4] [--large-count 2]
//                                [--large-mib 256] [--concurrency 8] [--dir /dev/shm]
//   QHV_BENCH_MANIFEST_ON_WORKER=1 ...   the manifests read on the run time's worker (before)
#include <algorithm>
#include <atomic>
#include <thread>

#include <nlohmann/json.hpp>

#include "bench_common.h"
#include "install/server/manifest.h"
#include "net/probes.h"

using namespace qhv;
using namespace qhv::bench;

namespace {

struct Latencies {
  std::vector<double> ms;
  double at(double q) {
    if (ms.empty()) return 0;
    std::sort(ms.begin(), ms.end());
    return ms[std::min(ms.size() - 1, static_cast<std::size_t>(q * static_cast<double>(ms.size())))];
  }
};

// Pings until `busy` turns false (or `count` pings when it is null).
Latencies ping_while(async::Runtime& rt, std::uint16_t port, const std::atomic<bool>* busy, int count) {
  Latencies out;
  for (int i = 0; busy ? busy->load() : i < count; ++i) {
    net::PingOptions options;
    const auto start = std::chrono::steady_clock::now();
    auto result = rt.block_on(net::ping_host(std::move(options), "127.0.0.1", port, 2000));
    out.ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    if (!result.ok) {
      std::fprintf(stderr, "responsive bench: the mirror did not answer a ping\n");
      std::exit(1);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return out;
}

void print(const char* what, Latencies l, double ceiling_p99) {
  const std::size_t n = l.ms.size();
  const double p50 = l.at(0.50);
  const double p99 = l.at(0.99);
  fmt::print("{:<28} {:>5} pings: p50 {:7.2f} ms, p99 {:7.2f} ms", what, n, p50, p99);
  if (ceiling_p99 > 0) fmt::print(", p99 {:5.1f}x idle, {} (goal p99 < 20 ms)", p99 / ceiling_p99, p99 < 20 ? "met" : "not met");
  fmt::print("\n");
}

}  // namespace

int main(int argc, char** argv) {
  Options o = parse_options(argc, argv, Options{.small_count = 256, .small_mib = 4, .large_count = 2, .large_mib = 256});
  const fs::path work = make_work_dir(o.dir, "qhv-responsive-bench");
  const fs::path library = work / "lib";

  std::map<std::size_t, std::string> digests;
  std::vector<MirrorRoute> routes;
  nlohmann::json files = nlohmann::json::array();
  auto add = [&](const std::string& path, std::size_t size) {
    if (!digests.contains(size)) digests[size] = pattern_digest(size);
    files.push_back({{"path", path}, {"checksum", digests[size]}, {"size", size}});
    routes.push_back({"/launcher/live_game/" + path, "", size});
  };
  for (int i = 0; i < o.small_count; ++i) add(fmt::format("small-{:04}.pak", i), o.small_mib << 20);
  for (int i = 0; i < o.large_count; ++i) add(fmt::format("large-{}.pak", i), o.large_mib << 20);
  routes.push_back(
      {"/launcher/live_game/checksums.json", nlohmann::json({{"files", files}, {"game_version", "1.0.0-live"}}).dump(), 0});
  routes.push_back({"/launcher/big/checksums.json", manifest_text(50000), 0});

  Mirror mirror(o.mirror, work, routes, o.concurrency + 8);
  JobBench job(mirror.ca_file(), mirror.domain(), library, o.concurrency);
  const std::string domain = mirror.domain();
  const auto port = static_cast<std::uint16_t>(std::stoul(domain.substr(domain.rfind(':') + 1)));

  print("idle", ping_while(job.rt, port, nullptr, 200), 0);
  const double ceiling = [&] {
    Latencies again = ping_while(job.rt, port, nullptr, 200);
    return std::max(again.at(0.99), 0.05);
  }();

  std::atomic<bool> busy{true};
  std::thread install([&] {
    job.run(install::InstallMode::OnlineInstall);
    busy = false;
  });
  Latencies during_install = ping_while(job.rt, port, &busy, 0);
  install.join();
  print("during an install", std::move(during_install), ceiling);

  // QHV_BENCH_MANIFEST_ON_WORKER=1 reads them on the worker, as the launcher did before.
  const char* on_worker = std::getenv("QHV_BENCH_MANIFEST_ON_WORKER");
  const bool read_on_worker = on_worker != nullptr && std::string_view(on_worker) == "1";
  // The manifest reads one after the other for a couple of seconds, as the pipeline reads one.
  busy = true;
  std::thread reads([&] {
    auto client = job.rt.block_on(current_http_client(job.state));
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < end) {
      install::ManifestFetchOptions options;
      if (!read_on_worker) options.blocking = job.rt.blocking_executor();
      auto endpoint = install::mirror_channel_base(domain, "big");
      auto manifest = job.rt.block_on(install::fetch_manifest(client, endpoint, std::nullopt, options));
      if (!manifest || manifest->files.size() != 50000) {
        std::fprintf(stderr, "responsive bench: the manifest did not read\n");
        std::exit(1);
      }
    }
    busy = false;
  });
  Latencies during_manifest = ping_while(job.rt, port, &busy, 0);
  reads.join();
  print("during 50,000-entry manifests", std::move(during_manifest), ceiling);
  std::error_code ec;
  fs::remove_all(work, ec);
  return 0;
}
