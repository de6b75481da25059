// Peak resident memory of reading a checksums.json of 100,000 entries (about 12 MiB, like a
// real one): through the entry-by-entry reader, and for comparison as one generic tree.
//
//   qhv-install-bench-manifest_memory [entries]
#include <cstdlib>
#include <iterator>
#include <string>

#include <fmt/format.h>

#include "bench_common.h"
#include "core/json_read.h"
#include "install/server/manifest.h"

namespace {

// Written as text directly: building it as a tree first would set the peak itself.
std::string manifest_text(std::size_t entries) {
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

}  // namespace

int main(int argc, char** argv) {
  const std::size_t entries = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 100000;
  const std::string text = manifest_text(entries);
  const double baseline = qhv::bench::peak_rss_mib();
  fmt::print("manifest of {} entries: {:.1f} MiB of text; peak before reading {:.1f} MiB\n", entries,
             static_cast<double>(text.size()) / (1 << 20), baseline);

  {
    auto manifest = qhv::install::parse_game_manifest(text);
    if (!manifest) {
      fmt::print(stderr, "manifest refused: {}\n", manifest.error().message);
      return 1;
    }
    fmt::print("entry by entry: {} entries, peak {:.1f} MiB (+{:.1f} MiB)\n", manifest->files.size(),
               qhv::bench::peak_rss_mib(), qhv::bench::peak_rss_mib() - baseline);
  }
  const double before_tree = qhv::bench::peak_rss_mib();
  {
    auto tree = qhv::json::parse(text);
    if (!tree) return 1;
    auto manifest = qhv::install::read_game_manifest(*tree);
    if (!manifest) return 1;
    fmt::print("whole tree first: {} entries, peak {:.1f} MiB (+{:.1f} MiB over the peak before it)\n",
               manifest->files.size(), qhv::bench::peak_rss_mib(), qhv::bench::peak_rss_mib() - before_tree);
  }
  return 0;
}
