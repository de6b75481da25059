// Windows cannot start the Linux tools: it reads the archives that qhv-zip-interop-archives
// made on Linux into the folder named by QHV_ZIP_INTEROP_ARCHIVES (scripts/test-windows.sh).
#include "interop_archives.h"

#include "core/paths.h"
#include "platform/Environment.h"

namespace qhv::test::zipfx {

namespace fs = std::filesystem;

std::expected<fs::path, std::string> interop_archives(const InteropFamily& family, const fs::path&) {
  const auto folder = platform::make_system_environment()->get("QHV_ZIP_INTEROP_ARCHIVES");
  if (!folder || folder->empty()) {
    return std::unexpected("QHV_ZIP_INTEROP_ARCHIVES names no folder (scripts/test-windows.sh makes the archives)");
  }
  const fs::path out = path_from_utf8(*folder);
  for (const InteropArchive& archive : family.archives) {
    std::error_code ec;
    if (!fs::is_regular_file(out / archive.file, ec)) {
      return std::unexpected(archive.file + " is missing from " + *folder);
    }
  }
  return out;
}

}  // namespace qhv::test::zipfx
