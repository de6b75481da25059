// Downloads a set of files from a loopback HTTPS server through the shared client (one
// multi handle, streaming into files, at most N transfers at once) and then with
// `curl --parallel --parallel-max N` on the same files, and prints both throughputs with the
// server's CPU share during each (bench/http/run.sh serves the files from nginx).
//
//   qhv-http-bench [--small-count 200] [--small-mib 1] [--large-count 4] [--large-mib 256]
//                  [--concurrency 8] [--rounds 2] [--dir /tmp] [--mirror-port P --mirror-root DIR
//                  --mirror-ca FILE --mirror-pid-file FILE]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <fmt/format.h>

#include "http/http_client.h"
#include "http/messages.h"
#include "async/runtime.h"
#include "async/semaphore.h"
#include "async/wake_signal.h"
#include "mirror/mirror.h"

namespace fs = std::filesystem;
using namespace qhv;

namespace {

struct Options {
  int small_count = 200;
  std::size_t small_mib = 1;
  int large_count = 4;
  std::size_t large_mib = 256;
  int concurrency = 8;
  int rounds = 2;
  fs::path dir = fs::temp_directory_path();
  bench::MirrorOptions mirror{};
};

struct Item {
  std::string url;
  fs::path target;
  std::size_t size;
};

Options parse(int argc, char** argv) {
  Options o;
  // Arguments are read in pairs of key and value, hence the step of 2 and the bound that keeps
  // argv[i + 1] inside the array.
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string key = argv[i];
    std::string value = argv[i + 1];
    if (key == "--small-count") o.small_count = std::stoi(value);
    else if (key == "--small-mib") o.small_mib = std::stoul(value);
    else if (key == "--large-count") o.large_count = std::stoi(value);
    else if (key == "--large-mib") o.large_mib = std::stoul(value);
    else if (key == "--concurrency") o.concurrency = std::stoi(value);
    else if (key == "--rounds") o.rounds = std::stoi(value);
    else if (key == "--dir") o.dir = value;
    else if (o.mirror.parse(key, value)) continue;
    else {
      std::fprintf(stderr, "unknown option %s\n", key.c_str());
      std::exit(2);
    }
  }
  return o;
}

// Fetches one file and gives false on any failure, be it the request, the status, opening the
// file, reading or writing. The parameters are taken by value so that the coroutine's own frame
// holds them while it is suspended.
asio::awaitable<bool> download_one(http::HttpClient client, Item item, async::AsyncSemaphore sem) {
  // The permit is a local that lives until the coroutine returns, so it covers the whole body and
  // not just the request. That is what limits transfers, rather than merely request starts.
  auto permit = co_await sem.acquire();
  http::Request request{.url = item.url};
  auto response = co_await client.send(std::move(request));
  if (!response || !response->is_success()) co_return false;
  std::FILE* f = std::fopen(item.target.c_str(), "wb");
  if (f == nullptr) co_return false;
  // Without a stdio buffer each chunk goes straight to the file, so the client isn't charged for
  // copying it a second time.
  std::setvbuf(f, nullptr, _IONBF, 0);
  std::string piece;
  bool ok = true;
  for (;;) {
    // There are two levels of result: an empty `more` is a failed read, while a held false is the
    // normal end of the body and leaves `ok` true. The same `piece` serves every read.
    auto more = co_await response->read_chunk(piece);
    if (!more) {
      ok = false;
      break;
    }
    if (!*more) break;
    if (std::fwrite(piece.data(), 1, piece.size(), f) != piece.size()) {
      ok = false;
      break;
    }
  }
  std::fclose(f);
  co_return ok;
}

// Shared by reference between download_all, whose frame holds it, and the detached coroutines it
// spawns. That frame therefore has to stay until `remaining` reaches zero.
struct Tally {
  std::atomic<int> remaining{0};
  std::atomic<int> failed{0};
  async::WakeAllSignal done;
};

asio::awaitable<void> download_counted(http::HttpClient client, Item item, async::AsyncSemaphore sem, Tally& tally) {
  auto one = download_one(std::move(client), std::move(item), std::move(sem));
  bool ok = co_await std::move(one);
  if (!ok) ++tally.failed;
  // The failure is counted before `remaining` drops, so whoever sees zero also reads the final
  // number of failures. Only the download that brings the count to zero notifies.
  if (--tally.remaining == 0) tally.done.notify_waiters();
}

asio::awaitable<int> download_all(http::HttpClient client, std::vector<Item> items, int concurrency) {
  // Each download gets its own copy of this semaphore; the limit relies on the copies drawing on
  // the same permits.
  async::AsyncSemaphore sem(static_cast<std::size_t>(concurrency));
  auto ex = co_await asio::this_coro::executor;
  Tally tally;
  // The full count is set before the first spawn. Counting up inside the loop could let an early
  // download reach zero while others were still to be started.
  tally.remaining = static_cast<int>(items.size());
  // Taken before anything is spawned: if the last download ended between the check of `remaining`
  // and a later registration, its notification would be missed.
  auto ticket = tally.done.register_waiter();
  for (auto& item : items) {
    auto task = download_counted(client, item, sem, tally);
    asio::co_spawn(ex, std::move(task), asio::detached);
  }
  // With an empty list nothing would ever notify, so the wait is skipped when the count is already
  // zero.
  if (tally.remaining > 0) co_await tally.done.wait(ticket);
  co_return tally.failed.load();
}

bool check_sizes(const std::vector<Item>& items) {
  for (const auto& item : items) {
    std::error_code ec;
    // The overload with an error code doesn't throw: a missing file is reported here like one of
    // the wrong length.
    if (fs::file_size(item.target, ec) != item.size || ec) {
      std::fprintf(stderr, "wrong size: %s\n", item.target.c_str());
      return false;
    }
  }
  return true;
}

// Run after each side, so that the next one creates its files anew and check_sizes can't pass on
// files left by the side before.
void clear(const std::vector<Item>& items) {
  for (const auto& item : items) fs::remove(item.target);
}

// One side's figures for one round. The run functions leave `server` at its default, and main
// fills it in from the mirror's CPU readings.
struct Timing {
  double seconds = 0;
  double cpu_seconds = 0;  // user + system time of the client
  bench::ServerLoad server{};
};

// Adds whole seconds and microseconds separately: 1 s 250000 us of user time and 0 s 500000 us of
// system time give 1 + 750000 / 1e6 = 1.75.
double cpu_of(const rusage& r) {
  return static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
         static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

Timing run_ours(async::Runtime& rt, const http::HttpClient& client, const std::vector<Item>& items, int n) {
  rusage before{};
  getrusage(RUSAGE_SELF, &before);
  auto start = std::chrono::steady_clock::now();
  int failed = rt.block_on(download_all(client, items, n));
  // The clock stops before the sizes are checked, so the check isn't part of the measured time.
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  rusage after{};
  // RUSAGE_SELF covers all threads of the process since its start, so only the difference of the
  // two readings belongs to this run.
  getrusage(RUSAGE_SELF, &after);
  if (failed != 0 || !check_sizes(items)) {
    std::fprintf(stderr, "shared client: %d downloads failed\n", failed);
    std::exit(1);
  }
  return {seconds, cpu_of(after) - cpu_of(before)};
}

Timing run_curl(const std::vector<Item>& items, const fs::path& config, const fs::path& ca, int n) {
  {
    // The inner scope closes the stream, which writes out its buffer before curl opens the file.
    std::ofstream out(config);
    for (const auto& item : items) out << "url = \"" << item.url << "\"\noutput = \"" << item.target.string() << "\"\n";
  }
  // Made before the fork: in a process with several threads, the child should not allocate memory
  // between fork and exec, as another thread may have held the allocator's lock.
  std::string max = std::to_string(n);
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    execlp("curl", "curl", "--silent", "--show-error", "--no-progress-meter", "--fail", "--parallel",
           "--parallel-max", max.c_str(), "--cacert", ca.c_str(), "--config", config.c_str(),
           static_cast<char*>(nullptr));
    // Reached only when exec fails. _exit skips the exit handlers and stdio buffers copied from
    // the parent, and the non-zero status is caught below.
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  // wait4 gives the usage of this child alone, so no earlier reading has to be subtracted as in
  // run_ours.
  wait4(pid, &status, 0, &usage);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !check_sizes(items)) {
    std::fprintf(stderr, "curl failed (status %d)\n", status);
    std::exit(1);
  }
  return {seconds, cpu_of(usage)};
}

// Indexes run through the small files first and then the large ones: with 200 small files, 199 is
// small-199.bin and 200 is large-0.bin. file_size splits them at the same point, and the two must
// agree.
std::string file_name(int index, const Options& o) {
  return index < o.small_count ? fmt::format("small-{:03}.bin", index)
                               : fmt::format("large-{}.bin", index - o.small_count);
}

std::size_t file_size(int index, const Options& o) {
  return (index < o.small_count ? o.small_mib : o.large_mib) << 20;
}

}  // namespace

int main(int argc, char** argv) {
  Options o = parse(argc, argv);
  fs::path work = o.dir / "qhv-http-bench-XXXXXX";
  std::string work_text = work.string();
  // mkdtemp overwrites the X's in place, so it needs a writable string, and `work` is set again
  // from the result.
  if (::mkdtemp(work_text.data()) == nullptr) return 1;
  work = work_text;

  std::vector<bench::MirrorRoute> routes;
  for (int i = 0; i < o.small_count + o.large_count; ++i) {
    routes.push_back({"/" + file_name(i, o), "", file_size(i, o)});
  }
  bench::Mirror mirror(o.mirror, work, routes, static_cast<unsigned>(o.concurrency) + 8);

  std::vector<Item> items;
  std::size_t total = 0;
  for (int i = 0; i < o.small_count + o.large_count; ++i) {
    auto name = file_name(i, o);
    // The address comes from the mirror, so the items can be built only once it exists. They use
    // the same names and sizes as its routes.
    items.push_back({mirror.url("/" + name), work / name, file_size(i, o)});
    total += file_size(i, o);
  }

  // The launcher's own run time: one coroutine worker.
  async::Runtime rt(async::RuntimeOptions{.blocking_threads = 1});
  http::ClientOptions options;
  options.user_agent = std::string(http::messages::kUserAgent);
  options.ca_file = mirror.ca_file();
  auto client = http::HttpClient::create(options);
  if (!client) return 1;

  std::vector<Timing> ours;
  std::vector<Timing> theirs;
  for (int round = 0; round < o.rounds; ++round) {
    double cpu = mirror.cpu_seconds();
    ours.push_back(run_ours(rt, *client, items, o.concurrency));
    // The server's CPU time is a difference too, set against the wall time of the same run, and is
    // read before the files are deleted.
    ours.back().server = {mirror.cpu_seconds() - cpu, ours.back().seconds};
    clear(items);
    cpu = mirror.cpu_seconds();
    theirs.push_back(run_curl(items, work / "curl.cfg", mirror.ca_file(), o.concurrency));
    theirs.back().server = {mirror.cpu_seconds() - cpu, theirs.back().seconds};
    clear(items);
  }
  auto by_time = [](const Timing& a, const Timing& b) { return a.seconds < b.seconds; };
  // The fastest round is taken as a whole, so the CPU figures printed next to its time come from
  // that same round.
  Timing best_ours = *std::min_element(ours.begin(), ours.end(), by_time);
  Timing best_curl = *std::min_element(theirs.begin(), theirs.end(), by_time);
  // One round's bytes in MiB; the defaults give 200 x 1 + 4 x 256 = 1224.
  double mib = static_cast<double>(total) / (1 << 20);
  fmt::print("files: {} x {} MiB + {} x {} MiB = {:.0f} MiB, concurrency {}, best of {} rounds, served by {}\n",
             o.small_count, o.small_mib, o.large_count, o.large_mib, mib, o.concurrency, o.rounds, mirror.name());
  fmt::print("shared client  : {:6.2f} s  {:7.1f} MiB/s  client CPU {:5.2f} s  {}\n", best_ours.seconds,
             mib / best_ours.seconds, best_ours.cpu_seconds, best_ours.server.text());
  fmt::print("curl --parallel: {:6.2f} s  {:7.1f} MiB/s  client CPU {:5.2f} s  {}\n", best_curl.seconds,
             mib / best_curl.seconds, best_curl.cpu_seconds, best_curl.server.text());
  // Both sides move the same bytes, so the throughput ratio is the inverse ratio of times: curl at
  // 6 s against 4 s gives 1.50, and above 1 the shared client is faster.
  fmt::print("ratio (shared client / curl throughput): {:.2f}\n", best_curl.seconds / best_ours.seconds);

  std::error_code ec;
  fs::remove_all(work, ec);
  return 0;
}
