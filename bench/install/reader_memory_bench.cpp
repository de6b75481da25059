// Peak resident memory of reading one outside document into its record: from the parser's
// events (as the launcher reads it), then, for comparison, through a generic tree of the
// whole document first (as it was read before). One document per run, since the peak only
// ever grows:
//
//   qhv-install-bench-reader_memory manifest [entries]   checksums.json, 100,000 entries (~18 MiB)
//   qhv-install-bench-reader_memory dashboard            a 1 MiB dashboard answer
//   qhv-install-bench-reader_memory settings             a 16 MiB settings.json
#include <cstdlib>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "bench_common.h"
#include "core/json_read.h"
#include "core/json_stream.h"
#include "install/server/dashboard.h"
#include "install/server/manifest.h"
#include "settings/settings.h"

namespace {


// Patch entries up to just under the dashboard's 1 MiB cap.
std::string dashboard_text() {
  std::string patches;
  for (std::size_t i = 0; patches.size() < qhv::json::kDashboardMaxBytes - 2048; ++i) {
    fmt::format_to(std::back_inserter(patches),
                   R"({}{{"from_version":"1.{}.0-live","to_version":"1.{}.0-live","url":"https://cdn.example/p/{}.zip",)"
                   R"("checksum":"{:064x}","size":{}}})",
                   i ? "," : "", i, i + 1, i, i * 2654435761u, 1000000 + i);
  }
  return R"({"code":"0000","msg":"","data":{"game_version":"1.2.3","patches":[)" + patches +
         R"(],"announcement":{"title":"t","content":"c"}}})";
}

// Channels up to just under the 16 MiB cap of settings.json.
std::string settings_text() {
  std::string channels;
  for (std::size_t i = 0; channels.size() < qhv::json::kSettingsMaxBytes - 4096; ++i) {
    fmt::format_to(std::back_inserter(channels),
                   R"({}"C{:07}":{{"installed":true,"version":"1.2.{}-live","key":"k{}","installed_languages":["zh_CN","en_US"]}})",
                   i ? "," : "", i, i, i);
  }
  return R"({"schema_version":1,"selected_channel":"LIVE","channels":{)" + channels + "}}";
}

struct Document {
  std::string text;
  std::function<std::size_t(std::string_view)> from_events;           // records read, 0 when refused
  std::function<std::size_t(const qhv::json::Value&)> from_tree;
};

Document document(std::string_view name, std::size_t entries) {
  using qhv::json::Value;
  if (name == "dashboard") {
    return {dashboard_text(),
            [](std::string_view t) {
              auto r = qhv::install::parse_api_envelope(t);
              return r && r->data ? r->data->patches.size() : 0;
            },
            [](const Value& v) {
              auto r = qhv::install::read_api_envelope(v);
              return r && r->data ? r->data->patches.size() : 0;
            }};
  }
  if (name == "settings") {
    return {settings_text(),
            [](std::string_view t) {
              auto r = qhv::parse_launcher_settings(t);
              return r ? r->channels.size() : 0;
            },
            [](const Value& v) {
              auto r = qhv::read_launcher_settings(v);
              return r ? r->channels.size() : 0;
            }};
  }
  return {qhv::bench::manifest_text(entries),
          [](std::string_view t) {
            auto r = qhv::install::parse_game_manifest(t);
            return r ? r->files.size() : 0;
          },
          [](const Value& v) {
            auto r = qhv::install::read_game_manifest(v);
            return r ? r->files.size() : 0;
          }};
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view name = argc > 1 ? argv[1] : "manifest";
  const std::size_t entries = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 100000;
  const Document doc = document(name, entries);
  const double baseline = qhv::bench::peak_rss_mib();
  fmt::print("{}: {:.1f} MiB of text; peak before reading {:.1f} MiB\n", name,
             static_cast<double>(doc.text.size()) / (1 << 20), baseline);

  const std::size_t read = doc.from_events(doc.text);
  if (read == 0) {
    fmt::print(stderr, "{} refused\n", name);
    return 1;
  }
  fmt::print("from the parser's events: {} records, peak {:.1f} MiB (+{:.1f} MiB)\n", read,
             qhv::bench::peak_rss_mib(), qhv::bench::peak_rss_mib() - baseline);

  const double before_tree = qhv::bench::peak_rss_mib();
  {
    // Without a value cap: the tree as it was built before the caps and the record readers.
    auto tree = qhv::json::parse(doc.text, {.max_bytes = doc.text.size()});
    if (!tree) return 1;
    const std::size_t through_tree = doc.from_tree(*tree);
    fmt::print("whole tree first: {} records, peak {:.1f} MiB (+{:.1f} MiB over the peak before it)\n",
               through_tree, qhv::bench::peak_rss_mib(), qhv::bench::peak_rss_mib() - before_tree);
  }
  return 0;
}
