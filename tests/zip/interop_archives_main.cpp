// qhv-zip-interop-archives OUT: makes every interop archive into OUT (a source folder for
// them in OUT/work), for the Windows build's tests, which cannot start the tools. Exits 1 and
// says why when a tool is missing or fails.
#include <cstdio>
#include <filesystem>

#include "interop_archives.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: qhv-zip-interop-archives OUT\n", stderr);
    return 2;
  }
  const std::filesystem::path out = argv[1];
  for (const auto& family : qhv::test::zipfx::interop_families()) {
    if (auto failed = qhv::test::zipfx::make_interop_archives(family, out / "work", out)) {
      std::fprintf(stderr, "qhv-zip-interop-archives: %s\n", failed->c_str());
      return 1;
    }
  }
  return 0;
}
