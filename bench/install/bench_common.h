// What both install benchmarks share: options, the mirror (bench/mirror/mirror.h), an AppState
// for it, and a job runner.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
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
#include "state/runtime.h"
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
  }
  std::string failure;

 private:
  mutable std::mutex mutex_;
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

// Peak resident memory of this process so far, in MiB.
inline double peak_rss_mib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmHWM:")) return std::stod(line.substr(6)) / 1024.0;
  }
  return 0;
}

}  // namespace qhv::bench
