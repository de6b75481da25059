// The manifest reader on any bytes: the record read straight from the parser's events must
// be the one the field tables read from the same document parsed as a tree first, and refused
// exactly when they refuse it; the reader the launcher calls must give the tables' verdict
// and error text. A difference is a crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/json_read.h"
#include "install/server/manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qhv;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto tree = json::parse(text, {.max_bytes = json::kManifestMaxBytes});
  json::Read<install::GameManifest> tables =
      tree ? install::read_game_manifest(*tree) : std::unexpected(std::move(tree).error());

  auto events = install::detail::manifest_from_events(text);
  if (events.has_value() != tables.has_value()) std::abort();
  if (events && *events != *tables) std::abort();

  auto read = install::parse_game_manifest(text);
  if (read.has_value() != tables.has_value()) std::abort();
  if (read ? *read != *tables : read.error().message != tables.error().message) std::abort();
  if (read) (void)install::find_conflicting_manifest_path(*read);
  return 0;
}
