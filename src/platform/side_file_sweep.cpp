/*
 * Walks a folder and deletes the plain files whose names is_side_file_name accepts, counting the
 * ones removed.
 */
#include "platform/side_file_sweep.h"

#include <system_error>

#include "core/paths.h"
#include "platform/DirectoryWalk.h"
#include "platform/side_file.h"

namespace qhv::platform {

std::uint64_t remove_leftover_side_files(const std::filesystem::path& folder) {
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec)) return 0;
  std::uint64_t removed = 0;
  const std::unique_ptr<DirectoryWalk> walk = walk_directory(folder);
  for (;;) {
    auto item = walk->next();
    // An error ends the loop just as the walk's end does, and the count so far is returned.
    if (!item || !*item) break;
    const WalkItem& found = **item;
    if (found.kind != WalkItemKind::File || !is_side_file_name(path_to_utf8(found.path.filename()))) continue;
    if (std::filesystem::remove(found.path, ec) && !ec) ++removed;
  }
  return removed;
}

}  // namespace qhv::platform
