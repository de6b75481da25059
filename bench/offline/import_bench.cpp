// Runs one import the way the job runs it (blocking pool, ticker, every file flushed) and
// prints the channel, the events it sent, and the import's own wall and CPU seconds (from
// the call to its answer, without the program's start and end):
//   qhv-offline-bench zip ARCHIVE INSTALL_ROOT
//   qhv-offline-bench dir PACKAGE_FOLDER INSTALL_ROOT
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string_view>

#include <fmt/format.h>

#include "offline/directory_import.h"
#include "offline/zip_import.h"
#include "async/runtime.h"

namespace {

class CountingSink final : public qhv::EventSink {
 public:
  void emit(std::string_view, const nlohmann::ordered_json&) override { count.fetch_add(1); }
  std::atomic<std::uint64_t> count{0};
};

double cpu_seconds() {
  rusage r{};
  ::getrusage(RUSAGE_SELF, &r);
  auto secs = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return secs(r.ru_utime) + secs(r.ru_stime);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 || (std::string_view(argv[1]) != "zip" && std::string_view(argv[1]) != "dir")) {
    std::fprintf(stderr, "usage: qhv-offline-bench zip|dir SOURCE INSTALL_ROOT\n");
    return 2;
  }
  qhv::async::Runtime rt;
  auto sink = std::make_shared<CountingSink>();
  qhv::jobs::JobContext job{"bench",
                            sink,
                            qhv::JobControl{qhv::async::CancellationToken(), std::make_shared<qhv::PauseGate>()},
                            qhv::async::steady_async_clock(),
                            rt.executor(),
                            rt.blocking_executor()};
  const std::filesystem::path source = argv[2];
  const std::filesystem::path root = argv[3];
  const auto start = std::chrono::steady_clock::now();
  const double cpu_start = cpu_seconds();
  auto import = std::string_view(argv[1]) == "zip" ? qhv::offline::import_zip_archive(job, source, root)
                                                   : qhv::offline::import_directory(job, source, root);
  const qhv::Result<std::string> channel = rt.block_on(std::move(import));
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double cpu = cpu_seconds() - cpu_start;
  if (!channel) {
    std::fprintf(stderr, "%s\n", channel.error().display().c_str());
    return 1;
  }
  fmt::print("channel {} events {} seconds {:.3f} cpu {:.3f}\n", *channel, sink->count.load(), seconds, cpu);
  return 0;
}
