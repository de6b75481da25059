// Runs one import the way the job runs it (blocking pool, ticker, every file flushed) and
// prints the events it sent and the channel:
//   qhv-offline-bench zip ARCHIVE INSTALL_ROOT
//   qhv-offline-bench dir PACKAGE_FOLDER INSTALL_ROOT
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string_view>

#include <fmt/format.h>

#include "offline/directory_import.h"
#include "offline/zip_import.h"
#include "state/runtime.h"

namespace {

class CountingSink final : public qhv::EventSink {
 public:
  void emit(std::string_view, const nlohmann::ordered_json&) override { count.fetch_add(1); }
  std::atomic<std::uint64_t> count{0};
};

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
  auto import = std::string_view(argv[1]) == "zip" ? qhv::offline::import_zip_archive(job, source, root)
                                                   : qhv::offline::import_directory(job, source, root);
  const qhv::Result<std::string> channel = rt.block_on(std::move(import));
  if (!channel) {
    std::fprintf(stderr, "%s\n", channel.error().display().c_str());
    return 1;
  }
  fmt::print("channel {} events {}\n", *channel, sink->count.load());
  return 0;
}
