// What both install benchmarks share: options, the mirror (bench/mirror/mirror.h), an AppState
// for it, and a job runner.
#pragma once

#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "core/events.h"
#include "http/http_state.h"
#include "install/pipeline/digest.h"
#include "install/pipeline/install_jobs.h"
#include "settings/settings.h"
#include "state/app_state.h"
#include "async/runtime.h"
#include "mirror/mirror.h"

namespace qhv::bench {

namespace fs = std::filesystem;

struct Options {
  int small_count = 0;
  std::size_t small_mib = 1;
  int large_count = 0;
  std::size_t large_mib = 256;
  unsigned concurrency = 8;
  int rounds = 2;
  fs::path dir = "/dev/shm";
  MirrorOptions mirror{};
};

inline Options parse_options(int argc, char** argv, Options o) {
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i];
    const std::string value = argv[i + 1];
    if (key == "--small-count") o.small_count = std::stoi(value);
    else if (key == "--small-mib") o.small_mib = std::stoul(value);
    else if (key == "--large-count") o.large_count = std::stoi(value);
    else if (key == "--large-mib") o.large_mib = std::stoul(value);
    else if (key == "--concurrency") o.concurrency = static_cast<unsigned>(std::stoul(value));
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

// A checksums.json of `entries` files, written directly: building it as a tree first would
// set a memory peak of its own.
inline std::string manifest_text(std::size_t entries) {
  std::string text = R"({"files":[)";
  for (std::size_t i = 0; i < entries; ++i) {
    fmt::format_to(std::back_inserter(text),
                   R"({}{{"path":"Vorn/Content/Paks/chunk{:06}/data_{:06}.pak","checksum":"{:064x}",)"
                   R"("size":{},"optional":{},"language":"{}","parts":[]}})",
                   i ? "," : "", i / 100, i, i * 2654435761u, 1000000 + i, i % 7 == 0,
                   i % 11 == 0 ? "zh_CN" : "");
  }
  text += R"(],"game_version":"1.2.3-live","languages":["zh_CN","en_US"]})";
  return text;
}

inline fs::path make_work_dir(const fs::path& parent, const char* name) {
  std::string text = (parent / (std::string(name) + "-XXXXXX")).string();
  if (::mkdtemp(text.data()) == nullptr) {
    std::perror("mkdtemp");
    std::exit(1);
  }
  return text;
}

// Keeps the job's log lines with their times, to split a run into its phases.
class LogRecorder final : public EventSink {
 public:
  struct Line {
    std::chrono::steady_clock::time_point at;
    std::string message;
  };
  void emit(std::string_view name, const nlohmann::ordered_json& payload) override {
    if (name == "install://progress") {
      const std::string phase = payload["phase"]["phase"];
      if (phase == "failed") failure = payload["phase"]["reason"];
      if (phase == "complete" || phase == "failed" || phase == "cancelled") {
        std::lock_guard lock(mutex_);
        ended_ = true;
        ended_cv_.notify_all();
      }
      return;
    }
    std::lock_guard lock(mutex_);
    lines_.push_back({std::chrono::steady_clock::now(), payload["message"]});
  }
  // Seconds between the first lines that begin with `from` and with `to`.
  double between(std::string_view from, std::string_view to) const {
    std::lock_guard lock(mutex_);
    std::optional<std::chrono::steady_clock::time_point> a, b;
    for (const Line& l : lines_) {
      if (!a && l.message.starts_with(from)) a = l.at;
      if (!b && l.message.starts_with(to)) b = l.at;
    }
    if (!a || !b) return 0;
    return std::chrono::duration<double>(*b - *a).count();
  }
  void clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
    failure.clear();
    ended_ = false;
  }
  // Until the job has sent its final phase. (Waiting here rather than polling keeps the
  // measuring thread off the cores the job runs on.)
  void wait_for_end() {
    std::unique_lock lock(mutex_);
    ended_cv_.wait(lock, [this] { return ended_; });
  }
  std::string failure;

 private:
  mutable std::mutex mutex_;
  std::condition_variable ended_cv_;
  bool ended_ = false;
  std::vector<Line> lines_;
};

struct JobBench {
  JobBench(const fs::path& ca_file, const std::string& mirror_domain, const fs::path& library, unsigned concurrency)
      : rt(async::RuntimeOptions{.worker_threads = 0, .blocking_threads = concurrency}) {
    HttpClientContext context;
    context.ca_file = ca_file;
    // The loopback server drops idle keep-alive connections after a few seconds; between
    // rounds the pool must not hand out one of those.
    context.idle_timeout = std::chrono::milliseconds(1000);
    auto http = new_http_client_state("QHV-Launcher-CN/0.36.8", ProxyMode::none(), context);
    if (!http) {
      std::fprintf(stderr, "client: %s\n", http.error().display().c_str());
      std::exit(1);
    }
    LauncherSettings s = default_launcher_settings();
    s.library_root = library.string();
    s.mirror_domain = mirror_domain;
    s.dashboard_api_url = "";
    s.update_strategy = UpdateStrategy::Verify;
    s.concurrent_downloads = concurrency;
    state = new_app_state(s, std::move(*http), library);
  }

  // Runs one job to its end; the wall time in seconds.
  double run(install::InstallMode mode) {
    log->clear();
    const auto start = std::chrono::steady_clock::now();
    auto id = install::start_install_job({log, rt.executor(), rt.blocking_executor(), state.jobs}, state, "LIVE", mode);
    if (!id) {
      std::fprintf(stderr, "start: %s\n", id.error().display().c_str());
      std::exit(1);
    }
    log->wait_for_end();
    while (state.jobs->find(*id)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!log->failure.empty()) {
      std::fprintf(stderr, "job failed: %s\n", log->failure.c_str());
      std::exit(1);
    }
    return seconds;
  }

  async::Runtime rt;
  AppState state;
  std::shared_ptr<LogRecorder> log = std::make_shared<LogRecorder>();
};

// Runs a shell command; its wall time in seconds, or exits when it fails.
inline double timed_shell(const std::string& command) {
  const auto start = std::chrono::steady_clock::now();
  const int status = std::system(command.c_str());
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (status != 0) {
    std::fprintf(stderr, "command failed (%d): %s\n", status, command.c_str());
    std::exit(1);
  }
  return seconds;
}

inline std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

// The digest of the mirror's generated body of `size` bytes.
inline std::string pattern_digest(std::size_t size) {
  install::Sha256 sha;
  std::string piece;
  for (std::size_t offset = 0; offset < size;) {
    const std::size_t n = std::min<std::size_t>(1 << 20, size - offset);
    piece.resize(n);
    for (std::size_t i = 0; i < n; ++i) piece[i] = test::LoopbackServer::pattern_byte(offset + i);
    sha.update(piece);
    offset += n;
  }
  return sha.finish_hex();
}

// User + system seconds of this process (`RUSAGE_SELF`) or of its waited-for children
// (`RUSAGE_CHILDREN`) so far.
inline double rusage_cpu_seconds(int who) {
  rusage r{};
  ::getrusage(who, &r);
  auto secs = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return secs(r.ru_utime) + secs(r.ru_stime);
}

// User + system seconds of every thread of this process so far, by thread id.
inline std::map<long, double> thread_cpu_seconds() {
  std::map<long, double> out;
  std::error_code ec;
  for (const auto& task : fs::directory_iterator("/proc/self/task", ec)) {
    long parent = 0;
    const double seconds = stat_cpu_seconds(task.path() / "stat", parent);
    if (seconds >= 0) out[std::stol(task.path().filename().string())] = seconds;
  }
  return out;
}

// The threads' CPU seconds between two readings, in the order the threads started (their
// ids rise), as "0.01 + 1.23 + ..."; threads that used none are left out.
inline std::string thread_cpu_text(const std::map<long, double>& before, const std::map<long, double>& after) {
  std::string text;
  for (const auto& [tid, seconds] : after) {
    auto it = before.find(tid);
    const double spent = seconds - (it == before.end() ? 0.0 : it->second);
    if (spent < 0.005) continue;
    text += fmt::format("{}{:.2f}", text.empty() ? "" : " + ", spent);
  }
  return text.empty() ? "0" : text;
}

// Idle and busy time of the cores this process may run on, from /proc/stat (in ticks), to
// tell a side that keeps its cores busy from one that leaves them waiting.
struct CoreTimes {
  double busy = 0;
  double idle = 0;

  static CoreTimes now() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    ::sched_getaffinity(0, sizeof allowed, &allowed);
    CoreTimes t;
    std::ifstream in("/proc/stat");
    std::string line;
    while (std::getline(in, line)) {
      if (!line.starts_with("cpu") || line.size() < 4 || line[3] == ' ') continue;
      std::istringstream fields(line.substr(3));
      int cpu = 0;
      fields >> cpu;
      if (!CPU_ISSET(cpu, &allowed)) continue;
      // user nice system idle iowait irq softirq steal
      double v[8] = {};
      for (double& x : v) fields >> x;
      t.idle += v[3] + v[4];
      t.busy += v[0] + v[1] + v[2] + v[5] + v[6] + v[7];
    }
    return t;
  }
  // The share of the cores' time between `before` and this reading that they were idle.
  double idle_share_since(const CoreTimes& before) const {
    const double total = (busy - before.busy) + (idle - before.idle);
    return total > 0 ? (idle - before.idle) / total : 0;
  }
};

// Peak resident memory of this process so far, in MiB.
inline double peak_rss_mib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmHWM:")) return std::stod(line.substr(6)) / 1024.0;
  }
  return 0;
}

// Starts the peak above anew from the present resident memory, to measure one stretch.
inline void reset_peak_rss() { std::ofstream("/proc/self/clear_refs") << "5"; }

}  // namespace qhv::bench
