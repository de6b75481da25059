// The record readers of settings.json, the dashboard's answer and checksums.json on any
// bytes. Each reads from the parser's events; the same document parsed as a tree first must
// give the same verdict, so a difference between the two ways is a crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/json_read.h"
#include "install/server/dashboard.h"
#include "install/server/manifest.h"
#include "settings/settings.h"

namespace {

template <class Streamed, class Tree>
void agree(std::string_view text, Streamed streamed, Tree tree, std::size_t max_bytes) {
  auto from_events = streamed(text);
  auto doc = qhv::json::parse(text, {.max_bytes = max_bytes});
  if (!doc) {
    if (from_events) std::abort();  // the tree refused what the events accepted
    return;
  }
  auto from_tree = tree(*doc);
  if (from_events.has_value() != from_tree.has_value()) std::abort();
  if (from_events && !(*from_events == *from_tree)) std::abort();
  if (!from_events && from_events.error().message != from_tree.error().message) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  agree(text, qhv::parse_launcher_settings, qhv::read_launcher_settings, qhv::json::kSettingsMaxBytes);
  agree(text, qhv::install::parse_api_envelope, qhv::install::read_api_envelope, qhv::json::kDashboardMaxBytes);
  agree(text, qhv::install::parse_game_manifest, qhv::install::read_game_manifest, qhv::json::kManifestMaxBytes);
  return 0;
}
