// What both install benchmarks share: options, a loopback mirror in a child process (so the
// measured process holds only the launcher's side), an AppState for it, and a job runner.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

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
#include "install/pipeline/install_jobs.h"
#include "settings/settings.h"
#include "state/app_state.h"
#include "state/runtime.h"
#include "support/loopback_server.h"
#include "support/test_ca.h"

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

// One route of the mirror: a path and its body (fixed text, or a generated pattern).
struct MirrorRoute {
  std::string path;
  std::string body;
  std::size_t generated_size = 0;
};

// A loopback HTTPS mirror running in a child process until this object is destroyed.
class ChildMirror {
 public:
  ChildMirror(const test::TestCa& ca, const std::vector<MirrorRoute>& routes, unsigned threads) {
    int port_pipe[2];
    int stop_pipe[2];
    if (::pipe(port_pipe) != 0 || ::pipe(stop_pipe) != 0) std::exit(1);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(port_pipe[0]);
      ::close(stop_pipe[1]);
      {
        test::LoopbackServer server(test::LoopbackServer::Scheme::Https, ca, threads);
        for (const MirrorRoute& r : routes) {
          test::Route route;
          route.piece_size = 64 * 1024;
          if (r.generated_size > 0) route.generated_size = r.generated_size;
          else route.body = r.body;
          server.route(r.path, route);
        }
        const std::uint16_t port = server.port();
        if (::write(port_pipe[1], &port, sizeof port) != sizeof port) std::_Exit(1);
        char byte;
        while (::read(stop_pipe[0], &byte, 1) > 0) {
        }
      }
      std::_Exit(0);
    }
    ::close(port_pipe[1]);
    ::close(stop_pipe[0]);
    stop_fd_ = stop_pipe[1];
    if (::read(port_pipe[0], &port_, sizeof port_) != sizeof port_) std::exit(1);
    ::close(port_pipe[0]);
  }
  ~ChildMirror() {
    ::close(stop_fd_);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  std::string domain() const { return "127.0.0.1:" + std::to_string(port_); }
  std::string url(const std::string& path) const { return "https://" + domain() + path; }

 private:
  pid_t pid_ = -1;
  int stop_fd_ = -1;
  std::uint16_t port_ = 0;
};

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
  JobBench(const test::TestCa& ca, const std::string& mirror_domain, const fs::path& library, unsigned concurrency)
      : rt(async::RuntimeOptions{.worker_threads = 0, .blocking_threads = concurrency}) {
    HttpClientContext context;
    context.ca_file = ca.ca_file;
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
