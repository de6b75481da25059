// CPU cost of the accelerator scan next to one `ps -e -o pid=,comm=` snapshot, and of the
// watcher over real time, with 500 extra processes running.
//
//   qhv-net-bench [watch seconds, default 60]
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "net/accelerators.h"
#include "async/runtime.h"

// Fills the process table with sleeping children, then measures three costs in CPU seconds rather
// than wall time: repeated scans in this process, repeated runs of ps as children, and the watcher
// left running on a runtime. Work in this process is the difference of two self_cpu readings,
// while a ps run is charged from the usage its own wait returns. The sleepers have to outlast the
// last measurement, so they are killed and reaped just before the printout.
extern char** environ;

namespace {

double seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; }
double cpu(const rusage& r) { return seconds(r.ru_utime) + seconds(r.ru_stime); }

// RUSAGE_SELF sums all threads of the process, so work the runtime does off the main thread
// counts, while child processes do not.
double self_cpu() {
  rusage r{};
  ::getrusage(RUSAGE_SELF, &r);
  return cpu(r);
}

// posix_spawn does no PATH search, so args[0] must be a full path. The strings are taken by value
// because argv needs writable pointers into them. The caller has to reap the returned pid.
pid_t spawn(std::vector<std::string> args, bool quiet) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (quiet) posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    std::fprintf(stderr, "cannot start %s\n", argv[0]);
    std::exit(1);
  }
  return pid;
}

class NullSink final : public qhv::EventSink {
 public:
  void emit(std::string_view, const nlohmann::ordered_json&) override {}
};

}  // namespace

int main(int argc, char** argv) {
  // atoi gives 0 for text that is not a number, and 0 or less skips the watch.
  const int watch_seconds = argc > 1 ? std::atoi(argv[1]) : 60;
  std::vector<pid_t> sleepers;
  for (int i = 0; i < 500; ++i) sleepers.push_back(spawn({"/bin/sleep", "3600"}, false));

  auto processes = qhv::platform::make_system_processes();
  const auto table = processes->list();
  if (!table) return 1;

  constexpr int kScans = 200;
  const double before = self_cpu();
  std::size_t found = 0;
  for (int i = 0; i < kScans; ++i) found += qhv::net::detect_accelerators(*processes).value().size();
  const double scan = (self_cpu() - before) / kScans;

  constexpr int kPs = 50;
  double ps_total = 0;
  for (int i = 0; i < kPs; ++i) {
    const pid_t pid = spawn({"/usr/bin/ps", "-e", "-o", "pid=,comm="}, true);
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    ps_total += cpu(usage);
  }
  const double ps = ps_total / kPs;

  double per_hour = 0;
  if (watch_seconds > 0) {
    qhv::async::Runtime runtime;
    qhv::net::AcceleratorWatch watch;
    watch.events = std::make_shared<NullSink>();
    watch.processes = std::shared_ptr<const qhv::platform::Processes>(std::move(processes));
    const double start = self_cpu();
    runtime.spawn(qhv::net::watch_accelerators(std::move(watch)));
    std::this_thread::sleep_for(std::chrono::seconds(watch_seconds));
    // Scaled to an hour: 0.003 CPU seconds over a 60 s watch give 0.003 * 3600 / 60 = 0.18.
    per_hour = (self_cpu() - start) * 3600.0 / watch_seconds;
    runtime.stop();
  }

  for (pid_t pid : sleepers) ::kill(pid, SIGKILL);
  for (pid_t pid : sleepers) ::waitpid(pid, nullptr, 0);

  std::printf("processes in the table: %zu (accelerators found per scan: %zu)\n", table->size(),
              found / kScans);
  std::printf("CPU per scan:                 %.3f ms\n", scan * 1e3);
  std::printf("CPU per ps -e -o pid=,comm=:  %.3f ms\n", ps * 1e3);
  if (watch_seconds > 0) {
    std::printf("watching %d s: %.3f CPU-seconds per hour\n", watch_seconds, per_hour);
  }
  return 0;
}
